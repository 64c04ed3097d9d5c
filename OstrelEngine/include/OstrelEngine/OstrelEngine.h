// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelEngine/EngineConfiguration.h>

#include <OstrelContext/ContextGraph.h>
#include <OstrelContext/ContextSource.h>
#include <OstrelCore/Confirmation.h>
#include <OstrelCore/EventStream.h>
#include <OstrelCore/Locked.h>
#include <OstrelCore/OstrelVersion.h>
#include <OstrelCore/Pulse.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/Tool.h>
#include <OstrelCore/ToolRegistry.h>
#include <OstrelFlow/FlowEngine.h>
#include <OstrelGraph/CheckpointStore.h>
#include <OstrelGraph/GraphExecutor.h>
#include <OstrelMac/MacResourceProbe.h>
#include <OstrelMemory/MemoryStore.h>
#include <OstrelMemory/SessionMemory.h>
#include <OstrelMind/Catalog.h>
#include <OstrelMind/LocalModelRuntime.h>
#include <OstrelMind/Mind.h>
#include <OstrelMind/Wire.h>
#include <OstrelRouter/NeuralRouter.h>
#include <OstrelRuntime/ScopedAccessGuard.h>
#include <OstrelRuntime/SecureRuntime.h>
#include <OstrelRuntime/UndoLedger.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

class MCPClient;

// What the engine reports of itself.
struct EngineStatus {
    std::string version;
    std::vector<ModelProfile> models;
    std::set<std::string> loadedModels;
    std::int64_t tools = 0;
    std::int64_t memories = 0;      // 0 when counting fails
    std::int64_t pendingGraphs = 0; // 0 without a checkpoint store
    bool memoryRecovered = false;

    bool operator==(const EngineStatus&) const = default;
    std::size_t hash() const;
};

// The one engine object the application holds: every engine service, built from one
// configuration in a fixed order and wired to the ones before it, and the operations on them.
// Thread-safe: every operation may be called from any thread; the services run one operation at
// a time. shutdown() stops flows, sources, tool servers and model servers but keeps the services;
// the holder drops the engine afterwards.
class OstrelEngine {
public:
    static constexpr const char* version = OstrelVersion::current;

    // Builds the engine, or gives the error of the step that failed: the storage folder cannot
    // be made, the memory store cannot open its database, or the built-in tools cannot be
    // registered. A failed start stops what it had started and leaves no child behind.
    static Result<std::shared_ptr<OstrelEngine>> start(EngineConfiguration configuration,
                                                       std::shared_ptr<ConfirmationBroker> broker);
    ~OstrelEngine();
    OstrelEngine(const OstrelEngine&) = delete;
    OstrelEngine& operator=(const OstrelEngine&) = delete;

    // The services, in the order they are built.
    const std::shared_ptr<Pulse>& pulse() const { return m_pulse; }
    const std::shared_ptr<ToolRegistry>& registry() const { return m_registry; }
    const std::shared_ptr<ScopedAccessGuard>& access() const { return m_access; }
    const std::shared_ptr<SecureRuntime>& runtime() const { return m_runtime; }
    const std::shared_ptr<GraphExecutor>& executor() const { return m_executor; }
    const std::shared_ptr<CheckpointStore>& checkpoints() const { return m_checkpoints; } // none without storage
    const std::shared_ptr<ContextGraph>& context() const { return m_context; }
    const std::shared_ptr<MemoryStore>& memory() const { return m_memory; }
    const std::shared_ptr<SessionMemory>& sessions() const { return m_sessions; }
    const std::shared_ptr<NeuralRouter>& router() const { return m_router; }
    const std::shared_ptr<Mind>& mind() const { return m_mind; }
    const std::shared_ptr<FlowEngine>& flows() const { return m_flows; }
    const std::shared_ptr<LocalModelRuntime>& localRuntime() const { return m_localRuntime; } // none without a server
    const std::shared_ptr<MacResourceProbe>& probe() const { return m_probe; }
    const EngineConfiguration& configuration() const { return m_configuration; }

    // Forwarded to the service, results and errors unchanged.
    EventStream<MindEvent> ask(MindRequest request);
    EventStream<MindEvent> complete(CompletionRequest request);
    EventStream<RelayEvent> relay(RelayRequest request);
    Result<Extraction> extract(const ExtractRequest& request, std::stop_token stop = {});
    void cancel(const std::string& taskID);
    void addBackend(std::shared_ptr<ModelBackend> backend);
    void setPolicy(SecurityPolicy policy);
    void setMind(MindConfiguration configuration);
    Result<void> registerTool(std::shared_ptr<Tool> tool);
    void addSource(std::shared_ptr<ContextSource> source);
    // Without an end time.
    void grant(const URL& url, bool writable, std::optional<std::string> taskID = std::nullopt);
    Result<std::vector<std::string>> undo(const std::string& taskID);
    Result<GraphResult> resume(const std::string& graphID);
    void releaseModels();

    using KeyFunction = std::function<std::optional<std::string>()>;
    // A known provider's backend with the given models (else the catalogue's); nothing for a
    // provider without a default address. The key is asked for whenever one is needed.
    void connect(ProviderID provider, KeyFunction key, std::optional<std::vector<ModelInfo>> models,
                 std::shared_ptr<const HTTPTransport> transport);
    // Any chat-completions server: profiles "<id>:<model>" served by backend `id`.
    void connect(const std::string& server, const std::string& id, KeyFunction key,
                 const std::vector<std::string>& models, bool local, std::shared_ptr<const HTTPTransport> transport);
    // Replaces the local backend's catalogue, unloading every local model first; false without a
    // local runtime.
    bool setLocalModels(std::vector<LocalModel> models);
    // Undoes the task that most recently left an undo record; nothing to undo gives an empty list.
    Result<std::vector<std::string>> undoLast();
    std::vector<GraphCheckpoint> pendingGraphs();
    EngineStatus status();
    void shutdown();

    // Starts the server, registers its tools as "mcp.<id>.<tool>" and gives their names. On any
    // failure the server is stopped and nothing is kept. A server already connected under the
    // id is disconnected first.
    Result<std::vector<ToolName>> connect(const MCPServerConfiguration& configuration);
    // Unregisters the server's tools and stops it; an unknown id does nothing.
    void disconnect(const std::string& id);
    // The ids of the servers connected now, sorted.
    std::vector<std::string> mcpServers() const;

    // The time a server has to answer its handshake.
    static constexpr std::chrono::seconds mcpStartLimit{15};
    static constexpr const char* mcpClientName = "Ostrel Engine";
    static constexpr const char* mcpWarning =
        "An MCP server's tool runs with your user's rights, outside the engine's rules.";

private:
    explicit OstrelEngine(EngineConfiguration configuration);
    Result<void> build(std::shared_ptr<ConfirmationBroker> broker);
    Result<void> addBuiltIns();

    struct Connection {
        std::shared_ptr<MCPClient> client;
        std::vector<ToolName> tools;
    };
    void drop(Connection connection);

    EngineConfiguration m_configuration;
    std::shared_ptr<Pulse> m_pulse;
    std::shared_ptr<ToolRegistry> m_registry;
    std::shared_ptr<ScopedAccessGuard> m_access;
    std::shared_ptr<UndoLedger> m_ledger;
    std::shared_ptr<SecureRuntime> m_runtime;
    std::shared_ptr<GraphExecutor> m_executor;
    std::shared_ptr<CheckpointStore> m_checkpoints;
    std::shared_ptr<ContextGraph> m_context;
    std::shared_ptr<MemoryStore> m_memory;
    std::shared_ptr<SessionMemory> m_sessions;
    std::shared_ptr<NeuralRouter> m_router;
    std::shared_ptr<Mind> m_mind;
    std::shared_ptr<FlowEngine> m_flows;
    std::shared_ptr<LocalModelRuntime> m_localRuntime;
    std::shared_ptr<MacResourceProbe> m_probe;
    Locked<std::map<std::string, Connection>> m_mcp;
};

} // namespace ostrel

template <> struct std::hash<ostrel::EngineStatus> {
    std::size_t operator()(const ostrel::EngineStatus& s) const noexcept { return s.hash(); }
};
