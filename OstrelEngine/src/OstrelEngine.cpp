// SPDX-License-Identifier: MIT
#include <OstrelEngine/OstrelEngine.h>

#include <OstrelMac/MCPClient.h>
#include <OstrelMac/MCPTools.h>
#include <OstrelMac/MacContextSources.h>
#include <OstrelMac/MacFileTools.h>
#include <OstrelMac/MacSystemTools.h>
#include <OstrelMac/MemoryTools.h>

#include <OstrelMind/AnthropicBackend.h>
#include <OstrelMind/LlamaCppBackend.h>
#include <OstrelMind/OpenAICompatibleBackend.h>
#include <OstrelRuntime/Journal.h>

#include <Base/Crypto.h>
#include <Base/Files.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void mix(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

// Creates the folder and every missing parent with 0700, whatever the umask; an existing
// folder is accepted as it is.
Result<void> makeStorage(const fs::path& folder)
{
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return OstrelError::storage(at.string() + " is not a folder");
            break;
        }
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return OstrelError::storage("cannot create the folder " + it->string() + ": " + std::strerror(errno));
        ::chmod(it->c_str(), 0700);
    }
    return {};
}

std::optional<fs::path> below(const std::optional<fs::path>& storage, const char* name)
{
    if (!storage)
        return std::nullopt;
    return *storage / name;
}

} // namespace

EngineConfiguration::EngineConfiguration(std::optional<URL> storage)
    : storage(std::move(storage)), home(URL::fileURL(base::homeFolder())), systemRoots(ScopedAccessGuard::systemRoots()),
      llamaServer(LocalModelRuntime::findServer(std::nullopt)), system(std::make_shared<LinuxMacSystem>()),
      workspace(std::make_shared<MemoryWorkspace>())
{
}

std::size_t MCPServerConfiguration::hash() const
{
    std::size_t seed = 0;
    mix(seed, std::hash<std::string>{}(id));
    mix(seed, std::hash<std::string>{}(title));
    mix(seed, program.hash());
    mix(seed, arguments.size());
    for (const auto& argument : arguments)
        mix(seed, std::hash<std::string>{}(argument));
    mix(seed, environment.size());
    for (const auto& [key, value] : environment) {
        mix(seed, std::hash<std::string>{}(key));
        mix(seed, std::hash<std::string>{}(value));
    }
    mix(seed, folder.hash());
    return seed;
}

std::size_t EngineStatus::hash() const
{
    std::size_t seed = 0;
    mix(seed, std::hash<std::string>{}(version));
    mix(seed, models.size());
    for (const auto& model : models)
        mix(seed, model.hash());
    for (const auto& id : loadedModels)
        mix(seed, std::hash<std::string>{}(id));
    mix(seed, static_cast<std::size_t>(tools));
    mix(seed, static_cast<std::size_t>(memories));
    mix(seed, static_cast<std::size_t>(pendingGraphs));
    mix(seed, memoryRecovered ? 1 : 0);
    return seed;
}

OstrelEngine::OstrelEngine(EngineConfiguration configuration) : m_configuration(std::move(configuration)) {}

OstrelEngine::~OstrelEngine()
{
    // Servers and sources the holder did not shut down must not outlive the engine.
    auto table = m_mcp.with([](auto& connections) { return std::exchange(connections, {}); });
    for (auto& [id, connection] : table)
        drop(std::move(connection));
    if (m_context)
        m_context->stop();
}

Result<std::shared_ptr<OstrelEngine>> OstrelEngine::start(EngineConfiguration configuration,
                                                          std::shared_ptr<ConfirmationBroker> broker)
{
    std::shared_ptr<OstrelEngine> engine(new OstrelEngine(std::move(configuration)));
    if (auto built = engine->build(std::move(broker)); !built) {
        engine->shutdown();
        return built.error();
    }
    return engine;
}

Result<void> OstrelEngine::build(std::shared_ptr<ConfirmationBroker> broker)
{
    const EngineConfiguration& c = m_configuration;
    std::optional<fs::path> storage;
    if (c.storage) {
        if (!c.storage->isFileURL())
            return OstrelError::storage("the storage folder " + c.storage->absoluteString() + " is not a file URL");
        storage = fs::path(c.storage->path());
        if (auto made = makeStorage(*storage); !made)
            return made.error();
    }

    m_pulse = std::make_shared<Pulse>(Pulse::engineKeep);
    auto registry = ToolRegistry::make({});
    if (!registry)
        return registry.error();
    m_registry = *registry;

    std::vector<URL> forbidden;
    if (c.storage)
        forbidden.push_back(*c.storage);
    forbidden.insert(forbidden.end(), c.forbidden.begin(), c.forbidden.end());
    m_access = std::make_shared<ScopedAccessGuard>(c.home, c.systemRoots, std::move(forbidden));
    auto journal = std::make_shared<Journal>(below(storage, "journal"), Journal::engineMaxBytes);
    m_ledger = std::make_shared<UndoLedger>(storage);
    m_runtime = std::make_shared<SecureRuntime>(m_registry, m_access, std::move(broker), c.policy, std::move(journal),
                                                m_ledger, m_pulse);
    if (storage)
        m_checkpoints = std::make_shared<CheckpointStore>(*storage / "checkpoints");
    m_executor = std::make_shared<GraphExecutor>(m_runtime, m_pulse, m_checkpoints, c.maxParallelSteps);
    m_context = std::make_shared<ContextGraph>(m_pulse, ContextGraph::defaultLimits());
    auto memory = MemoryStore::open(below(storage, "memory.sqlite"), m_pulse);
    if (!memory)
        return memory.error();
    m_memory = std::shared_ptr<MemoryStore>(std::move(*memory));
    m_sessions = std::make_shared<SessionMemory>(24, c.sessionLifetime, 64,
                                                 c.keepSessions ? below(storage, "sessions") : std::nullopt, 400);
    m_router = std::make_shared<NeuralRouter>(below(storage, "router.json"));
    m_flows = std::make_shared<FlowEngine>(m_executor, m_registry, m_pulse, below(storage, "flows.json"));
    m_probe = std::make_shared<MacResourceProbe>(c.system);

    std::vector<std::shared_ptr<ModelBackend>> backends;
    if (c.llamaServer) {
        const fs::path folder = storage ? *storage / "models"
                                        : fs::temp_directory_path() / ("ostrel-" + base::crypto::randomUUID()) / "models";
        m_localRuntime = std::make_shared<LocalModelRuntime>(
            LocalModelRuntime::Configuration{*c.llamaServer, URL::fileURL(folder.string()), 300s, 99, 1}, m_pulse);
        m_localRuntime->cleanUpOrphans();
        if (!c.localModels.empty())
            backends.push_back(std::make_shared<LlamaCppBackend>(m_localRuntime, c.localModels,
                                                                 std::make_shared<URLSessionTransport>()));
    }
    m_mind = std::make_shared<Mind>(m_registry, m_runtime, m_executor, m_context, m_memory, m_sessions, m_router, m_pulse,
                                    std::move(backends), c.mind, [probe = m_probe] { return probe->read({}); });
    return addBuiltIns();
}

Result<void> OstrelEngine::addBuiltIns()
{
    const EngineConfiguration& c = m_configuration;
    if (c.macAdapters) {
        auto environment = MacFileTools::Environment::current();
        environment.home = c.home;
        auto tools = MacFileTools::make(environment);
        auto system = MacSystemTools::all(m_probe, c.workspace);
        tools.insert(tools.end(), system.begin(), system.end());
        if (auto registered = m_registry->registerTools(tools); !registered)
            return registered.error();
        m_context->add(std::make_shared<MacDeviceSource>(m_probe));
        m_context->add(std::make_shared<MacAppsSource>(c.workspace));
    }
    return m_registry->registerTools(MemoryTools::make(m_memory));
}

EventStream<MindEvent> OstrelEngine::ask(MindRequest request) { return m_mind->run(std::move(request)); }
EventStream<MindEvent> OstrelEngine::complete(CompletionRequest request) { return m_mind->complete(std::move(request)); }
EventStream<RelayEvent> OstrelEngine::relay(RelayRequest request) { return m_mind->relay(std::move(request)); }
Result<Extraction> OstrelEngine::extract(const ExtractRequest& request, std::stop_token stop) {
    return m_mind->extract(request, std::move(stop));
}
void OstrelEngine::cancel(const std::string& taskID) { m_mind->cancel(taskID); }
void OstrelEngine::addBackend(std::shared_ptr<ModelBackend> backend) { m_mind->add(std::move(backend)); }
void OstrelEngine::setPolicy(SecurityPolicy policy) { m_runtime->setPolicy(std::move(policy)); }
void OstrelEngine::setMind(MindConfiguration configuration) { m_mind->setConfiguration(std::move(configuration)); }
Result<void> OstrelEngine::registerTool(std::shared_ptr<Tool> tool) { return m_registry->registerTool(std::move(tool)); }
void OstrelEngine::addSource(std::shared_ptr<ContextSource> source) { m_context->add(std::move(source)); }

void OstrelEngine::grant(const URL& url, bool writable, std::optional<std::string> taskID)
{
    m_access->grant(url, writable, std::move(taskID), std::nullopt);
}

Result<std::vector<std::string>> OstrelEngine::undo(const std::string& taskID) { return m_runtime->undo(taskID); }
Result<GraphResult> OstrelEngine::resume(const std::string& graphID) { return m_executor->resume(graphID); }
void OstrelEngine::releaseModels() { m_mind->release(); }

void OstrelEngine::connect(ProviderID id, KeyFunction key, std::optional<std::vector<ModelInfo>> models,
                           std::shared_ptr<const HTTPTransport> transport)
{
    const Provider& provider = Provider::named(id);
    if (!provider.base)
        return;
    std::vector<ModelProfile> profiles;
    for (const auto& info : models ? *models : Catalog::models(id))
        profiles.push_back(info.profile(std::nullopt));
    const std::string raw(rawValue(id));
    if (raw == "anthropic")
        m_mind->add(std::make_shared<AnthropicBackend>("anthropic", *provider.base, std::move(key), std::move(profiles),
                                                       std::move(transport)));
    else
        m_mind->add(std::make_shared<OpenAICompatibleBackend>(raw, *provider.base, std::move(key), std::move(profiles),
                                                              provider.features, std::map<std::string, std::string>{},
                                                              provider.needsKey, std::move(transport)));
}

void OstrelEngine::connect(const std::string& server, const std::string& id, KeyFunction key,
                           const std::vector<std::string>& models, bool local,
                           std::shared_ptr<const HTTPTransport> transport)
{
    std::vector<ModelProfile> profiles;
    for (const auto& name : models) {
        ModelProfile profile = Catalog::guess(ProviderID::custom, name).profile(std::nullopt);
        profile.id = id + ":" + name;
        profile.backend = id;
        profile.locality = local ? ModelProfile::Locality::local : ModelProfile::Locality::cloud;
        profiles.push_back(std::move(profile));
    }
    m_mind->add(std::make_shared<OpenAICompatibleBackend>(id, server, std::move(key), std::move(profiles),
                                                          OpenAICompatibleBackend::Features::none(),
                                                          std::map<std::string, std::string>{}, false,
                                                          std::move(transport)));
}

bool OstrelEngine::setLocalModels(std::vector<LocalModel> models)
{
    if (!m_localRuntime)
        return false;
    m_localRuntime->unload(std::nullopt);
    m_mind->removeBackend("local");
    if (!models.empty())
        m_mind->add(std::make_shared<LlamaCppBackend>(m_localRuntime, std::move(models),
                                                      std::make_shared<URLSessionTransport>()));
    return true;
}

Result<std::vector<std::string>> OstrelEngine::undoLast()
{
    auto task = m_ledger->lastTask();
    if (!task)
        return std::vector<std::string>{};
    return m_runtime->undo(*task);
}

std::vector<GraphCheckpoint> OstrelEngine::pendingGraphs()
{
    return m_checkpoints ? m_checkpoints->pending() : std::vector<GraphCheckpoint>{};
}

EngineStatus OstrelEngine::status()
{
    EngineStatus status;
    status.models = m_mind->models();
    if (m_localRuntime)
        status.loadedModels = m_localRuntime->loadedIDs();
    status.version = version;
    status.tools = static_cast<std::int64_t>(m_registry->names().size());
    status.memories = m_memory->count().valueOr(0);
    status.pendingGraphs = m_checkpoints ? static_cast<std::int64_t>(m_checkpoints->pending().size()) : 0;
    status.memoryRecovered = m_memory->recovered();
    return status;
}

void OstrelEngine::shutdown()
{
    if (m_flows)
        m_flows->stop();
    if (m_context)
        m_context->stop();
    // A snapshot of the ids: a server connected meanwhile may survive.
    for (const auto& id : mcpServers())
        disconnect(id);
    if (m_mind)
        m_mind->release();
}

std::vector<std::string> OstrelEngine::mcpServers() const
{
    return m_mcp.with([](const auto& table) {
        std::vector<std::string> ids;
        for (const auto& [id, connection] : table)
            ids.push_back(id);
        return ids;
    });
}

void OstrelEngine::drop(Connection connection)
{
    for (const auto& name : connection.tools)
        m_registry->unregister(name);
    connection.client->stop();
}

Result<std::vector<ToolName>> OstrelEngine::connect(const MCPServerConfiguration& configuration)
{
    // One entry per id: a second connect under the same id replaces the earlier server.
    disconnect(configuration.id);
    auto client = std::make_shared<MCPClient>(configuration.program, configuration.arguments,
                                              configuration.environment, configuration.folder, mcpClientName);
    if (auto started = client->start(mcpStartLimit); !started) {
        client->stop();
        return started.error();
    }
    auto listed = client->tools();
    if (!listed) {
        client->stop();
        return listed.error();
    }
    auto tools = MCPTools::make(client, "mcp", configuration.id, configuration.title, *listed, mcpWarning);
    if (auto registered = m_registry->registerTools(tools); !registered) {
        client->stop();
        return registered.error();
    }
    std::vector<ToolName> names;
    for (const auto& tool : tools)
        names.push_back(tool->spec().name);
    m_mcp.with([&](auto& table) { table[configuration.id] = Connection{client, names}; });
    return names;
}

void OstrelEngine::disconnect(const std::string& id)
{
    auto taken = m_mcp.with([&](auto& table) -> std::optional<Connection> {
        auto found = table.find(id);
        if (found == table.end())
            return std::nullopt;
        Connection connection = std::move(found->second);
        table.erase(found);
        return connection;
    });
    if (taken)
        drop(std::move(*taken));
}

} // namespace ostrel
