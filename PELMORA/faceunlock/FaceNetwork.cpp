// SPDX-License-Identifier: MIT
#include "faceunlock/FaceNetwork.h"

#include "faceunlock/FaceEngine.h"
#include "faceunlock/SetupPhrases.h"

#include "platform/ModelDownload.h"

#include <algorithm>
#include <cstdlib>

namespace pelmora {

FaceNetwork::Source FaceNetwork::source() {
    Source source{std::string(url), bytes, std::string(sha256)};
    if (const char* mirror = std::getenv("PELMORA_FACE_MODEL_MIRROR"); mirror && *mirror) {
        std::string folder = mirror;
        if (folder.back() != '/')
            folder += '/';
        source.url = folder + std::string(fileName);
    }
    return source;
}

FaceNetworkInstall::FaceNetworkInstall(Hosts hosts) : m_hosts(std::move(hosts)) {
    if (!m_hosts.check)
        m_hosts.check = [](const std::filesystem::path& network) -> std::optional<Problem> {
            auto words = FaceEngine::networkProblem(network);
            if (!words)
                return std::nullopt;
            // The check's own finding is one of the set-up's texts, shown in whatever language
            // is current when the window shows it.
            if (*words == SetupPhrases::networkUnfit.text())
                return Problem{&SetupPhrases::networkUnfit, {}};
            return Problem{nullptr, std::move(*words)};
        };
}

FaceNetworkInstall::~FaceNetworkInstall() {
    if (m_download)
        m_download->cancel();
}

std::filesystem::path FaceNetworkInstall::target() const {
    return m_hosts.modelsFolder / std::string(FaceNetwork::fileName);
}

int FaceNetworkInstall::observe(std::function<void()> changed) {
    const int id = m_nextObserver++;
    m_observers.emplace_back(id, std::move(changed));
    return id;
}

void FaceNetworkInstall::unobserve(int id) {
    std::erase_if(m_observers, [id](const auto& entry) { return entry.first == id; });
}

void FaceNetworkInstall::set(State state) {
    m_state = std::move(state);
    const auto observers = m_observers;
    for (const auto& [id, observer] : observers)
        observer();
}

// Received beside the target, so that only a network that passed every check takes its name;
// OpenCV knows a network by its extension, so the name ends as the target's does.
std::filesystem::path FaceNetworkInstall::received() const {
    return m_hosts.modelsFolder / (target().stem().string() + ".received.onnx");
}

void FaceNetworkInstall::start() {
    if (m_download)
        return;
    std::error_code error;
    std::filesystem::create_directories(m_hosts.modelsFolder, error);
    const std::filesystem::path received = this->received();
    const std::uint64_t generation = ++m_generation;
    std::weak_ptr<int> alive = m_alive;
    RunLoop* loop = &m_hosts.loop;
    ModelDownload::Progress progress = [this, alive, loop, generation](double fraction) {
        loop->post([this, alive, generation, fraction] {
            if (!alive.lock() || generation != m_generation || !m_download)
                return;
            set({Kind::downloading, std::clamp(fraction, 0.0, 1.0), {}});
        });
    };
    ModelDownload::Done done = [this, alive, loop, generation](std::optional<ModelDownload::Problem> problem) {
        loop->post([this, alive, generation, problem] {
            if (!alive.lock())
                return;
            finished(generation, problem && problem->kind == ModelDownload::Problem::Kind::checksum,
                     problem.has_value());
        });
    };
    const auto& source = m_hosts.source;
    m_download = m_hosts.http ? std::make_unique<ModelDownload>(source.url, received, source.bytes, source.sha256,
                                                                std::move(progress), std::move(done), *m_hosts.http)
                              : std::make_unique<ModelDownload>(source.url, received, source.bytes, source.sha256,
                                                                std::move(progress), std::move(done));
    set({Kind::downloading, 0, {}});
    m_download->start();
}

void FaceNetworkInstall::cancel() {
    if (!m_download)
        return;
    m_download->cancel();
    m_download.reset();
    std::error_code ignored;
    std::filesystem::remove(received(), ignored);
    set({});
}

void FaceNetworkInstall::finished(std::uint64_t generation, bool checksum, bool failed) {
    if (generation != m_generation || !m_download)
        return;
    m_download.reset();
    const std::filesystem::path received = this->received();
    std::error_code ignored;
    if (failed) {
        std::filesystem::remove(received, ignored);
        set({Kind::failed, 0, {checksum ? &SetupPhrases::networkDamaged : &SetupPhrases::networkOffline, {}}});
        return;
    }
    if (auto problem = m_hosts.check(received)) {
        std::filesystem::remove(received, ignored);
        set({Kind::failed, 0, *problem});
        return;
    }
    std::error_code error;
    std::filesystem::rename(received, target(), error);
    if (error) {
        std::filesystem::remove(received, ignored);
        set({Kind::failed, 0, {&SetupPhrases::networkNotStored, {}}});
        return;
    }
    if (m_hosts.installed)
        m_hosts.installed();
    set({Kind::installed, 1, {}});
}

} // namespace pelmora
