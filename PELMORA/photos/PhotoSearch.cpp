// SPDX-License-Identifier: MIT
#include "photos/PhotoSearch.h"

#include "photos/PhotoMeaning.h"
#include "photos/PhotoPhrases.h"
#include "photos/PhotoWords.h"
#include "island/FeatureHub.h"
#include "platform/ModelDownload.h"
#include "host/DefaultsStore.h"
#include "spine/SettingsDefaults.h"

#include <Base/Crypto.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <mutex>
#include <set>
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

std::string_view trimmed(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
} // namespace

std::optional<PhotoTime> PhotoSearch::day(std::string_view text) {
    const std::string_view day = trimmed(text, " \t");
    static constexpr std::string_view shape = "dddd-dd-dd";
    if (day.size() != shape.size())
        return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(day[i])) : day[i] != shape[i])
            return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i)
            value = value * 10 + (day[i] - '0');
        return value;
    };
    std::tm parts{};
    parts.tm_year = number(0, 4) - 1900;
    parts.tm_mon = number(5, 2) - 1;
    parts.tm_mday = number(8, 2);
    parts.tm_isdst = -1;
    const std::tm asked = parts;
    const std::time_t seconds = std::mktime(&parts);
    if (seconds == std::time_t(-1) || parts.tm_year != asked.tm_year || parts.tm_mon != asked.tm_mon ||
        parts.tm_mday != asked.tm_mday)
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(seconds);
}

std::string PhotoSearch::scene(const PhotoQuery& query, PhotoTime now) {
    if (const std::string_view described = trimmed(query.scene, " \t\n\r\v\f"); !described.empty())
        return std::string(described);
    std::string joined;
    for (const auto& keyword : query.keywords) {
        if (PhotoWords::isStop(PhotoWords::normalize(keyword)))
            continue;
        joined += (joined.empty() ? "" : ", ") + keyword;
    }
    if (!joined.empty())
        return joined;
    PhotoQuery words;
    words.words = query.words;
    for (const auto& group : PhotoWords::plan(words, now, {}).concepts) {
        if (group.empty())
            continue;
        std::string label = group.front();
        std::replace(label.begin(), label.end(), '_', ' ');
        joined += (joined.empty() ? "" : ", ") + label;
    }
    return joined;
}

void PhotoSearch::install(std::function<std::vector<std::filesystem::path>()> folders) {
    FeatureHub::installFeature([folders = std::move(folders)](FeatureHub& hub) -> std::shared_ptr<void> {
        // The desktop has no classifier and no photo library.
        static const NoImageClassifier classifier;
        static NoPhotoLibrary library;
        Hosts hosts{hub.loop(), PhotoModel::folder(), PhotoModel::source()};
        hosts.file = PhotoIndex::location();
        hosts.folders = folders;
        hosts.classifier = &classifier;
        hosts.library = &library;
        hosts.defaults = &SettingsDefaults::store();
        auto search = std::make_shared<PhotoSearch>(std::move(hosts));
        setShared(search.get());
        return search;
    });
}

PhotoSearch* PhotoSearch::shared() { return g_photoSearch; }
void PhotoSearch::setShared(PhotoSearch* search) { g_photoSearch = search; }

PhotoSearch::PhotoSearch(Hosts hosts) : m_hosts(std::move(hosts)) {
    m_model = PhotoModel::isInstalled(m_hosts.modelFolder) ? PhotoModel::State::ready() : PhotoModel::State::missing();
    if (m_hosts.defaults)
        m_library = m_hosts.defaults->boolean(std::string(libraryKey)).value_or(false);
    if (m_hosts.library)
        m_access = m_hosts.library->access();
    if (m_hosts.classifier)
        m_vocabulary = PhotoWords::vocabulary(*m_hosts.classifier);
}

PhotoSearch::~PhotoSearch() {
    if (g_photoSearch == this)
        g_photoSearch = nullptr;
    m_alive.reset();
    if (m_download)
        m_download->cancel();
    m_download.reset();
    // The workers' answers find the service gone and are dropped.
    m_workers.clear();
}

template <typename T> void PhotoSearch::background(std::function<T()> work, std::function<void(T)> then) {
    std::weak_ptr<int> alive = m_alive;
    RunLoop* loop = &m_hosts.loop;
    // A finished thread is joined at once: a long refresh starts one per slice.
    std::erase_if(m_workers, [](const Worker& worker) { return worker.finished->load(); });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    m_workers.push_back({finished, std::jthread([work = std::move(work), then = std::move(then), alive, loop, finished] {
                             auto answer = std::make_shared<T>(work());
                             loop->post([alive, then, answer] {
                                 if (alive.lock())
                                     then(std::move(*answer));
                             });
                             finished->store(true);
                         })});
}

void PhotoSearch::preview(const Look& look) {
    m_model = look.model;
    m_library = look.library;
    m_access = look.access;
    m_count = look.count;
    m_updated = look.updated;
    m_progress = look.progress;
    changed();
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
    changed();
}

void PhotoSearch::changed() {
    const auto observers = m_observers;
    for (const auto& [id, observer] : observers)
        if (observer)
            observer();
}

void PhotoSearch::installModel() {
    if (m_download || m_meaning || m_unpacking)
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
    m_unpacking = true;
    background<bool>(
        [archive, folder] {
            const bool unpacked = PhotoModel::unpack(archive, folder);
            std::error_code ignored;
            std::filesystem::remove(archive, ignored);
            return unpacked;
        },
        [this](bool unpacked) {
            m_unpacking = false;
            if (!unpacked) {
                set(PhotoModel::State::failed(std::string(PhotoPhrases::modelDamaged.text())));
                return;
            }
            loadMeaning([this] {
                if (!m_meaning)
                    return;
                // Stored pictures get their vectors.
                refresh();
                if (onInstalled)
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

// --- the index

struct PhotoSearch::Job {
    std::uint64_t generation = 0;
    std::vector<std::filesystem::path> folders;
    bool library = false;
    bool cancelled = false;
    std::shared_ptr<const PhotoMeaning> meaning;
    std::vector<PhotoIndexer::Item> fresh;
    std::vector<PhotoRecord> vectorless;
    std::size_t next = 0; // of fresh, then of vectorless
    std::int64_t done = 0;
    std::int64_t total = 0;
};

PhotoIndexer::Senses PhotoSearch::senses() const {
    static const NoImageClassifier noClassifier;
    static NoPhotoLibrary noLibrary;
    return {m_hosts.classifier ? *m_hosts.classifier : noClassifier,
            m_hosts.library ? *m_hosts.library : static_cast<PhotoLibrary&>(noLibrary)};
}

std::vector<PhotoRecord> PhotoSearch::look(const std::vector<PhotoIndexer::Item>& items, const PhotoMeaning* meaning,
                                           const PhotoIndexer::Senses& senses) {
    std::vector<PhotoRecord> records;
    std::mutex lock;
    std::atomic<std::size_t> next{0};
    {
        std::vector<std::jthread> lookers;
        for (std::size_t i = 0; i < std::min<std::size_t>(3, items.size()); ++i)
            lookers.emplace_back([&] {
                for (std::size_t at = next++; at < items.size(); at = next++) {
                    PhotoRecord record = PhotoIndexer::look(items[at], meaning, senses);
                    std::lock_guard hold(lock);
                    records.push_back(std::move(record));
                }
            });
    }
    return records;
}

void PhotoSearch::prepare(std::function<void()> then) {
    loadMeaning([this, then = std::move(then)] {
        if (m_index) {
            if (then)
                then();
            return;
        }
        const std::filesystem::path file = m_hosts.file;
        background<std::shared_ptr<PhotoIndex>>([file] { return std::make_shared<PhotoIndex>(PhotoIndex::load(file)); },
                                                [this, then](std::shared_ptr<PhotoIndex> loaded) {
                                                    // Taken only when nobody set one meanwhile.
                                                    if (!m_index) {
                                                        m_index = std::move(*loaded);
                                                        m_count = std::int64_t(m_index->records.size());
                                                        m_updated = m_index->updated;
                                                        changed();
                                                    }
                                                    if (then)
                                                        then();
                                                });
    });
}

void PhotoSearch::save(std::function<void()> then) {
    if (!m_index) {
        if (then)
            then();
        return;
    }
    auto copy = std::make_shared<PhotoIndex>(*m_index);
    const std::filesystem::path file = m_hosts.file;
    const std::uint64_t number = ++m_saves;
    // A failed write is let be: the next save writes the index again.
    background<bool>([copy, file, number, order = m_saveOrder] {
                         const std::lock_guard hold(order->lock);
                         if (order->written > number)
                             return true;
                         order->written = number;
                         return bool(copy->save(file));
                     },
                     [then = std::move(then)](bool) {
                         if (then)
                             then();
                     });
}

bool PhotoSearch::stale(const std::shared_ptr<Job>& job) const { return job->generation != m_indexGeneration; }

void PhotoSearch::refresh() {
    if (m_job)
        return;
    auto job = std::make_shared<Job>();
    job->generation = m_indexGeneration;
    job->folders = m_hosts.folders ? m_hosts.folders() : std::vector<std::filesystem::path>{};
    job->library = m_library && m_access == PhotoLibrary::Access::authorized;
    m_job = job;
    changed();
    prepare([this, job] {
        if (stale(job))
            return;
        const auto folders = job->folders;
        const bool withLibrary = job->library;
        PhotoLibrary* library = m_hosts.library;
        background<std::vector<PhotoIndexer::Item>>(
            [folders, withLibrary, library] {
                auto items = PhotoIndexer::files(folders);
                if (withLibrary && library) {
                    auto more = PhotoIndexer::library(*library);
                    items.insert(items.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
                }
                return items;
            },
            [this, job](std::vector<PhotoIndexer::Item> items) { gathered(job, std::move(items)); });
    });
}

void PhotoSearch::gathered(const std::shared_ptr<Job>& job, std::vector<PhotoIndexer::Item> items) {
    if (stale(job))
        return;
    job->meaning = m_meaning;
    std::set<std::string> present;
    std::set<std::string> freshIds;
    for (auto& item : items) {
        std::string id = item.id();
        present.insert(id);
        const PhotoRecord* existing = nullptr;
        if (m_index)
            if (const auto found = m_index->records.find(id); found != m_index->records.end())
                existing = &found->second;
        if (!existing || existing->changed < item.changed) {
            freshIds.insert(id);
            job->fresh.push_back(std::move(item));
        }
    }
    if (m_index) {
        if (job->meaning)
            for (const auto& [id, record] : m_index->records)
                if (!record.meaning && present.contains(id) && !freshIds.contains(id))
                    job->vectorless.push_back(record);
        std::erase_if(m_index->records, [&](const auto& entry) { return !present.contains(entry.first); });
    }
    m_count = m_index ? std::int64_t(m_index->records.size()) : 0;
    job->total = std::int64_t(job->fresh.size() + job->vectorless.size());
    if (job->total > 0)
        m_progress = Progress{0, job->total};
    else
        m_progress.reset();
    changed();
    analyseNext(job);
}

void PhotoSearch::analyseNext(const std::shared_ptr<Job>& job) {
    if (stale(job))
        return;
    if (job->cancelled || job->next >= job->fresh.size()) {
        job->next = 0;
        fillNext(job);
        return;
    }
    const std::size_t end = std::min(job->fresh.size(), job->next + batch);
    std::vector<PhotoIndexer::Item> slice(job->fresh.begin() + std::ptrdiff_t(job->next),
                                          job->fresh.begin() + std::ptrdiff_t(end));
    job->next = end;
    const auto meaning = job->meaning;
    const PhotoIndexer::Senses senses = this->senses();
    const std::int64_t handed = std::int64_t(slice.size());
    background<std::vector<PhotoRecord>>(
        [slice = std::move(slice), meaning, senses] { return look(slice, meaning.get(), senses); },
        [this, job, handed](std::vector<PhotoRecord> records) {
            if (stale(job))
                return;
            if (!m_index)
                m_index.emplace();
            // A slice handed over before the library was switched off or its access lost brings
            // no library picture into the index.
            const bool libraryAllowed = m_library && m_access == PhotoLibrary::Access::authorized;
            for (auto& record : records) {
                if (record.source == PhotoRecord::Source::library && !libraryAllowed)
                    continue;
                std::string id = record.id();
                m_index->records.insert_or_assign(std::move(id), std::move(record));
            }
            job->done += handed;
            m_count = std::int64_t(m_index->records.size());
            m_progress = Progress{job->done, job->total};
            changed();
            if (job->done % saveEvery == 0)
                save([this, job] { analyseNext(job); });
            else
                analyseNext(job);
        });
}

void PhotoSearch::fillNext(const std::shared_ptr<Job>& job) {
    if (stale(job))
        return;
    if (job->cancelled || !job->meaning || job->next >= job->vectorless.size()) {
        finish(job);
        return;
    }
    const std::size_t end = std::min(job->vectorless.size(), job->next + vectorBatch);
    std::vector<PhotoRecord> slice(job->vectorless.begin() + std::ptrdiff_t(job->next),
                                   job->vectorless.begin() + std::ptrdiff_t(end));
    job->next = end;
    const auto meaning = job->meaning;
    PhotoLibrary* library = m_hosts.library;
    const std::int64_t handed = std::int64_t(slice.size());
    background<std::vector<PhotoRecord>>(
        [slice = std::move(slice), meaning, library]() mutable {
            static NoPhotoLibrary none;
            for (auto& record : slice)
                record = PhotoIndexer::mean(std::move(record), *meaning, library ? *library : static_cast<PhotoLibrary&>(none));
            return slice;
        },
        [this, job, handed](std::vector<PhotoRecord> records) {
            if (stale(job))
                return;
            if (m_index)
                for (auto& record : records)
                    // A record removed meanwhile is not added back.
                    if (auto found = m_index->records.find(record.id()); found != m_index->records.end())
                        found->second = std::move(record);
            job->done += handed;
            m_progress = Progress{job->done, job->total};
            changed();
            if (job->done % saveEvery < std::int64_t(vectorBatch))
                save([this, job] { fillNext(job); });
            else
                fillNext(job);
        });
}

void PhotoSearch::finish(const std::shared_ptr<Job>& job) {
    if (stale(job))
        return;
    if (!job->cancelled) {
        const PhotoTime now = PhotoIndex::kept(m_hosts.loop.now());
        if (m_index)
            m_index->updated = now;
        m_updated = now;
        m_refreshed = now;
    }
    m_progress.reset();
    m_job.reset();
    changed();
    save();
}

void PhotoSearch::clear() {
    ++m_indexGeneration;
    m_job.reset();
    m_progress.reset();
    m_index = PhotoIndex{};
    m_count = 0;
    m_updated.reset();
    m_refreshed.reset();
    std::error_code ignored;
    std::filesystem::remove(m_hosts.file, ignored);
    changed();
}

void PhotoSearch::find(PhotoQuery query, std::function<void(Found)> answer, std::chrono::milliseconds wait) {
    auto shared = std::make_shared<PhotoQuery>(std::move(query));
    prepare([this, shared, answer = std::move(answer), wait] {
        const auto now = m_hosts.loop.now();
        if (m_refreshed && now - *m_refreshed <= fresh && !m_job) {
            search(std::move(*shared), answer);
            return;
        }
        refresh();
        const auto deadline = now + wait;
        std::weak_ptr<int> alive = m_alive;
        auto look = std::make_shared<std::function<void()>>();
        *look = [this, alive, look, deadline, shared, answer] {
            if (!alive.lock())
                return;
            if (m_job && m_hosts.loop.now() < deadline) {
                m_hosts.loop.after(poll, [look] { (*look)(); });
                return;
            }
            search(std::move(*shared), answer);
            // The chain ends here; nothing keeps the function alive any longer.
            *look = nullptr;
        };
        (*look)();
    });
}

void PhotoSearch::search(PhotoQuery query, std::function<void(Found)> answer) {
    auto index = std::make_shared<PhotoIndex>(m_index.value_or(PhotoIndex{}));
    const auto meaning = m_meaning;
    const PhotoTime now = m_hosts.loop.now();
    const PhotoWords::Vocabulary vocabulary = m_vocabulary;
    background<std::shared_ptr<Found>>(
        [index, meaning, now, vocabulary, query = std::move(query)]() mutable {
            if (meaning) {
                if (const std::string described = scene(query, now); !described.empty())
                    query.vector = meaning->vector("a photo of " + described);
            }
            auto found = std::make_shared<Found>();
            found->matches = index->search(query, now, vocabulary);
            found->indexed = std::int64_t(index->records.size());
            return found;
        },
        [this, answer](std::shared_ptr<Found> found) {
            found->pending = m_progress ? m_progress->total - m_progress->done : 0;
            if (answer)
                answer(std::move(*found));
        });
}

void PhotoSearch::setLibrary(bool on) {
    m_library = on;
    if (m_hosts.defaults)
        m_hosts.defaults->set(std::string(libraryKey), on);
    changed();
    if (!on) {
        if (m_job)
            m_job->cancelled = true;
        prepare([this] {
            if (m_index)
                std::erase_if(m_index->records,
                              [](const auto& entry) { return entry.second.source == PhotoRecord::Source::library; });
            m_count = m_index ? std::int64_t(m_index->records.size()) : 0;
            changed();
            save();
        });
        return;
    }
    if (!m_hosts.library) {
        m_access = PhotoLibrary::Access::restricted;
        changed();
        return;
    }
    m_access = m_hosts.library->access();
    changed();
    if (m_access == PhotoLibrary::Access::authorized) {
        refresh();
    } else if (m_access == PhotoLibrary::Access::notDetermined) {
        std::weak_ptr<int> alive = m_alive;
        RunLoop* loop = &m_hosts.loop;
        m_hosts.library->requestAccess([this, alive, loop](PhotoLibrary::Access answer) {
            loop->post([this, alive, answer] {
                if (!alive.lock())
                    return;
                m_access = answer;
                changed();
                if (answer == PhotoLibrary::Access::authorized)
                    refresh();
            });
        });
    }
}

void PhotoSearch::askForLibraryIfUndecided(std::function<void()> then) {
    if (!m_hosts.library || m_hosts.library->access() != PhotoLibrary::Access::notDetermined) {
        if (then)
            then();
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    RunLoop* loop = &m_hosts.loop;
    m_hosts.library->requestAccess([this, alive, loop, then](PhotoLibrary::Access answer) {
        loop->post([this, alive, answer, then] {
            if (!alive.lock())
                return;
            m_access = answer;
            changed();
            if (answer == PhotoLibrary::Access::authorized)
                setLibrary(true);
            if (then)
                then();
        });
    });
}

} // namespace pelmora
