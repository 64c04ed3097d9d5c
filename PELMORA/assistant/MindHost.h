// SPDX-License-Identifier: MIT
#pragma once

// The assistant inside the application: it owns the engine once started, the person's three
// assistant settings and the engine's model list. Main thread only; work that waits on the engine
// runs as jobs posted to the main loop.

#include "actions/AIService.h"
#include "assistant/LocalModels.h"
#include "assistant/MainHop.h"
#include "assistant/MindBroker.h"
#include "assistant/MindConversation.h"
#include "assistant/MindMCP.h"
#include "assistant/MindPhotos.h"
#include "assistant/MindTools.h"

#include "host/DefaultsStore.h"
#include "host/Paths.h"
#include "host/RunLoop.h"
#include "island/LiveActivityCenter.h"
#include "platform/ModelDownload.h"

#include <OstrelContext/ManualContextSource.h>
#include <OstrelCore/Confirmation.h>
#include <OstrelCore/Pulse.h>
#include <OstrelEngine/OstrelEngine.h>
#include <OstrelRouter/RouteDecision.h>
#include <OstrelRouter/RouterPolicy.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pelmora {

class MindHost {
public:
    struct Phase {
        enum class Kind { off, starting, ready, failed };
        Kind kind = Kind::off;
        std::string text; // the reason of a failure, in the language of the moment it failed
        bool operator==(const Phase&) const = default;
    };

    struct Hosts {
        RunLoop& loop;
        DefaultsStore& defaults;
        Paths paths;
        // What the application's tools reach; its loop is the main loop.
        std::shared_ptr<const MindHub> hub = nullptr;
        // Asks the person about tool calls; none: the host's own MindBroker.
        std::shared_ptr<ostrel::ConfirmationBroker> broker = nullptr;
        // The AI settings' cloud backend now; none: CloudModels::backend().
        std::function<std::shared_ptr<ostrel::ModelBackend>()> cloud = nullptr;
        // Whether an engine may be started (false while panels are rendered to pictures).
        std::function<bool()> mayStart = nullptr;
        // The island's live activities; none: requests show no progress.
        LiveActivityCenter* live = nullptr;
        // Whether the assistant's window is open, and how to open it (the notices' Open button).
        std::function<bool()> panelOpen = nullptr;
        std::function<void()> openPanel = nullptr;
        // The photo search the photo route asks; none: no library, terms from the words alone.
        std::shared_ptr<PhotoDesk> photos = nullptr;
        // The model file the download fetches; none: LocalModels::recommended.
        const LocalModels::Recommended* recommended = nullptr;
        // The download's client; none: the program's own.
        const base::HttpClient* http = nullptr;
        // The running applications the engine's tools and context read; none: the engine's
        // own default, which lists nothing.
        std::shared_ptr<ostrel::Workspace> workspace = nullptr;
    };

    // Makes the program's host when the hub starts (its hub view over the settings, notices and
    // the desktop clipboard), stops it at shutdown and follows the interface language.
    static void install();
    // The program's host while the hub lives; nullptr otherwise.
    static MindHost* shared();

    explicit MindHost(Hosts hosts);
    ~MindHost();
    MindHost(const MindHost&) = delete;
    MindHost& operator=(const MindHost&) = delete;

    // --- state
    const Phase& phase() const { return m_phase; }
    const std::shared_ptr<ostrel::OstrelEngine>& engine() const { return m_engine; }
    const std::vector<ostrel::ModelProfile>& models() const { return m_models; }
    // The MCP servers of the person's list, each as far as its start came, and what of the list
    // was left out; both read anew at every start of the engine.
    const std::vector<MindMCP::Server>& mcpServers() const { return m_mcp; }
    const std::vector<std::string>& mcpProblems() const { return m_mcpProblems; }
    std::filesystem::path mcpFile() const;
    // Adds a server to the person's list and starts it with the running engine; why none was
    // added otherwise, in the language of the moment.
    std::optional<std::string> addServer(const std::string& name, const std::string& command,
                                         const std::vector<std::string>& arguments);
    // Takes the server out of the list and stops it.
    void removeServer(const std::string& id);
    const std::set<std::string>& loadedModels() const { return m_loadedModels; }
    std::int64_t memories() const { return m_memories; }
    const std::set<std::string>& toolNames() const { return m_toolNames; }
    // "mind.mode": localFirst when missing or unknown.
    ostrel::RouterPolicy::Mode mode() const { return m_mode; }
    void setMode(ostrel::RouterPolicy::Mode mode);
    // "mind.personalToCloud": false when missing.
    bool personalToCloud() const { return m_personalToCloud; }
    void setPersonalToCloud(bool allowed);
    // "mind.folders": Downloads and Desktop of the home folder when missing or mistyped.
    const std::vector<std::filesystem::path>& folders() const { return m_folders; }
    void addFolder(const std::filesystem::path& folder);
    void removeFolder(const std::filesystem::path& folder);
    // The engine's storage ("Ostrel" in the program's data folder) and the models folder.
    std::filesystem::path storage() const;
    const std::filesystem::path& home() const { return m_hosts.paths.home; }
    std::filesystem::path modelsFolder() const;
    const std::shared_ptr<ostrel::ManualContextSource>& selection() const { return m_selection; }

    // Observers hear of every change of an observed field.
    int observe(std::function<void()> observer);
    void unobserve(int id);

    // --- life
    // Builds the engine once: a job on the main loop.
    void start();
    // Shuts the engine down; the phase becomes off.
    void stop();
    // Copies the engine's status into the model list, the loaded models and the memory count.
    void refresh();
    void reloadCloud();
    void reloadLocal();
    // When the panel opens or the settings card shows: the installed files and a newly found
    // llama-server reach the engine (a reload, or a restart that builds the local runtime).
    void syncLocalModels();
    // The AI settings changed: the cloud backend is reloaded once, 0.6 s after the last change of
    // a burst, while an engine runs.
    void aiChanged();
    // A fresh configuration (mode, consent, language) for the running engine.
    void languageChanged() { applyMind(); }
    // Only without an application (panel pictures): ready with these models, no engine.
    void preview(std::vector<ostrel::ModelProfile> models);

    // --- the recommended local model's download
    // The file the download fetches.
    const LocalModels::Recommended& recommended() const {
        return m_hosts.recommended ? *m_hosts.recommended : LocalModels::recommended;
    }
    // Progress from 0 to 1 while a download runs; none otherwise.
    const std::optional<double>& downloading() const { return m_downloading; }
    // The person's text for the last failed download; none once a new one starts.
    const std::optional<std::string>& downloadProblem() const { return m_downloadProblem; }
    // Fetches the recommended file into the models folder (once at a time); a file that is
    // not the expected one, or a build that names no digest, is never kept.
    void downloadRecommended();
    // Stops the download; it reports nothing afterwards and the failure text stays as it was.
    void cancelDownload();
    // Forgets every long-term memory, then refreshes the count.
    void clearMemory();

    // The configuration handed to the engine's conversation service.
    ostrel::MindConfiguration mindConfiguration() const;

    // --- requests
    MindConversation& conversation() { return m_conversation; }
    const MindConversation& conversation() const { return m_conversation; }
    // Tell the host after the window changed the conversation's input, attachments or files.
    void conversationChanged() { changed(); }
    bool busy() const { return m_conversation.running().has_value(); }
    // The person's request: a tool, a fixed answer, a photo search or a model, by its words
    // (mode assist without attachments), else a model. False when nothing started: blank text,
    // a request running, or no engine. `quiet`: no island notice at the end.
    bool ask(const std::string& text, ostrel::MindRequest::Mode mode = ostrel::MindRequest::Mode::assist,
             bool quiet = false);
    // Runs one tool for the person with preview and consent; its report is the answer.
    void perform(const ostrel::ToolName& name, const ostrel::JSONValue& arguments, const std::string& title,
                 bool quietWhenEmpty, bool quietReport);
    // Finds photos from a description: terms from a model, then the "photos.find" tool.
    void findPhotos(const std::string& text, bool quiet);
    // Stops the running request, tool run or photo search; its open questions are declined.
    void cancel();
    void cancelRequest() { cancel(); }
    // Takes back the most recent change that left an undo record; the note says what.
    void undoLast();
    // A fresh chat; a running request keeps running.
    void newSession();

    // The model a request would get: the first cloud profile when it may take the request,
    // else the recommended local model when offered, else none (the router chooses).
    static std::optional<std::string> choose(const std::vector<ostrel::ModelProfile>& models,
                                             ostrel::RouterPolicy::Mode mode, bool personal, bool personalToCloud);
    // Errors after which another model may still answer.
    static bool worthAnotherModel(const ostrel::OstrelError& error);
    // What the person reads when the routing rules, not the model, turned the request away (what
    // was refused and where that changes); none when no such rule refused it.
    static std::optional<std::string> refusal(const ostrel::RouteDecision& decision);

    // --- consent
    // Parks the runtime's question until decide() answers it; shows it in the conversation and,
    // with the window shut, in the island.
    void ask(const ostrel::ConfirmationRequest& request, MindBroker::Resume resume);
    // The first answer wins; an unknown or settled id changes nothing.
    void decide(const std::string& id, ostrel::ConfirmationDecision decision);
    // The window closed: questions still waiting go to the island.
    void panelClosed();
    // Questions that wait for an answer now.
    std::size_t waitingQuestions() const { return m_waiting.size(); }
    // Releases threads waiting for the main loop while the engine stops.
    const std::shared_ptr<MainGate>& gate() const { return m_gate; }

private:
    void applyMind();
    // Follows the program's AI settings while an engine runs.
    void watchAI();
    // Reads the engine's event bus on a thread of its own and hands each event to the main loop.
    void listen(const std::shared_ptr<ostrel::Pulse>& pulse);
    void stopListening();
    void handle(const ostrel::Pulse::Event& event);
    void setPhase(Phase phase);
    void changed();
    void saveFolders();
    // The standard folder of the home folder by its XDG name, else the English one.
    std::filesystem::path userFolder(const char* xdgName, const char* fallback) const;

    struct Job;
    // Posts to the main loop, from any thread, what a job reports; it is applied only while the
    // host lives and the job is still the running one (serial 0: a chore, always applied).
    using Poster = std::function<void(std::function<void()>)>;
    Poster poster(std::uint64_t serial);
    // Makes the running job (a job still there is retired).
    Job& newJob(const std::string& taskID, std::shared_ptr<LiveActivity> activity, bool quiet);
    // Reads the model's answer stream on the job's thread; the facts go to the engine first.
    void readStream(Job& job, std::optional<std::vector<ostrel::ContextDelta>> facts);
    void received(const ostrel::MindEvent& event);
    void streamEnded(std::uint64_t serial, const ostrel::Result<void>& outcome);
    void finishJob(const std::optional<ostrel::OstrelError>& failure);
    void say(const std::string& text, const std::string& answer);
    void settle(const std::string& taskID);
    void report(const std::shared_ptr<LiveActivity>& activity, const std::optional<ostrel::OstrelError>& failure,
                bool quiet);
    std::shared_ptr<LiveActivity> startActivity(const std::string& symbol, const std::string& title,
                                                std::optional<std::string> detail);
    void notifyConsent(const ostrel::ConfirmationRequest& request);
    void notify(IslandNotice notice);
    bool panelOpen() const { return m_hosts.panelOpen && m_hosts.panelOpen(); }
    bool panda() const;
    // Declines every question still waiting (the engine is going).
    void settleAll();
    // Keeps a job whose thread may still be winding down until it ends (or the host stops).
    void retire(std::unique_ptr<Job> job);
    void downloaded(const ModelDownload* which, std::optional<ModelDownload::Problem> problem);

    Hosts m_hosts;
    Phase m_phase;
    MindConversation m_conversation;
    std::unique_ptr<Job> m_job;
    std::uint64_t m_jobs = 0;
    std::shared_ptr<LiveActivity> m_activity;
    std::map<std::string, MindBroker::Resume> m_waiting;
    std::shared_ptr<MainGate> m_gate;
    // Jobs that no longer report but whose threads may still run; joined at stop.
    std::vector<std::unique_ptr<Job>> m_retired;
    std::vector<MindMCP::Server> m_mcp;
    std::vector<std::string> m_mcpProblems;
    // Starts the listed servers one after another; joined before the engine stops.
    std::jthread m_mcpWorker;
    // Servers added or removed in the settings, started or stopped off the main thread.
    std::vector<std::jthread> m_mcpChanges;
    void connectServers(const std::shared_ptr<ostrel::OstrelEngine>& engine);
    // Starts the servers one after another on a worker; each one's outcome lands in m_mcp.
    std::jthread startServers(const std::shared_ptr<ostrel::OstrelEngine>& engine,
                              std::vector<ostrel::MCPServerConfiguration> servers);
    std::shared_ptr<ostrel::OstrelEngine> m_engine;
    std::vector<ostrel::ModelProfile> m_models;
    std::set<std::string> m_loadedModels;
    std::int64_t m_memories = 0;
    std::set<std::string> m_toolNames;
    ostrel::RouterPolicy::Mode m_mode = ostrel::RouterPolicy::Mode::localFirst;
    bool m_personalToCloud = false;
    std::vector<std::filesystem::path> m_folders;
    std::shared_ptr<ostrel::ManualContextSource> m_selection;
    std::map<int, std::function<void()>> m_observers;
    Timer m_aiReload;
    struct Listener;
    std::unique_ptr<Listener> m_listener;
    std::unique_ptr<ModelDownload> m_download;
    std::optional<double> m_downloading;
    std::optional<std::string> m_downloadProblem;
    AIService* m_watched = nullptr;
    int m_aiObserver = 0;
    int m_nextObserver = 1;
    // Jobs posted to the loop hold this weakly, so a job after the host is gone does nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
