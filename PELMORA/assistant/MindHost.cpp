// SPDX-License-Identifier: MIT
#include "assistant/MindHost.h"

#include <cstdio>
#include <random>

#include "actions/AIService.h"
#include "assistant/CloudModels.h"
#include "assistant/LocalModels.h"
#include "assistant/MindPhrases.h"
#include "assistant/QtPasteboard.h"
#include "assistant/SuiteContextSource.h"
#include "spine/AppModel.h"
#include "spine/SettingsDefaults.h"
#include "spine/Suite.h"

#include <OstrelMind/LocalModelRuntime.h>
#include <OstrelMind/Mind.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <unordered_set>

namespace pelmora {

namespace {

constexpr const char* kModeKey = "mind.mode";
constexpr const char* kPersonalKey = "mind.personalToCloud";
constexpr const char* kFoldersKey = "mind.folders";

MindHost* g_shared = nullptr;

// The program's host with what it reaches of the hub; lives as long as the hub.
struct Installed {
    QtPasteboard pasteboard;
    std::unique_ptr<MindHost> host;
    int languageObserver = 0;
    Suite* suite = nullptr;
    ~Installed() {
        if (suite)
            suite->unobserve(languageObserver);
        if (g_shared == host.get())
            g_shared = nullptr;
    }
};

} // namespace

MindHost* MindHost::shared() { return g_shared; }

void MindHost::install() {
    Suite::installFeature([](Suite& suite) -> std::shared_ptr<void> {
        auto installed = std::make_shared<Installed>();
        auto hub = std::make_shared<MindHub>();
        const Paths paths = Paths::fromEnvironment();
        hub->main = &suite.loop();
        hub->settings = &suite.settings;
        hub->notify = [&suite](IslandNotice notice) { suite.notify(std::move(notice)); };
        hub->pasteboard = &installed->pasteboard;
        hub->home = ostrel::URL::fileURL(paths.home.string());
        installed->host = std::make_unique<MindHost>(
            Hosts{suite.loop(), SettingsDefaults::store(), paths, hub, nullptr, nullptr,
                  // Rendered panels never start an engine.
                  [&suite] { return suite.app() != nullptr && !suite.app()->preview(); }});
        installed->suite = &suite;
        MindHost* host = installed->host.get();
        g_shared = host;
        installed->languageObserver = suite.observe([host](Suite::Field field) {
            if (field == Suite::Field::language)
                host->languageChanged();
        });
        suite.addShutdownStep({"assistant", [host] { host->stop(); }});
        return installed;
    });
}

MindHost::MindHost(Hosts hosts) : m_hosts(std::move(hosts)) {
    if (!m_hosts.hub) {
        auto bare = std::make_shared<MindHub>();
        bare->main = &m_hosts.loop;
        bare->home = ostrel::URL::fileURL(m_hosts.paths.home.string());
        m_hosts.hub = bare;
    }
    if (!m_hosts.broker)
        m_hosts.broker = std::make_shared<ostrel::DeclineAllBroker>();
    m_selection = std::make_shared<ostrel::ManualContextSource>("pelmora.selection");
    const auto stored = m_hosts.defaults.text(kModeKey);
    m_mode = stored ? ostrel::RouterPolicy::modeNamed(*stored).value_or(ostrel::RouterPolicy::Mode::localFirst)
                    : ostrel::RouterPolicy::Mode::localFirst;
    m_personalToCloud = m_hosts.defaults.boolean(kPersonalKey).value_or(false);
    if (auto list = m_hosts.defaults.texts(kFoldersKey)) {
        for (const auto& path : *list)
            m_folders.emplace_back(path);
    } else {
        m_folders = {m_hosts.paths.home / "Downloads", m_hosts.paths.home / "Desktop"};
    }
}

struct MindHost::Listener {
    explicit Listener(ostrel::EventStream<ostrel::Pulse::Event> events) : stream(std::move(events)) {}
    ostrel::EventStream<ostrel::Pulse::Event> stream;
    std::jthread reader;
    ~Listener() {
        stream.cancel();
        if (reader.joinable())
            reader.join();
    }
};

// The running request: its answer stream and the thread that reads it.
struct MindHost::Request {
    explicit Request(ostrel::EventStream<ostrel::MindEvent> events) : stream(std::move(events)) {}
    ostrel::EventStream<ostrel::MindEvent> stream;
    std::jthread reader;
    ~Request() {
        stream.cancel();
        if (reader.joinable())
            reader.join();
    }
};

MindHost::~MindHost() {
    m_download.reset();
    m_request.reset();
    stopListening();
    if (m_watched && AIService::shared() == m_watched)
        m_watched->unobserve(m_aiObserver);
    if (m_engine)
        m_engine->shutdown();
}

std::filesystem::path MindHost::storage() const { return m_hosts.paths.applicationSupport / "Ostrel"; }
std::filesystem::path MindHost::modelsFolder() const { return m_hosts.paths.applicationSupport / "Models"; }

int MindHost::observe(std::function<void()> observer) {
    const int id = m_nextObserver++;
    m_observers[id] = std::move(observer);
    return id;
}

void MindHost::unobserve(int id) { m_observers.erase(id); }

void MindHost::changed() {
    const auto observers = m_observers;
    for (const auto& [id, observer] : observers)
        if (observer)
            observer();
}

void MindHost::setPhase(Phase phase) {
    if (m_phase == phase)
        return;
    m_phase = std::move(phase);
    changed();
}

void MindHost::setMode(ostrel::RouterPolicy::Mode mode) {
    m_mode = mode;
    m_hosts.defaults.set(kModeKey, std::string(ostrel::RouterPolicy::name(mode)));
    changed();
    applyMind();
}

void MindHost::setPersonalToCloud(bool allowed) {
    m_personalToCloud = allowed;
    m_hosts.defaults.set(kPersonalKey, allowed);
    changed();
    applyMind();
}

void MindHost::saveFolders() {
    std::vector<std::string> paths;
    for (const auto& folder : m_folders)
        paths.push_back(folder.string());
    m_hosts.defaults.set(kFoldersKey, std::move(paths));
}

void MindHost::addFolder(const std::filesystem::path& folder) {
    if (std::find(m_folders.begin(), m_folders.end(), folder) != m_folders.end())
        return;
    m_folders.push_back(folder);
    saveFolders();
    if (m_engine)
        m_engine->grant(ostrel::URL::fileURL(folder.string()), true);
    changed();
}

void MindHost::removeFolder(const std::filesystem::path& folder) {
    std::erase(m_folders, folder);
    saveFolders();
    if (m_engine)
        m_engine->access()->revoke(ostrel::URL::fileURL(folder.string()));
    changed();
}

std::filesystem::path MindHost::userFolder(const char* xdgName, const char* fallback) const {
    const auto& home = m_hosts.paths.home;
    std::ifstream dirs(home / ".config" / "user-dirs.dirs");
    std::string line;
    const std::string key = std::string(xdgName) + "=";
    while (std::getline(dirs, line)) {
        if (!line.starts_with(key))
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.starts_with("$HOME/"))
            return home / value.substr(6);
        if (value.starts_with("/"))
            return value;
    }
    return home / fallback;
}

ostrel::MindConfiguration MindHost::mindConfiguration() const {
    ostrel::MindConfiguration configuration;
    configuration.persona = "PELMORA, the assistant built into this Mac's menu bar app";
    configuration.language = AIService::languageName();
    configuration.router = ostrel::RouterPolicy{m_mode, m_personalToCloud, 0.25};
    configuration.instructions = {
        "Answer briefly: a few sentences or a short list, unless the person asks for more.",
        "When a tool is needed, call it; never write that you are going to call one.",
        "The person's folders: Downloads is " + userFolder("XDG_DOWNLOAD_DIR", "Downloads").string() +
            ", Desktop is " + userFolder("XDG_DESKTOP_DIR", "Desktop").string() + ", Documents is " +
            userFolder("XDG_DOCUMENTS_DIR", "Documents").string() + ", Pictures is " +
            userFolder("XDG_PICTURES_DIR", "Pictures").string() + ". Use these exact paths; never make up others.",
    };
    return configuration;
}

void MindHost::applyMind() {
    if (m_engine)
        m_engine->mind()->setConfiguration(mindConfiguration());
}

void MindHost::start() {
    if (m_engine || m_phase.kind == Phase::Kind::starting)
        return;
    if (m_hosts.mayStart && !m_hosts.mayStart())
        return;
    setPhase({Phase::Kind::starting, {}});
    std::weak_ptr<int> alive = m_alive;
    m_hosts.loop.post([this, alive] {
        if (alive.expired() || m_phase.kind != Phase::Kind::starting)
            return;
        ostrel::EngineConfiguration configuration(ostrel::URL::fileURL(storage().string()));
        configuration.home = ostrel::URL::fileURL(m_hosts.paths.home.string());
        configuration.mind = mindConfiguration();
        configuration.localModels = LocalModels::installed(LocalModels::folders(m_hosts.paths));
        configuration.llamaServer = ostrel::LocalModelRuntime::findServer();
        auto built = ostrel::OstrelEngine::start(std::move(configuration), m_hosts.broker);
        if (!built) {
            setPhase({Phase::Kind::failed, MindPhrases::error(built.error())});
            return;
        }
        std::shared_ptr<ostrel::OstrelEngine> engine = *built;
        auto registered = engine->registry()->registerTools(MindTools::all(m_hosts.hub));
        if (!registered) {
            // Not kept, so not left running either: its sources and model servers stop here.
            engine->shutdown();
            setPhase({Phase::Kind::failed, MindPhrases::error(registered.error())});
            return;
        }
        engine->addSource(m_selection);
        engine->addSource(std::make_shared<SuiteContextSource>(m_hosts.hub));
        if (auto cloud = m_hosts.cloud ? m_hosts.cloud() : CloudModels::backend())
            engine->mind()->add(std::move(cloud));
        for (const auto& folder : m_folders)
            engine->grant(ostrel::URL::fileURL(folder.string()), true);
        if (m_phase.kind != Phase::Kind::starting) {
            engine->shutdown();
            return;
        }
        m_engine = engine;
        m_toolNames.clear();
        for (const auto& name : engine->registry()->names())
            m_toolNames.insert(name.rawValue());
        setPhase({Phase::Kind::ready, {}});
        listen(engine->pulse());
        watchAI();
        refresh();
    });
}

void MindHost::listen(const std::shared_ptr<ostrel::Pulse>& pulse) {
    stopListening();
    if (!pulse)
        return;
    auto listener = std::make_unique<Listener>(
        pulse->events(std::unordered_set<ostrel::Topic>{"task.progress", "confirmation.answered", "model.loaded",
                                                       "model.unloaded", "memory.changed"},
                      std::nullopt, 512));
    auto* stream = &listener->stream;
    RunLoop* loop = &m_hosts.loop;
    std::weak_ptr<int> alive = m_alive;
    listener->reader = std::jthread([stream, loop, alive, this] {
        while (auto event = stream->next())
            loop->post([alive, this, event = std::move(*event)] {
                if (!alive.expired())
                    handle(event);
            });
    });
    m_listener = std::move(listener);
}

void MindHost::stopListening() { m_listener.reset(); }

void MindHost::handle(const ostrel::Pulse::Event& event) {
    const std::string& topic = event.topic.rawValue();
    // Progress and expired questions belong to the request road and the consent broker.
    if (topic == "model.loaded" || topic == "model.unloaded" || topic == "memory.changed")
        refresh();
}

void MindHost::watchAI() {
    AIService* service = AIService::shared();
    if (!service || service == m_watched)
        return;
    m_watched = service;
    std::weak_ptr<int> alive = m_alive;
    m_aiObserver = service->observe([this, alive] {
        if (!alive.expired())
            aiChanged();
    });
}

void MindHost::aiChanged() {
    std::weak_ptr<int> alive = m_alive;
    m_aiReload = Timer(m_hosts.loop, m_hosts.loop.after(std::chrono::milliseconds(600), [this, alive] {
                           if (alive.expired())
                               return;
                           m_aiReload = Timer();
                           reloadCloud();
                       }));
}

void MindHost::stop() {
    if (m_phase.kind == Phase::Kind::off)
        return;
    setPhase({Phase::Kind::off, {}});
    cancelRequest();
    stopListening();
    if (auto engine = std::move(m_engine)) {
        m_engine.reset();
        engine->shutdown();
    }
}

void MindHost::refresh() {
    if (!m_engine)
        return;
    const ostrel::EngineStatus status = m_engine->status();
    m_models = status.models;
    m_loadedModels = status.loadedModels;
    m_memories = status.memories;
    changed();
}

void MindHost::reloadCloud() {
    if (!m_engine)
        return;
    for (auto provider : AIService::allProviders)
        m_engine->mind()->removeBackend(std::string(AIService::id(provider)));
    if (auto cloud = m_hosts.cloud ? m_hosts.cloud() : CloudModels::backend())
        m_engine->mind()->add(std::move(cloud));
    refresh();
}

void MindHost::reloadLocal() {
    if (!m_engine)
        return;
    const auto installed = LocalModels::installed(LocalModels::folders(m_hosts.paths));
    if (!m_engine->setLocalModels(installed) && LocalModels::serverInstalled()) {
        stop();
        start();
        return;
    }
    refresh();
}

void MindHost::syncLocalModels() {
    if (!m_engine)
        return;
    const auto installed = LocalModels::installed(LocalModels::folders(m_hosts.paths));
    if (m_engine->localRuntime()) {
        std::set<std::string> known;
        for (const auto& model : m_models)
            if (model.backend == "local")
                known.insert(model.id);
        std::set<std::string> found;
        for (const auto& model : installed)
            found.insert(model.profile().id);
        if (known != found)
            reloadLocal();
        return;
    }
    if (LocalModels::serverInstalled() && !installed.empty()) {
        stop();
        start();
    }
}

void MindHost::preview(std::vector<ostrel::ModelProfile> models) {
    if (m_hosts.mayStart && m_hosts.mayStart())
        return;
    m_models = std::move(models);
    setPhase({Phase::Kind::ready, {}});
    changed();
}

namespace {

std::string freshSession() {
    std::random_device device;
    std::mt19937_64 random(device());
    char text[40];
    std::snprintf(text, sizeof text, "chat-%016llx", static_cast<unsigned long long>(random()));
    return text;
}

} // namespace

bool MindHost::ask(const std::string& text) {
    const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
    if (blank || busy() || !m_engine)
        return false;
    if (m_session.empty())
        m_session = freshSession();
    m_conversation.begin(text);
    ostrel::MindRequest request(text, ostrel::MindRequest::Mode::assist, m_conversation.attachments(), m_session);
    auto request_ = std::make_unique<Request>(m_engine->ask(std::move(request)));
    auto* stream = &request_->stream;
    RunLoop* loop = &m_hosts.loop;
    std::weak_ptr<int> alive = m_alive;
    Request* current = request_.get();
    request_->reader = std::jthread([stream, loop, alive, current, this] {
        while (auto event = stream->next())
            loop->post([alive, current, this, event = std::move(*event)] {
                if (alive.expired() || m_request.get() != current)
                    return;
                m_conversation.apply(event);
                changed();
            });
        auto outcome = stream->outcome();
        loop->post([alive, current, this, outcome = std::move(outcome)] {
            if (alive.expired() || m_request.get() != current)
                return;
            finishRequest(outcome);
        });
    });
    m_request = std::move(request_);
    changed();
    return true;
}

void MindHost::finishRequest(const ostrel::Result<void>& outcome) {
    // The reader posted this as its last act, so joining it here does not wait long.
    auto done = std::move(m_request);
    if (outcome)
        m_conversation.end();
    else
        m_conversation.fail(MindPhrases::error(outcome.error()));
    changed();
}

void MindHost::cancelRequest() {
    if (!m_request)
        return;
    m_request.reset();
    m_conversation.fail(std::string(MindPhrases::stopped.text()));
    changed();
}

void MindHost::newSession() {
    if (busy())
        return;
    m_conversation.newSession();
    m_session.clear();
    changed();
}

} // namespace pelmora

namespace pelmora {

namespace {

bool isDigest(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

} // namespace

void MindHost::downloadRecommended() {
    if (m_download)
        return;
    const LocalModels::Recommended& model = recommended();
    m_downloadProblem.reset();
    if (!isDigest(model.sha256)) {
        // Without the expected digest nothing could tell the right file from any other.
        m_downloadProblem = std::string(MindPhrases::downloadFailed.text()) +
                            ": this build names no checksum for the model, so it cannot be checked";
        changed();
        return;
    }
    m_downloading = 0.0;
    RunLoop* loop = &m_hosts.loop;
    std::weak_ptr<int> alive = m_alive;
    // Set before the download starts, so its thread reads it after.
    auto which = std::make_shared<const ModelDownload*>(nullptr);
    // The callbacks run on the download's thread; every change happens on the main loop, and
    // only while this very download is still the kept one.
    ModelDownload::Progress progress = [loop, alive, which, this](double fraction) {
        loop->post([alive, which, this, fraction] {
            if (alive.expired() || !m_download || m_download.get() != *which)
                return;
            m_downloading = fraction;
            changed();
        });
    };
    ModelDownload::Done done = [loop, alive, which, this](std::optional<ModelDownload::Problem> problem) {
        loop->post([alive, which, this, problem = std::move(problem)] {
            if (!alive.expired())
                downloaded(*which, problem);
        });
    };
    const std::filesystem::path target = modelsFolder() / std::string(model.file);
    auto download = m_hosts.http ? std::make_unique<ModelDownload>(std::string(model.url), target, model.bytes,
                                                                   std::string(model.sha256), std::move(progress),
                                                                   std::move(done), *m_hosts.http)
                                 : std::make_unique<ModelDownload>(std::string(model.url), target, model.bytes,
                                                                   std::string(model.sha256), std::move(progress),
                                                                   std::move(done));
    *which = download.get();
    m_download = std::move(download);
    changed();
    m_download->start();
}

void MindHost::downloaded(const ModelDownload* which, std::optional<ModelDownload::Problem> problem) {
    if (!m_download || m_download.get() != which)
        return;
    m_download.reset();
    m_downloading.reset();
    if (!problem) {
        reloadLocal();
    } else if (problem->kind == ModelDownload::Problem::Kind::checksum) {
        m_downloadProblem = std::string(MindPhrases::checksum.text());
    } else {
        std::string text(MindPhrases::downloadFailed.text());
        if (!problem->text.empty())
            text += ": " + problem->text;
        m_downloadProblem = std::move(text);
    }
    changed();
}

void MindHost::cancelDownload() {
    if (auto download = std::move(m_download))
        download->cancel();
    m_downloading.reset();
    changed();
}

void MindHost::clearMemory() {
    if (!m_engine)
        return;
    std::weak_ptr<int> alive = m_alive;
    m_hosts.loop.post([this, alive] {
        if (alive.expired() || !m_engine)
            return;
        if (auto memory = m_engine->memory())
            (void)memory->forgetAll();
        refresh();
    });
}

} // namespace pelmora
