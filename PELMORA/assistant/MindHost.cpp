// SPDX-License-Identifier: MIT
#include "assistant/MindHost.h"
#include "host/UserFolders.h"

#include <cstdio>
#include <random>

#include "actions/AIService.h"
#include "assistant/CloudModels.h"
#include "assistant/HubTrack.h"
#include "assistant/LocalModels.h"
#include "assistant/MindIntents.h"
#include "assistant/MindPanel.h"
#include "assistant/MindPhrases.h"
#include "assistant/MindReport.h"
#include "assistant/MindText.h"
#include "assistant/QtPasteboard.h"
#include "assistant/SuiteContextSource.h"
#include "automations/AutomationEngine.h"
#include "assistant/MainHop.h"
#include "photos/PhotoSearch.h"
#include "photos/PhotoWords.h"
#include "platform/PlatformHosts.h"
#include "platform/kit/Palette.h"
#include "spine/SettingsDefaults.h"
#include "island/ClipboardFeed.h"
#include "island/FeatureHub.h"
#include "island/HomeFeeds.h"
#include "island/ShelfStore.h"

#include <OstrelMind/LocalModelRuntime.h>
#include <OstrelMind/Mind.h>
#include <OstrelRouter/NeuralRouter.h>

#include <algorithm>
#include <future>
#include <fstream>
#include <limits>
#include <thread>
#include <unordered_set>

namespace pelmora {

namespace {

constexpr const char* kModeKey = "mind.mode";
constexpr const char* kPersonalKey = "mind.personalToCloud";
constexpr const char* kFoldersKey = "mind.folders";

MindHost* g_shared = nullptr;

// The hub's clipboard history as the tools read it, looked up at each read.
struct HubClipboardReader final : ClipboardPort {
    FeatureHub* suite = nullptr;
    std::vector<Item> items() const override {
        std::vector<Item> out;
        ClipboardFeed* history = suite ? suite->clipboard() : nullptr;
        if (!history)
            return out;
        for (const auto& entry : history->newest(std::numeric_limits<std::size_t>::max()))
            out.push_back({entry.kind, entry.date,
                           entry.longText ? history->fullText(entry.id) : entry.text.value_or(std::string())});
        return out;
    }
};

// The hub's shelf as the "shelf.add" tool puts things on it, looked up at each addition.
struct HubShelfWriter final : ShelfPort {
    FeatureHub* suite = nullptr;
    void add(const std::vector<std::string>& paths) override {
        ShelfStore* shelf = suite ? suite->shelf() : nullptr;
        if (!shelf)
            return;
        std::vector<QUrl> urls;
        for (const std::string& path : paths)
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
        shelf->add(urls);
    }
    void add(const std::string& text) override {
        if (ShelfStore* shelf = suite ? suite->shelf() : nullptr)
            shelf->add(text);
    }
};

// The hub's automations engine as the tools reach it, looked up at each call (the tools call on
// the main thread).
struct HubAutomations final : AutomationsPort {
    std::vector<Automation> items() const override {
        AutomationEngine* engine = AutomationEngine::shared();
        return engine ? engine->items() : std::vector<Automation>();
    }
    Automation add(const Automation& automation) override {
        AutomationEngine* engine = AutomationEngine::shared();
        return engine ? engine->add(automation) : automation;
    }
    void remove(const QUuid& id) override {
        if (AutomationEngine* engine = AutomationEngine::shared())
            engine->remove(id);
    }
    void setEnabled(const QUuid& id, bool enabled) override {
        if (AutomationEngine* engine = AutomationEngine::shared())
            engine->setEnabled(id, enabled);
    }
    void run(const Automation& automation) override {
        if (AutomationEngine* engine = AutomationEngine::shared())
            engine->run(automation);
    }
};

// The hub's current track as the tools and the context read it, looked up at each read.
struct HubNowPlayingReader final : NowPlayingPort {
    FeatureHub* suite = nullptr;
    std::optional<NowPlayingItem> item() const override {
        return suite ? hubTrack(*suite) : std::nullopt;
    }
    bool playing() const override {
        const auto track = suite ? hubTrack(*suite) : std::nullopt;
        return track && track->playing;
    }
};

// The photo search service, looked up at each call (on the main thread), and the host's
// conversation, which shows what it found.
struct HubPhotos final : PhotosPort {
    MindHost* host = nullptr;
    void find(const PhotoQuery& query, std::function<void(PhotoSearch::Found)> answer) override {
        if (PhotoSearch* search = PhotoSearch::shared())
            search->find(query, std::move(answer));
        else if (answer)
            answer({});
    }
    void show(const std::vector<PhotoHit>& hits) override {
        if (host)
            host->conversation().found(hits);
    }
};

// What the photo route asks of the photo search service, from the route's own thread: each
// question hops to the main loop, where the service lives.
struct ServicePhotoDesk final : PhotoDesk {
    RunLoop* main = nullptr;
    std::shared_ptr<MainGate> gate;

    template <typename Work> auto ask(Work work) const -> decltype(work()) {
        using R = decltype(work());
        return onMainThread(main, gate, std::move(work), []() -> R {
            if constexpr (!std::is_void_v<R>)
                return R{};
        });
    }
    void askForLibraryIfUndecided() override {
        auto answered = std::make_shared<std::promise<void>>();
        auto done = answered->get_future();
        const bool asked = ask([answered] {
            PhotoSearch* search = PhotoSearch::shared();
            if (!search)
                return false;
            search->askForLibraryIfUndecided([answered] { answered->set_value(); });
            return true;
        });
        // The person may take a while; the search goes on without the library after a minute.
        if (asked)
            done.wait_for(std::chrono::minutes(1));
    }
    bool libraryIncluded() const override {
        return ask([] {
            PhotoSearch* search = PhotoSearch::shared();
            return search && search->library() && search->access() == PhotoLibrary::Access::authorized;
        });
    }
    bool libraryReadable() const override {
        return ask([] {
            PhotoSearch* search = PhotoSearch::shared();
            const auto access = search ? search->access() : PhotoLibrary::Access::restricted;
            return access != PhotoLibrary::Access::restricted && access != PhotoLibrary::Access::denied;
        });
    }
    bool modelMissing() const override {
        return ask([] {
            PhotoSearch* search = PhotoSearch::shared();
            return search && search->modelOffered() && search->model().kind != PhotoModel::State::Kind::ready;
        });
    }
    std::optional<PhotoTerms> terms(const std::string& text, ostrel::OstrelEngine& engine,
                                    const std::optional<std::string>& model, std::stop_token stop) override {
        return MindPhotos::readTerms(text, engine, model, stop);
    }
    bool hasCriteria(const std::string& text) const override {
        PhotoQuery query;
        query.words = text;
        const auto plan = PhotoWords::plan(query, std::chrono::system_clock::now(), {});
        return !plan.isEmpty() || plan.after || plan.before;
    }
};

// The hub's calendar feed as the tools read it, looked up at each read; empty while the feed
// has no calendar service to read.
struct HubCalendarReader final : CalendarPort {
    FeatureHub* suite = nullptr;
    std::vector<CalendarEvent> events() const override {
        std::vector<CalendarEvent> out;
        CalendarFeed* feed = suite ? suite->calendar() : nullptr;
        if (!feed)
            return out;
        for (const CalendarFeed::Event& event : feed->events())
            out.push_back({event.title, event.start, event.end, event.calendar, event.location, event.meeting});
        return out;
    }
    bool usable() const override {
        CalendarFeed* feed = suite ? suite->calendar() : nullptr;
        return feed && feed->access() == CalendarFeed::Access::granted;
    }
};

// The program's host with what it reaches of the hub; lives as long as the hub.
struct Installed {
    QtPasteboard pasteboard;
    HubPhotos photos;
    HubClipboardReader clipboard;
    HubShelfWriter shelf;
    HubAutomations automations;
    HubNowPlayingReader nowPlaying;
    HubCalendarReader calendar;
    std::unique_ptr<MindHost> host;
    int languageObserver = 0;
    FeatureHub* suite = nullptr;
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
    FeatureHub::installFeature([](FeatureHub& suite) -> std::shared_ptr<void> {
        auto installed = std::make_shared<Installed>();
        auto hub = std::make_shared<MindHub>();
        const Paths paths = Paths::fromEnvironment();
        hub->main = &suite.loop();
        hub->gate = std::make_shared<MainGate>();
        hub->settings = &suite.settings;
        hub->notify = [&suite](IslandNotice notice) { suite.notify(std::move(notice)); };
        hub->pasteboard = &installed->pasteboard;
        installed->clipboard.suite = &suite;
        if (suite.clipboard())
            hub->clipboard = &installed->clipboard;
        installed->shelf.suite = &suite;
        if (suite.shelf())
            hub->shelf = &installed->shelf;
        // The automations engine is made before the assistant, when there is one.
        if (AutomationEngine::shared())
            hub->automations = &installed->automations;
        // The media area's maker, which comes first, has put the now-playing source in its slot.
        installed->nowPlaying.suite = &suite;
        if (suite.nowPlaying())
            hub->nowPlaying = &installed->nowPlaying;
        // The calls area's maker, which comes first, has put the calendar feed in its slot.
        installed->calendar.suite = &suite;
        if (suite.calendar())
            hub->calendar = &installed->calendar;
        hub->home = ostrel::URL::fileURL(paths.home.string());
        Hosts hosts{suite.loop(), SettingsDefaults::store(), paths, hub, nullptr, nullptr,
                    // Rendered panels never start an engine.
                    [&suite] { return suite.interactive(); }, &suite.live(),
                    [] { return MindPanel::shared() && MindPanel::shared()->isOpen(); },
                    [] {
                        if (MindPanel::shared())
                            MindPanel::shared()->open();
                    },
                    nullptr};
        hosts.workspace = platformHosts().workspace;
        // Photo search's maker comes first, when the program has it.
        if (PhotoSearch::shared()) {
            hub->photos = &installed->photos;
            auto desk = std::make_shared<ServicePhotoDesk>();
            desk->main = &suite.loop();
            desk->gate = hub->gate;
            hosts.photos = std::move(desk);
        }
        installed->host = std::make_unique<MindHost>(std::move(hosts));
        installed->photos.host = installed->host.get();
        installed->suite = &suite;
        MindHost* host = installed->host.get();
        g_shared = host;
        installed->languageObserver = suite.observe([host](FeatureHub::Field field) {
            if (field == FeatureHub::Field::language)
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
    if (!m_hosts.hub->gate) {
        auto gated = std::make_shared<MindHub>(*m_hosts.hub);
        gated->gate = std::make_shared<MainGate>();
        m_hosts.hub = gated;
    }
    m_gate = m_hosts.hub->gate;
    if (!m_hosts.broker) {
        std::weak_ptr<int> alive = m_alive;
        m_hosts.broker = std::make_shared<MindBroker>(
            m_hosts.loop, [this, alive](const ostrel::ConfirmationRequest& request, MindBroker::Resume resume) {
                if (alive.expired())
                    resume(ostrel::ConfirmationDecision::declined);
                else
                    ask(request, std::move(resume));
            });
    }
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

// Work off the main thread for the running request, tool run or photo search (or a chore such
// as an undo): what it reports is posted to the main loop and applied only while it is still
// the job it was. Dropping it asks it to stop and waits for its thread.
struct MindHost::Job {
    std::uint64_t serial = 0;
    std::string taskID;
    std::optional<ostrel::MindRequest> request; // the model route's, for the one fallback
    std::shared_ptr<LiveActivity> activity;
    bool quiet = false;
    bool fellBack = false;
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    std::jthread worker;
    ~Job() {
        if (worker.joinable()) {
            worker.request_stop();
            worker.join();
        }
    }
};

MindHost::~MindHost() {
    m_download.reset();
    m_gate->close();
    settleAll();
    m_job.reset();
    m_retired.clear();
    stopListening();
    if (m_watched && AIService::shared() == m_watched)
        m_watched->unobserve(m_aiObserver);
    m_mcpWorker = std::jthread();
    m_mcpChanges.clear();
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
    // The name as the file writes it, without "XDG_" and "_DIR".
    std::string_view key(xdgName);
    key.remove_prefix(4);
    key.remove_suffix(4);
    return UserFolders::find(key, fallback, m_hosts.paths.home, m_hosts.paths.home / ".config");
}

ostrel::MindConfiguration MindHost::mindConfiguration() const {
    ostrel::MindConfiguration configuration;
    configuration.persona = "PELMORA, the assistant built into this computer's tray app";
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
    m_gate->open();
    std::weak_ptr<int> alive = m_alive;
    m_hosts.loop.post([this, alive] {
        if (alive.expired() || m_phase.kind != Phase::Kind::starting)
            return;
        ostrel::EngineConfiguration configuration(ostrel::URL::fileURL(storage().string()));
        configuration.home = ostrel::URL::fileURL(m_hosts.paths.home.string());
        configuration.mind = mindConfiguration();
        configuration.localModels = LocalModels::installed(LocalModels::folders(m_hosts.paths));
        configuration.llamaServer = ostrel::LocalModelRuntime::findServer();
        if (m_hosts.workspace)
            configuration.workspace = m_hosts.workspace;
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
        connectServers(engine);
    });
}

std::filesystem::path MindHost::mcpFile() const { return MindMCP::file(m_hosts.paths.applicationSupport); }

void MindHost::connectServers(const std::shared_ptr<ostrel::OstrelEngine>& engine) {
    MindMCP::Setup setup = MindMCP::read(mcpFile(), m_hosts.paths.home);
    m_mcpProblems = std::move(setup.problems);
    for (const auto& problem : m_mcpProblems)
        std::fprintf(stderr, "PELMORA: MCP servers: %s\n", problem.c_str());
    m_mcp.clear();
    for (const auto& server : setup.servers)
        m_mcp.push_back({server.id, server.title, MindMCP::Server::State::starting, 0, {}, {}, {}});
    changed();
    if (setup.servers.empty())
        return;
    // Each start waits for its server (15 s at most): off the main thread, in the list's order.
    m_mcpWorker = startServers(engine, std::move(setup.servers));
}

std::jthread MindHost::startServers(const std::shared_ptr<ostrel::OstrelEngine>& engine,
                                    std::vector<ostrel::MCPServerConfiguration> servers) {
    return std::jthread([engine, servers = std::move(servers), post = poster(0), this](std::stop_token stop) {
        for (const auto& server : servers) {
            if (stop.stop_requested())
                return;
            auto names = engine->connect(server);
            std::vector<std::string> toolNames;
            if (names)
                for (const auto& name : *names)
                    toolNames.push_back(name.rawValue());
            // What a server that did not start wrote last says the most of why; read before the
            // next start in the same folder replaces its log.
            std::string said = names ? std::string() : MindMCP::lastLogLine(server.folder.path());
            post([this, engine, id = server.id, count = names ? names->size() : 0, toolNames = std::move(toolNames),
                  said = std::move(said), problem = names ? std::string() : names.error().description()] {
                if (m_engine != engine)
                    return;
                // Taken out of the list while it was starting: it does not stay behind, unlisted.
                if (std::none_of(m_mcp.begin(), m_mcp.end(), [&](const MindMCP::Server& entry) { return entry.id == id; })) {
                    if (problem.empty())
                        m_mcpChanges.emplace_back([engine, id] { engine->disconnect(id); });
                    return;
                }
                for (auto& entry : m_mcp)
                    if (entry.id == id) {
                        entry.state = problem.empty() ? MindMCP::Server::State::connected
                                                      : MindMCP::Server::State::failed;
                        entry.tools = count;
                        entry.problem = problem;
                        entry.toolNames = toolNames;
                        entry.said = said;
                    }
                changed();
            });
        }
    });
}

std::optional<std::string> MindHost::addServer(const std::string& name, const std::string& command,
                                               const std::vector<std::string>& arguments) {
    if (auto refused = MindMCP::add(mcpFile(), m_hosts.paths.home, name, command, arguments))
        return refused;
    // Read back as every start reads it, so the server runs as the list describes it.
    MindMCP::Setup setup = MindMCP::read(mcpFile(), m_hosts.paths.home);
    const std::string id = MindMCP::idFor(name);
    std::vector<ostrel::MCPServerConfiguration> added;
    for (auto& server : setup.servers)
        if (server.id == id)
            added.push_back(std::move(server));
    for (const auto& server : added)
        m_mcp.push_back({server.id, server.title, MindMCP::Server::State::starting, 0, {}, {}, {}});
    if (m_engine && !added.empty())
        m_mcpChanges.push_back(startServers(m_engine, std::move(added)));
    changed();
    return std::nullopt;
}

void MindHost::removeServer(const std::string& id) {
    if (!MindMCP::remove(mcpFile(), id))
        std::fprintf(stderr, "PELMORA: MCP servers: %s could not be rewritten\n", mcpFile().c_str());
    std::erase_if(m_mcp, [&](const MindMCP::Server& server) { return server.id == id; });
    if (m_engine)
        m_mcpChanges.emplace_back([engine = m_engine, id] { engine->disconnect(id); });
    changed();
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
    if (topic == "task.progress") {
        const ostrel::JSONValue* fraction = event.payload.isObject() ? event.payload.find("fraction") : nullptr;
        if (event.taskID && m_conversation.running() == event.taskID && m_activity && fraction &&
            fraction->asNumber())
            m_activity->update(*fraction->asNumber());
    } else if (topic == "confirmation.answered") {
        // The runtime stopped waiting; approvals and refusals were the host's own answers.
        const ostrel::JSONValue* decision = event.payload.isObject() ? event.payload.find("decision") : nullptr;
        const ostrel::JSONValue* request = event.payload.isObject() ? event.payload.find("request") : nullptr;
        if (decision && decision->isString() && *decision->asString() == "expired" && request && request->isString())
            decide(*request->asString(), ostrel::ConfirmationDecision::expired);
    } else if (topic == "model.loaded" || topic == "model.unloaded" || topic == "memory.changed") {
        refresh();
    }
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
    // Engine threads waiting for the main loop give up now: this thread is about to wait
    // for them.
    m_gate->close();
    setPhase({Phase::Kind::off, {}});
    stopListening();
    cancel();
    settleAll();
    m_retired.clear();
    // A server started now would outlive the engine's stop.
    m_mcpWorker = std::jthread();
    m_mcpChanges.clear();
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

// --- jobs

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

ostrel::OstrelError cancelled() { return ostrel::OstrelError::cancelled(); }

} // namespace

MindHost::Poster MindHost::poster(std::uint64_t serial) {
    RunLoop* loop = &m_hosts.loop;
    std::weak_ptr<int> alive = m_alive;
    return [this, loop, alive, serial](std::function<void()> work) {
        loop->post([this, alive, serial, work = std::move(work)] {
            if (alive.expired())
                return;
            // A job that was stopped or replaced reports nothing more; chores (serial 0) always do.
            if (serial != 0 && (!m_job || m_job->serial != serial))
                return;
            work();
            changed();
        });
    };
}

MindHost::Job& MindHost::newJob(const std::string& taskID, std::shared_ptr<LiveActivity> activity, bool quiet) {
    if (m_job)
        retire(std::move(m_job));
    m_job = std::make_unique<Job>();
    m_job->serial = ++m_jobs;
    m_job->taskID = taskID;
    m_job->activity = std::move(activity);
    m_job->quiet = quiet;
    return *m_job;
}

void MindHost::retire(std::unique_ptr<Job> job) {
    if (!job)
        return;
    job->worker.request_stop();
    std::erase_if(m_retired, [](const std::unique_ptr<Job>& old) { return old->finished->load(); });
    m_retired.push_back(std::move(job));
}

std::shared_ptr<LiveActivity> MindHost::startActivity(const std::string& symbol, const std::string& title,
                                                      std::optional<std::string> detail) {
    if (!m_hosts.live)
        return nullptr;
    return m_hosts.live->start(symbol, Palette::accent(), title, std::move(detail));
}

bool MindHost::panda() const { return !m_hosts.hub->settings || m_hosts.hub->settings->islandPanda.get(); }

void MindHost::notify(IslandNotice notice) {
    if (m_hosts.hub->notify)
        m_hosts.hub->notify(std::move(notice));
}

// --- the request road

std::optional<std::string> MindHost::choose(const std::vector<ostrel::ModelProfile>& models,
                                            ostrel::RouterPolicy::Mode mode, bool personal, bool personalToCloud) {
    auto first = std::find_if(models.begin(), models.end(),
                              [](const ostrel::ModelProfile& profile) { return profile.backend != "local"; });
    // The person's own model, unless it is in the cloud and the request may not go there; one
    // served on this computer counts as this computer's.
    if (first != models.end()) {
        const bool here = first->locality == ostrel::ModelProfile::Locality::local;
        if (here || (mode != ostrel::RouterPolicy::Mode::localOnly && (!personal || personalToCloud)))
            return first->id;
    }
    const std::string recommended = "local:" + std::string(LocalModels::recommendedID);
    for (const auto& profile : models)
        if (profile.id == recommended)
            return profile.id;
    return std::nullopt;
}

std::optional<std::string> MindHost::refusal(const ostrel::RouteDecision& decision) {
    if (!decision.ranked.empty())
        return std::nullopt;
    for (const auto& [id, reason] : decision.rejected) {
        if (reason == ostrel::NeuralRouter::personalStaysHere)
            return std::string(MindPhrases::refusedPersonal.text());
        if (reason == ostrel::NeuralRouter::cloudSwitchedOff)
            return std::string(MindPhrases::refusedCloudOff.text());
    }
    return std::nullopt;
}

bool MindHost::worthAnotherModel(const ostrel::OstrelError& error) {
    using Code = ostrel::OstrelError::Code;
    return error.code() == Code::timeout || error.code() == Code::backend || error.code() == Code::unavailable;
}

bool MindHost::ask(const std::string& text, ostrel::MindRequest::Mode mode, bool quiet) {
    const std::string prompt = trimmed(text);
    if (!m_engine || prompt.empty() || busy())
        return false;
    std::optional<std::set<std::string>> offered;
    if (mode == ostrel::MindRequest::Mode::assist && m_conversation.attachments.empty()) {
        auto route = MindIntents::route(prompt);
        switch (route.kind) {
        case MindIntents::Route::Kind::tool:
            perform(route.tool, route.arguments, prompt, route.tool.rawValue() == "files.sort_folder", quiet);
            return true;
        case MindIntents::Route::Kind::answer:
            say(prompt, route.answer);
            return true;
        case MindIntents::Route::Kind::photos:
            findPhotos(prompt, quiet);
            return true;
        case MindIntents::Route::Kind::model:
            offered = std::move(route.tools);
            // A listed server's tools whenever the request may use them, also when it needs no other.
            offered->merge(MindMCP::offered(m_mcp, PhotoWords::tokens(prompt)));
            break;
        }
    }
    ostrel::MindRequest::Mode effective = mode;
    ostrel::ToolFilter tools = ostrel::ToolFilter::all();
    if (offered) {
        effective = offered->empty() ? ostrel::MindRequest::Mode::answer : ostrel::MindRequest::Mode::assist;
        for (const auto& name : m_toolNames)
            if (!offered->contains(name))
                tools.excluded.insert(ostrel::ToolName(name));
    }
    const bool personal = !m_conversation.attachments.empty();
    ostrel::MindRequest request(prompt, effective, m_conversation.attachments, m_conversation.session(), tools,
                                std::nullopt, true, choose(m_models, m_mode, personal, m_personalToCloud),
                                MindIntents::instructions(PhotoWords::tokens(prompt)), std::nullopt,
                                MindConversation::newID());
    for (const auto& file : m_conversation.selectedFiles)
        m_engine->grant(ostrel::URL::fileURL(file.string()), true, request.taskID);
    m_conversation.begin(request);
    auto activity = startActivity("sparkles", MindText::firstCharacters(prompt, 40),
                                  std::string(MindPhrases::thinking.text()));
    m_activity = activity;
    Job& job = newJob(request.taskID, activity, quiet);
    job.request = request;
    readStream(job, m_conversation.contextDeltas());
    changed();
    return true;
}

void MindHost::readStream(Job& job, std::optional<std::vector<ostrel::ContextDelta>> facts) {
    if (job.worker.joinable())
        job.worker.join(); // the attempt before posted its end as its last act
    job.finished->store(false);
    job.worker = std::jthread([post = poster(job.serial), engine = m_engine, selection = m_selection,
                               request = *job.request, facts = std::move(facts), finished = job.finished,
                               serial = job.serial, this](std::stop_token stop) {
        // Off the main thread: the context graph may be busy refreshing a source that waits
        // for the main loop.
        if (facts)
            selection->push(*facts);
        ostrel::EventStream<ostrel::MindEvent> stream = engine->ask(request);
        std::stop_callback stopping(stop, [&stream] { stream.cancel(); });
        while (auto event = stream.next())
            post([this, event = std::move(*event)] { received(event); });
        post([this, serial, outcome = stream.outcome()] { streamEnded(serial, outcome); });
        finished->store(true);
    });
}

void MindHost::received(const ostrel::MindEvent& event) {
    m_conversation.apply(event);
    if (const auto* started = event.as<ostrel::MindEvent::ToolStarted>())
        if (m_job && m_job->activity)
            m_job->activity->update(std::nullopt, MindPhrases::tool(started->call.tool.rawValue(), started->title));
}

void MindHost::streamEnded(std::uint64_t serial, const ostrel::Result<void>& outcome) {
    if (!m_job || m_job->serial != serial)
        return;
    Job& job = *m_job;
    std::optional<ostrel::OstrelError> failure;
    if (!outcome) {
        failure = outcome.error();
        // Turned away by a rule the person set, not left unanswered: said so, with where it changes.
        std::optional<std::string> refused;
        if (failure->code() == ostrel::OstrelError::Code::unavailable && m_engine)
            if (auto decision = m_engine->mind()->routeDecision(job.taskID))
                refused = refusal(*decision);
        // After a refusal only a model of this computer may still take it.
        const bool another = !refused || std::any_of(m_models.begin(), m_models.end(), [&](const auto& profile) {
            return profile.locality == ostrel::ModelProfile::Locality::local &&
                   (!job.request || profile.id != job.request->model);
        });
        if (!job.fellBack && job.request && job.request->model && worthAnotherModel(*failure) && another) {
            // Once: the same request without a model, so the router picks by the routing mode.
            m_conversation.note(refused ? *refused + " " + std::string(MindPhrases::localAnswers.text())
                                        : std::string(MindPhrases::fellBack.text()));
            job.fellBack = true;
            job.request->model.reset();
            readStream(job, std::nullopt);
            return;
        }
        if (refused)
            failure = ostrel::OstrelError::unavailable(*refused);
        m_conversation.fail(*failure);
    }
    finishJob(failure);
    refresh();
}

// The end of a request, tool run or photo search: its open questions declined, the
// conversation closed, the island told.
void MindHost::finishJob(const std::optional<ostrel::OstrelError>& failure) {
    auto job = std::move(m_job);
    settle(job->taskID);
    m_conversation.end();
    report(job->activity, failure, job->quiet);
    retire(std::move(job));
}

void MindHost::say(const std::string& text, const std::string& answer) {
    ostrel::MindRequest request(text, ostrel::MindRequest::Mode::answer, {}, std::nullopt, ostrel::ToolFilter::all(),
                                std::nullopt, true, std::nullopt, std::nullopt, std::nullopt,
                                MindConversation::newID());
    m_conversation.begin(request);
    m_conversation.apply({ostrel::MindEvent::Finished{answer}});
    m_conversation.end();
    changed();
}

void MindHost::settle(const std::string& taskID) {
    for (const auto& request : m_conversation.pendingConsent()) {
        if (request.taskID != taskID)
            continue;
        auto waiting = m_waiting.find(request.id);
        if (waiting == m_waiting.end())
            continue;
        auto resume = std::move(waiting->second);
        m_waiting.erase(waiting);
        m_conversation.answered(request.id, ostrel::ConfirmationDecision::declined);
        resume(ostrel::ConfirmationDecision::declined);
    }
}

void MindHost::settleAll() {
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto& [id, resume] : waiting) {
        m_conversation.answered(id, ostrel::ConfirmationDecision::declined);
        resume(ostrel::ConfirmationDecision::declined);
    }
    if (!waiting.empty())
        changed();
}

void MindHost::report(const std::shared_ptr<LiveActivity>& activity, const std::optional<ostrel::OstrelError>& failure,
                      bool quiet) {
    using Code = ostrel::OstrelError::Code;
    if (m_activity == activity)
        m_activity.reset();
    if (failure) {
        if (failure->code() == Code::declined || failure->code() == Code::cancelled) {
            if (activity)
                activity->finish();
        } else if (activity) {
            activity->fail(MindPhrases::error(*failure));
        }
        return;
    }
    if (activity)
        activity->finish();
    const auto answer = m_conversation.lastAnswer();
    if (quiet || panelOpen() || !answer || answer->empty())
        return;
    IslandNotice notice("sparkles", Palette::accent(), std::string(MindPhrases::done.text()));
    notice.detail = MindText::firstCharacters(*answer, 140);
    notice.style = IslandNotice::Style::success;
    notice.duration = 7;
    notice.actionTitle = std::string(MindPhrases::open.text());
    notice.action = m_hosts.openPanel;
    if (panda())
        notice.mascot = PandaMood::done;
    notify(std::move(notice));
}

void MindHost::cancel() {
    if (!busy())
        return;
    const std::string taskID = *m_conversation.running();
    settle(taskID);
    auto job = std::move(m_job);
    if (m_engine)
        m_engine->cancel(taskID);
    m_conversation.fail(cancelled());
    m_conversation.end();
    report(job ? job->activity : m_activity, cancelled(), job && job->quiet);
    retire(std::move(job));
    changed();
}

void MindHost::newSession() {
    m_conversation.newSession();
    changed();
}

// --- direct tool runs

void MindHost::perform(const ostrel::ToolName& name, const ostrel::JSONValue& arguments, const std::string& title,
                       bool quietWhenEmpty, bool quietReport) {
    if (!m_engine || busy())
        return;
    const std::string taskID = MindConversation::newID();
    m_conversation.begin(ostrel::MindRequest(title, ostrel::MindRequest::Mode::assist, {}, std::nullopt,
                                             ostrel::ToolFilter::all(), std::nullopt, true, std::nullopt,
                                             std::nullopt, std::nullopt, taskID));
    auto activity = startActivity("sparkles", title, std::nullopt);
    m_activity = activity;
    Job& job = newJob(taskID, activity, quietReport);
    const bool calendar = m_hosts.hub->calendar != nullptr;
    job.worker = std::jthread([post = poster(job.serial), engine = m_engine, name, arguments, title, quietWhenEmpty,
                               taskID, calendar, finished = job.finished, this](std::stop_token stop) {
        const ostrel::ToolCall call{MindConversation::newID(), name, arguments};
        ostrel::Origin origin{ostrel::Origin::Agent::person(), taskID, false, std::nullopt};
        std::optional<ostrel::OstrelError> failure;
        auto tool = engine->registry()->tool(name);
        if (tool && !tool->spec().readOnly()) {
            auto preview = engine->runtime()->preview(call, origin, stop);
            if (!preview) {
                failure = preview.error();
            } else if (!(quietWhenEmpty && preview->changes.empty() && preview->omitted == 0)) {
                auto approval = engine->runtime()->approve(call.id, {call}, title, origin, {}, stop);
                if (approval)
                    origin.approval = *approval;
                else
                    failure = approval.error();
            }
        }
        if (failure) {
            // Refused before it ran: the request fails, no step is shown.
            post([this, error = *failure] { m_conversation.fail(error); });
        } else {
            post([this, call, title] { received({ostrel::MindEvent::ToolStarted{call, title}}); });
            auto output = engine->runtime()->execute(call, origin, stop);
            if (output) {
                post([this, call, name, calendar, output = *output] {
                    m_conversation.apply({ostrel::MindEvent::ToolFinished{call, output.summary}});
                    MindReport::Surroundings around;
                    around.calendarGranted = calendar;
                    m_conversation.apply({ostrel::MindEvent::Finished{MindReport::describe(name, output, around)}});
                });
            } else {
                failure = output.error();
                post([this, call, error = *failure] {
                    m_conversation.apply({ostrel::MindEvent::ToolFailed{call, error}});
                });
            }
        }
        engine->runtime()->finish(taskID);
        post([this, failure] { finishJob(failure); });
        finished->store(true);
    });
    changed();
}

// --- the photo route

void MindHost::findPhotos(const std::string& text, bool quiet) {
    if (!m_engine || busy())
        return;
    const std::string taskID = MindConversation::newID();
    m_conversation.begin(ostrel::MindRequest(text, ostrel::MindRequest::Mode::assist, {}, std::nullopt,
                                             ostrel::ToolFilter::all(), std::nullopt, true, std::nullopt,
                                             std::nullopt, std::nullopt, taskID));
    auto activity = startActivity("photo.on.rectangle.angled", MindText::firstCharacters(text, 40),
                                  std::string(PhotoPhrases::understanding.text()));
    m_activity = activity;
    Job& job = newJob(taskID, activity, quiet);
    const auto model = choose(m_models, m_mode, false, m_personalToCloud);
    job.worker = std::jthread([post = poster(job.serial), engine = m_engine, desk = m_hosts.photos, text, taskID,
                               model, finished = job.finished, this](std::stop_token stop) {
        using ostrel::JSONArray;
        using ostrel::JSONObject;
        using ostrel::JSONValue;
        const ostrel::ToolCall understand{MindConversation::newID(), ostrel::ToolName("photos.understand"),
                                          JSONObject{}};
        post([this, understand] {
            received({ostrel::MindEvent::ToolStarted{understand, std::string(PhotoPhrases::understanding.text())}});
        });
        if (desk)
            desk->askForLibraryIfUndecided();
        const std::optional<PhotoTerms> terms = desk ? desk->terms(text, *engine, model, stop) : std::nullopt;
        std::string summary;
        if (terms && !terms->scene.empty())
            summary = terms->scene;
        else if (terms)
            for (const auto& keyword : terms->keywords)
                summary += (summary.empty() ? "" : ", ") + keyword;
        post([this, understand, summary] {
            m_conversation.apply({ostrel::MindEvent::ToolFinished{understand, summary}});
        });

        JSONArray keywords;
        if (terms)
            for (const auto& keyword : terms->keywords)
                keywords.push_back(JSONValue(keyword));
        JSONObject arguments{{"query", text}, {"keywords", std::move(keywords)}};
        if (terms && !terms->scene.empty())
            arguments.set("scene", JSONValue(terms->scene));
        if (terms && !terms->text.empty())
            arguments.set("text", JSONValue(terms->text));
        const ostrel::ToolCall search{MindConversation::newID(), ostrel::ToolName("photos.find"),
                                      JSONValue(std::move(arguments))};
        post([this, search] {
            received({ostrel::MindEvent::ToolStarted{search, MindPhrases::tool("photos.find", "Find photos")}});
        });
        const ostrel::Origin origin{ostrel::Origin::Agent::person(), taskID, false, std::nullopt};
        auto output = engine->runtime()->execute(search, origin, stop);
        std::optional<ostrel::OstrelError> failure;
        if (output) {
            const JSONValue& value = output->value;
            auto count = [&](std::string_view key) -> std::int64_t {
                const JSONValue* field = value.isObject() ? value.find(key) : nullptr;
                return field && field->asInt() ? *field->asInt() : 0;
            };
            const std::int64_t found = count("found");
            const std::int64_t still = count("stillToIndex");
            const JSONValue* sureField = value.isObject() ? value.find("sure") : nullptr;
            const bool sure = sureField && sureField->asBool() ? *sureField->asBool() : found > 0;
            const bool criteria = (terms && !terms->scene.empty()) || (desk && desk->hasCriteria(text));
            const bool library = desk && desk->libraryIncluded();
            const bool missing = desk && desk->modelMissing();
            const bool readable = desk && desk->libraryReadable();
            post([this, search, summary = output->summary, found, still, sure, criteria, library, missing, readable] {
                m_conversation.apply({ostrel::MindEvent::ToolFinished{search, summary}});
                m_conversation.apply({ostrel::MindEvent::Finished{
                    MindPhotos::answer(found, sure, still, criteria, library, missing, readable)}});
            });
        } else {
            failure = output.error();
            post([this, search, error = *failure] {
                m_conversation.apply({ostrel::MindEvent::ToolFailed{search, error}});
            });
        }
        engine->runtime()->finish(taskID);
        post([this, failure] { finishJob(failure); });
        finished->store(true);
    });
    changed();
}

// --- undo and memories

void MindHost::undoLast() {
    if (!m_engine || busy())
        return;
    auto chore = std::make_unique<Job>();
    chore->worker = std::jthread([post = poster(0), engine = m_engine, finished = chore->finished,
                                  this](std::stop_token) {
        auto undone = engine->undoLast();
        post([this, undone = std::move(undone)] {
            if (undone)
                m_conversation.note(MindPhrases::undone(*undone));
            else
                m_conversation.fail(undone.error());
            refresh();
        });
        finished->store(true);
    });
    retire(std::move(chore));
}

// --- consent

void MindHost::ask(const ostrel::ConfirmationRequest& request, MindBroker::Resume resume) {
    // A question from an engine that is stopping, or a second one under a known id, is declined.
    if (!m_engine || m_waiting.contains(request.id)) {
        resume(ostrel::ConfirmationDecision::declined);
        return;
    }
    m_waiting.emplace(request.id, std::move(resume));
    m_conversation.confirm(request);
    if (!panelOpen())
        notifyConsent(request);
    changed();
}

void MindHost::decide(const std::string& id, ostrel::ConfirmationDecision decision) {
    auto waiting = m_waiting.find(id);
    if (waiting == m_waiting.end())
        return;
    auto resume = std::move(waiting->second);
    m_waiting.erase(waiting);
    m_conversation.answered(id, decision);
    resume(decision);
    changed();
}

void MindHost::panelClosed() {
    for (const auto& request : m_conversation.pendingConsent())
        if (m_waiting.contains(request.id))
            notifyConsent(request);
}

void MindHost::notifyConsent(const ostrel::ConfirmationRequest& request) {
    std::string title = request.title;
    for (auto it = m_conversation.items().rbegin(); it != m_conversation.items().rend(); ++it)
        if (it->id == request.id) {
            title = it->text;
            break;
        }
    IslandNotice notice("hand.raised.fill", Palette::accent(), title);
    std::string detail;
    if (!request.items.empty()) {
        const auto& preview = request.items.front().preview;
        detail = preview.changes.empty() ? preview.summary : MindPhrases::change(preview.changes.front());
    }
    notice.detail = detail;
    notice.style = IslandNotice::Style::alert;
    notice.duration = 170;
    std::weak_ptr<int> alive = m_alive;
    auto answer = [this, alive, id = request.id](ostrel::ConfirmationDecision decision) {
        return [this, alive, id, decision] {
            if (!alive.expired())
                decide(id, decision);
        };
    };
    notice.actionTitle = std::string(MindPhrases::allow.text());
    notice.action = answer(ostrel::ConfirmationDecision::approved);
    if (panda())
        notice.mascot = PandaMood::ask;
    notice.secondTitle = std::string(MindPhrases::deny.text());
    notice.second = answer(ostrel::ConfirmationDecision::declined);
    notice.urgent = true;
    // Waved away, or left until its time runs out: declined, ten seconds before the runtime's
    // own limit would expire it.
    notice.dismissed = answer(ostrel::ConfirmationDecision::declined);
    notify(std::move(notice));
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
    // A digest named by the build pins the file; without one the model host's decides.
    std::optional<std::string> expected;
    if (!model.sha256.empty()) {
        if (!isDigest(model.sha256)) {
            // Nothing could tell the right file from any other.
            m_downloadProblem = std::string(MindPhrases::downloadFailed.text()) +
                                ": this build names no checksum for the model, so it cannot be checked";
            changed();
            return;
        }
        expected = std::string(model.sha256);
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
                                                                   expected, std::move(progress), std::move(done),
                                                                   *m_hosts.http)
                                 : std::make_unique<ModelDownload>(std::string(model.url), target, model.bytes,
                                                                   expected, std::move(progress), std::move(done));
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
    } else if (problem->kind == ModelDownload::Problem::Kind::noDigest) {
        m_downloadProblem = std::string(MindPhrases::noDigest.text());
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
