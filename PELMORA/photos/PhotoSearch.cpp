// SPDX-License-Identifier: MIT
#include "photos/PhotoSearch.h"

#include "photos/PhotoMeaning.h"
#include "photos/PhotoPhrases.h"
#include "photos/PhotoWords.h"
#include "island/FeatureHub.h"
#include "platform/ModelDownload.h"

#include <Base/Crypto.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace pelmora {

namespace {

struct WordList {
    std::vector<std::string_view> words;
    std::vector<std::string_view> prefixes;

    bool matches(const std::vector<std::string>& tokens) const {
        for (const auto& token : tokens) {
            for (auto word : words)
                if (token == word)
                    return true;
            for (auto prefix : prefixes)
                if (std::string_view(token).starts_with(prefix))
                    return true;
        }
        return false;
    }
};

const WordList& pictures() {
    static const WordList list{
        {"photo", "photos", "picture", "pictures", "pic", "pics", "image", "images", "screenshot", "screenshots",
         "selfie", "selfies"},
        {"фото", "фотк", "фотограф", "снимок", "снимк", "картинк", "изображен", "скрин", "селфи", "світлин", "знімк",
         "зображен", "селфі", "скріншот"}};
    return list;
}

const WordList& findings() {
    static const WordList list{{"где", "де", "ищу", "ищи", "find", "show", "where", "look"},
                               {"найд", "найт", "поищ", "покаж", "знайд", "знайт", "пошук", "шука", "search"}};
    return list;
}

const WordList& actions() {
    static const WordList list{
        {"put", "move", "delete", "rename", "send", "copy", "convert", "save", "share"},
        {"полож", "перемест", "удал", "переимен", "отправ", "скопир", "сожм", "конверт", "сохран", "покласт", "поклад",
         "переміст", "видал", "перейменуй", "надішл", "скопію", "стисн", "збереж", "подел", "поділ"}};
    return list;
}

} // namespace

bool PhotoSearch::isPhotoRequest(std::string_view text) {
    const auto tokens = PhotoWords::tokens(text);
    if (tokens.empty() || tokens.size() > 24)
        return false;
    return pictures().matches(tokens) && findings().matches(tokens) && !actions().matches(tokens);
}

namespace {
PhotoSearch* g_photoSearch = nullptr;
} // namespace

void PhotoSearch::install() {
    FeatureHub::installFeature([](FeatureHub& hub) -> std::shared_ptr<void> {
        auto search = std::make_shared<PhotoSearch>(Hosts{hub.loop(), PhotoModel::folder(), PhotoModel::source()});
        setShared(search.get());
        return search;
    });
}

PhotoSearch* PhotoSearch::shared() { return g_photoSearch; }
void PhotoSearch::setShared(PhotoSearch* search) { g_photoSearch = search; }

PhotoSearch::PhotoSearch(Hosts hosts) : m_hosts(std::move(hosts)) {
    m_model = PhotoModel::isInstalled(m_hosts.modelFolder) ? PhotoModel::State::ready() : PhotoModel::State::missing();
}

PhotoSearch::~PhotoSearch() {
    if (g_photoSearch == this)
        g_photoSearch = nullptr;
    m_alive.reset();
    if (m_download)
        m_download->cancel();
    m_download.reset();
    // The jobs' answers find the service gone and are dropped.
    m_jobs.clear();
}

template <typename T> void PhotoSearch::background(std::function<T()> work, std::function<void(T)> then) {
    std::weak_ptr<int> alive = m_alive;
    RunLoop* loop = &m_hosts.loop;
    m_jobs.emplace_back([work = std::move(work), then = std::move(then), alive, loop] {
        auto answer = std::make_shared<T>(work());
        loop->post([alive, then, answer] {
            if (alive.lock())
                then(std::move(*answer));
        });
    });
}

int PhotoSearch::observe(std::function<void()> observer) {
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void PhotoSearch::unobserve(int id) { m_observers.erase(id); }

void PhotoSearch::set(PhotoModel::State state) {
    if (state == m_model)
        return;
    m_model = std::move(state);
    const auto observers = m_observers;
    for (const auto& [id, observer] : observers)
        if (observer)
            observer();
}

void PhotoSearch::installModel() {
    if (m_download || m_meaning || m_loading)
        return;
    set(PhotoModel::State::downloading(0));
    const std::uint64_t generation = ++m_generation;
    const std::filesystem::path archive =
        m_hosts.temporary / ("pelmora-photo-meaning-" + base::crypto::randomUUID() + ".zip");
    std::weak_ptr<int> alive = m_alive;
    RunLoop* loop = &m_hosts.loop;
    // The handlers run on the download's thread; the state changes on the main loop, and only
    // while this very download is the running one.
    ModelDownload::Progress progress = [this, alive, loop, generation](double fraction) {
        loop->post([this, alive, generation, fraction] {
            if (!alive.lock() || generation != m_generation || !m_download ||
                m_model.kind != PhotoModel::State::Kind::downloading)
                return;
            set(PhotoModel::State::downloading(std::clamp(fraction, 0.0, 1.0)));
        });
    };
    ModelDownload::Done done = [this, alive, loop, generation, archive](std::optional<ModelDownload::Problem> problem) {
        loop->post([this, alive, generation, archive, problem] {
            if (!alive.lock())
                return;
            const bool checksum = problem && problem->kind == ModelDownload::Problem::Kind::checksum;
            installed(generation, archive, checksum, problem.has_value());
        });
    };
    const auto& source = m_hosts.source;
    m_download = m_hosts.http ? std::make_unique<ModelDownload>(source.url, archive, source.bytes, source.sha256,
                                                                std::move(progress), std::move(done), *m_hosts.http)
                              : std::make_unique<ModelDownload>(source.url, archive, source.bytes, source.sha256,
                                                                std::move(progress), std::move(done));
    m_download->start();
}

void PhotoSearch::cancelModel() {
    if (m_download) {
        m_download->cancel();
        m_download.reset();
    }
    set(PhotoModel::State::missing());
}

void PhotoSearch::installed(std::uint64_t generation, const std::filesystem::path& archive, bool checksum,
                            bool failed) {
    const auto discard = [archive] {
        std::error_code ignored;
        std::filesystem::remove(archive, ignored);
    };
    if (generation != m_generation || !m_download) {
        discard();
        return;
    }
    m_download.reset();
    if (failed) {
        discard();
        set(PhotoModel::State::failed(std::string(checksum ? PhotoPhrases::modelDamaged.text()
                                                           : PhotoPhrases::modelOffline.text())));
        return;
    }
    const std::filesystem::path folder = m_hosts.modelFolder;
    // No second download while the archive is unpacked.
    m_loading = true;
    background<bool>(
        [archive, folder] {
            const bool unpacked = PhotoModel::unpack(archive, folder);
            std::error_code ignored;
            std::filesystem::remove(archive, ignored);
            return unpacked;
        },
        [this](bool unpacked) {
            m_loading = false;
            if (!unpacked) {
                set(PhotoModel::State::failed(std::string(PhotoPhrases::modelDamaged.text())));
                return;
            }
            loadMeaning([this] {
                if (m_meaning && onInstalled)
                    onInstalled();
            });
        });
}

void PhotoSearch::loadMeaning(std::function<void()> then) {
    if (then)
        m_afterLoad.push_back(std::move(then));
    const auto finish = [this] {
        auto waiting = std::move(m_afterLoad);
        m_afterLoad.clear();
        for (auto& next : waiting)
            next();
    };
    if (m_loading)
        return;
    if (m_meaning || !PhotoModel::isInstalled(m_hosts.modelFolder)) {
        finish();
        return;
    }
    m_loading = true;
    const std::filesystem::path folder = m_hosts.modelFolder;
    using Loaded = base::Result<std::shared_ptr<PhotoMeaning>, PhotoMeaning::Error>;
    background<std::shared_ptr<Loaded>>(
        [folder] { return std::make_shared<Loaded>(PhotoMeaning::load(folder)); },
        [this, folder, finish](std::shared_ptr<Loaded> loaded) {
            m_loading = false;
            if (*loaded) {
                m_meaning = std::move(**loaded);
                set(PhotoModel::State::ready());
            } else {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
                set(PhotoModel::State::failed(loaded->error().description));
            }
            finish();
        });
}

} // namespace pelmora
