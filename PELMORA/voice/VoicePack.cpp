// SPDX-License-Identifier: MIT
#include "voice/VoicePack.h"

#include "host/Paths.h"
#include "voice/NeuralSynth.h"

#include <Base/Crypto.h>

#include <algorithm>

namespace pelmora {

namespace fs = std::filesystem;


fs::path VoicePack::folderIn(const fs::path& applicationSupport) {
    return applicationSupport / "Models" / std::string(name);
}

bool VoicePack::supported() { return false; }

VoicePack& VoicePack::shared() {
    static VoicePack pack(nullptr, folderIn(Paths::fromEnvironment().applicationSupport), {}, TtsModelLoader{});
    return pack;
}

VoicePack::VoicePack(RunLoop* loop, fs::path folder, Source source, TtsModelLoader loader,
                     const base::HttpClient* client, fs::path temporary)
    : m_loop(loop), m_folder(std::move(folder)), m_source(std::move(source)), m_loader(std::move(loader)),
      m_client(client), m_temporary(std::move(temporary)) {
    if (!m_loader || !m_loop)
        m_state = State::of(State::Kind::unsupported);
    else
        m_state = State::of(isInstalled(m_folder) ? State::Kind::ready : State::Kind::missing);
}

VoicePack::~VoicePack() {
    m_download.reset();
    m_jobs.clear();
}

std::optional<fs::path> VoicePack::license() const {
    const fs::path file = m_folder / "LICENSE";
    std::error_code error;
    if (!fs::exists(fs::symlink_status(file, error)))
        return std::nullopt;
    return file;
}

void VoicePack::set(State state) {
    if (state == m_state)
        return;
    m_state = std::move(state);
    if (onChange)
        onChange();
}

void VoicePack::failed(const Phrase& phrase) {
    m_failedAt = m_loop->now();
    set(State::failed(phrase));
}

template <typename T> void VoicePack::background(std::function<T()> work, std::function<void(T)> then) {
    std::weak_ptr<int> alive = m_alive;
    RunLoop* loop = m_loop;
    m_jobs.emplace_back([work = std::move(work), then = std::move(then), alive, loop] {
        auto answer = std::make_shared<T>(work());
        loop->post([alive, then, answer] {
            if (alive.lock())
                then(std::move(*answer));
        });
    });
}

void VoicePack::want() {
    if (m_state.kind == State::Kind::unsupported)
        return;
    m_wanted = true;
    if (m_voice || m_loading || m_download)
        return;
    if (isInstalled(m_folder)) {
        load();
        return;
    }
    if (m_stopped || (m_failedAt && m_loop->now() - *m_failedAt <= retryAfter))
        return;
    start();
}

void VoicePack::start() {
    if (m_state.kind == State::Kind::unsupported || m_download || m_loading || m_source.sha256.empty())
        return;
    set(State::downloading(0));
    const fs::path archive = m_temporary / ("pelmora-voice-" + base::crypto::randomUUID() + ".zip");
    const fs::path folder = m_folder;
    const std::uint64_t generation = ++m_generation;
    std::weak_ptr<int> alive = m_alive;
    RunLoop* loop = m_loop;
    auto progress = [this, alive, loop, generation](double fraction) {
        loop->post([this, alive, generation, fraction] {
            if (alive.lock() && generation == m_generation && m_state.kind == State::Kind::downloading)
                set(State::downloading(fraction));
        });
    };
    auto done = [this, alive, loop, generation, archive, folder](std::optional<ModelDownload::Problem> problem) {
        loop->post([this, alive, generation, archive, folder, problem] {
            if (alive.lock())
                downloaded(generation, archive, folder, problem);
        });
    };
    if (m_client)
        m_download = std::make_unique<ModelDownload>(m_source.url, archive, m_source.bytes, m_source.sha256, progress,
                                                     done, *m_client);
    else
        m_download = std::make_unique<ModelDownload>(m_source.url, archive, m_source.bytes, m_source.sha256, progress,
                                                     done);
    m_download->start();
}

void VoicePack::downloaded(std::uint64_t generation, const fs::path& archive, const fs::path& folder,
                           std::optional<ModelDownload::Problem> problem) {
    if (generation != m_generation || !m_download)
        return;
    m_download.reset();
    const auto discard = [archive] {
        std::error_code error;
        fs::remove(archive, error);
    };
    if (problem) {
        discard();
        failed(problem->kind == ModelDownload::Problem::Kind::checksum ? VoicePackPhrases::damaged
                                                                        : VoicePackPhrases::offline);
        return;
    }
    set(State::of(State::Kind::preparing));
    m_loading = true; // no second download or load while the archive is unpacked
    // The archive's own size bounds what it may unpack to, with room for its compression.
    const std::uint64_t largest = std::uint64_t(std::max<std::int64_t>(m_source.bytes, 0)) * 8 + (1ULL << 20);
    background<bool>(
        [archive, folder, largest] {
            const bool unpacked = unpack(archive, folder, largest);
            std::error_code error;
            fs::remove(archive, error);
            return unpacked;
        },
        [this, folder](bool unpacked) {
            m_loading = false;
            if (!unpacked) {
                failed(VoicePackPhrases::damaged);
                return;
            }
            removeOthers(folder);
            load();
        });
}

void VoicePack::load() {
    if (m_loading)
        return;
    m_loading = true;
    set(State::of(State::Kind::preparing));
    const fs::path folder = m_folder;
    const TtsModelLoader loader = m_loader;
    background<std::shared_ptr<NeuralVoice>>(
        [folder, loader]() -> std::shared_ptr<NeuralVoice> {
            auto opened = NeuralSynth::open(folder, loader);
            if (!opened.ok())
                return nullptr;
            (void)(*opened)->speech("PELMORA.", Language::en, NeuralVoice::standard, 1.0);
            return *opened;
        },
        [this, folder](std::shared_ptr<NeuralVoice> made) {
            m_loading = false;
            if (!made) {
                std::error_code error;
                fs::remove_all(folder, error);
                failed(VoicePackPhrases::damaged);
                return;
            }
            set(State::of(State::Kind::ready));
            if (m_wanted) {
                m_voice = std::move(made);
                if (onReady)
                    onReady();
            }
        });
}

void VoicePack::release() {
    if (m_state.kind == State::Kind::unsupported)
        return;
    m_wanted = false;
    if (m_download) {
        m_download->cancel();
        m_download.reset();
        set(State::of(State::Kind::missing));
    }
    m_voice.reset();
    if (!m_loading)
        set(State::of(isInstalled(m_folder) ? State::Kind::ready : State::Kind::missing));
}

void VoicePack::install() {
    m_stopped = false;
    start();
}

void VoicePack::cancel() {
    if (m_state.kind == State::Kind::unsupported)
        return;
    m_stopped = true;
    if (m_download) {
        m_download->cancel();
        m_download.reset();
    }
    set(State::of(State::Kind::missing));
}

} // namespace pelmora
