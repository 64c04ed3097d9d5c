// SPDX-License-Identifier: MIT
#include <OstrelMac/MacSystemTools.h>

#include <OstrelCore/FunctionTool.h>

#include <cmath>
#include <cstdio>
#include <future>
#include <string>

namespace ostrel {

using namespace std::chrono_literals;

namespace {

double tenths(double value) { return std::round(value * 10) / 10; }

std::string_view thermalName(ResourceState::Thermal thermal)
{
    switch (thermal) {
    case ResourceState::Thermal::nominal: return "nominal";
    case ResourceState::Thermal::fair: return "fair";
    case ResourceState::Thermal::serious: return "serious";
    case ResourceState::Thermal::critical: return "critical";
    }
    return "fair";
}

ToolSpec declaration(const char* name, const char* title, const char* summary, JSONSchema input, Risk risk,
                     std::chrono::seconds timeout)
{
    return ToolSpec{ToolName(name), title, summary, std::move(input), std::nullopt, {Effect::read}, risk, timeout, true};
}

ToolOutput output(JSONValue value, std::string summary) { return ToolOutput{std::move(value), std::move(summary), std::nullopt, false}; }

template <typename... Args>
std::string format(const char* pattern, Args... args)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, args...);
    return buffer;
}

constexpr double mebibyte = 1048576.0;
constexpr double gigabyte = 1e9;

} // namespace

JSONObject MacSystemTools::describe(const ResourceState& state, std::optional<double> uptimeSeconds)
{
    JSONObject json;
    json.set("memoryTotalGB", tenths(state.totalMemoryGB));
    json.set("memoryAvailableGB", tenths(state.availableMemoryGB));
    json.set("cpuLoadPercent", std::round(state.cpuLoad * 100));
    json.set("thermal", std::string(thermalName(state.thermal)));
    json.set("onBattery", state.onBattery);
    json.set("batteryPercent", state.batteryLevel ? JSONValue(std::round(*state.batteryLevel * 100)) : JSONValue());
    json.set("lowPowerMode", state.lowPowerMode);
    json.set("online", state.online);
    json.set("uptimeHours", std::round(uptimeSeconds.value_or(0) / 360) / 10);
    return json;
}

std::vector<std::string> MacSystemTools::findings(const ResourceState& state, std::optional<MacSystem::Space> disk,
                                                  const std::vector<ProcessSampler::Sample>& byCPU)
{
    std::vector<std::string> found;
    if (state.availableMemoryGB < state.totalMemoryGB * 0.1)
        found.emplace_back("Memory is nearly full.");
    if (state.cpuLoad > 0.75)
        found.emplace_back("The CPU is busy.");
    if (state.thermal == ResourceState::Thermal::serious || state.thermal == ResourceState::Thermal::critical)
        found.emplace_back("The computer is running hot.");
    if (state.batteryLevel && state.onBattery && *state.batteryLevel < 0.2)
        found.emplace_back("The battery is low.");
    // Unknown figures say nothing about the disk: no finding rather than a false "0 GB free".
    if (disk && disk->availableBytes && disk->totalBytes && *disk->totalBytes > 0) {
        const double freeGB = static_cast<double>(*disk->availableBytes) / gigabyte;
        const double limitGB = static_cast<double>(*disk->totalBytes) / gigabyte * 0.08;
        if (limitGB >= 10 ? freeGB < limitGB : freeGB < 10)
            found.push_back(format("Only %.0f GB free on the startup disk.", freeGB));
    }
    if (!byCPU.empty() && byCPU.front().cpu > 50)
        found.push_back(byCPU.front().name + " is using " + std::to_string(static_cast<long long>(byCPU.front().cpu))
                        + "% CPU.");
    if (found.empty())
        found.emplace_back("Nothing stands out.");
    return found;
}

std::shared_ptr<Tool> MacSystemTools::resources(std::shared_ptr<MacResourceProbe> probe)
{
    return FunctionTool::make(
        declaration("mac.resources", "Memory, CPU and battery",
                    "This computer's memory (total and available), CPU load, temperature state, battery and power, Low "
                    "Power Mode and network.",
                    JSONSchema::empty(), Risk::none, 30s),
        [probe](const JSONValue&, const ToolContext&) -> Result<ToolOutput> {
            const ResourceState state = probe->read({});
            auto summary = format("%.1f of %.0f GB available, CPU %d%%", state.availableMemoryGB, state.totalMemoryGB,
                                  static_cast<int>(state.cpuLoad * 100));
            return output(describe(state, probe->system().uptimeSeconds()), std::move(summary));
        });
}

std::shared_ptr<Tool> MacSystemTools::processes(std::shared_ptr<const MacSystem> system, Sleeper& sleeper)
{
    auto input = JSONSchema::object({{"sort", JSONSchema::string(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                                 std::vector<std::string>{"memory", "cpu"})},
                                     {"limit", JSONSchema::integer(std::nullopt, 1, 30)}},
                                    {});
    return FunctionTool::make(
        declaration("mac.processes", "What uses memory and CPU",
                    "The processes using the most memory or CPU right now, by name.", std::move(input), Risk::low, 10s),
        [system, &sleeper](const JSONValue& arguments, const ToolContext& context) -> Result<ToolOutput> {
            const JSONValue* sort = arguments.find("sort");
            const bool byCPU = sort && sort->isString() && *sort->asString() == "cpu";
            const JSONValue* limitValue = arguments.find("limit");
            const std::int64_t limit = limitValue ? limitValue->intOr(8) : 8;
            const auto samples = ProcessSampler::top(*system, limit, byCPU, sleeper, context.stop);
            JSONArray list;
            for (const auto& sample : samples)
                list.push_back(JSONObject{{"name", sample.name},
                                          {"memoryMB", std::round(sample.memory / mebibyte)},
                                          {"cpuPercent", tenths(sample.cpu)}});
            std::string summary = samples.empty() ? "No processes read" : "Top: " + samples.front().name;
            return output(JSONObject{{"sortedBy", byCPU ? "cpu" : "memory"}, {"processes", std::move(list)}},
                          std::move(summary));
        });
}

std::shared_ptr<Tool> MacSystemTools::apps(std::shared_ptr<Workspace> workspace)
{
    return FunctionTool::make(
        declaration("mac.apps", "Open apps", "The apps that are open, which one is in front, and which are hidden.",
                    JSONSchema::empty(), Risk::low, 30s),
        [workspace](const JSONValue&, const ToolContext&) -> Result<ToolOutput> {
            JSONArray list;
            for (const auto& app : workspace->runningApplications()) {
                if (!app.regular)
                    continue;
                list.push_back(JSONObject{{"name", app.name.value_or(app.bundleID.value_or("?"))},
                                          {"bundleID", app.bundleID.value_or("")},
                                          {"active", app.active},
                                          {"hidden", app.hidden}});
            }
            std::string summary = std::to_string(list.size()) + " apps open";
            return output(JSONObject{{"apps", std::move(list)}}, std::move(summary));
        });
}

std::shared_ptr<Tool> MacSystemTools::disks(std::shared_ptr<const MacSystem> system)
{
    return FunctionTool::make(
        declaration("mac.disks", "Disk space", "Capacity and free space of the startup disk and other mounted volumes.",
                    JSONSchema::empty(), Risk::none, 30s),
        [system](const JSONValue&, const ToolContext&) -> Result<ToolOutput> {
            JSONArray list;
            for (const auto& volume : system->volumes().value_or(std::vector<MacSystem::Volume>{})) {
                if (!volume.totalBytes || *volume.totalBytes == 0)
                    continue;
                std::string name = volume.name;
                if (name.empty()) {
                    const auto slash = volume.path.find_last_of('/');
                    name = volume.path == "/" || slash == std::string::npos ? volume.path : volume.path.substr(slash + 1);
                }
                list.push_back(JSONObject{
                    {"name", name},
                    {"totalGB", std::round(static_cast<double>(*volume.totalBytes) / gigabyte)},
                    {"freeGB", std::round(static_cast<double>(volume.availableBytes.value_or(0)) / gigabyte)},
                    {"internal", volume.internal.value_or(false)}});
            }
            std::string summary = std::to_string(list.size()) + " volumes";
            return output(JSONObject{{"volumes", std::move(list)}}, std::move(summary));
        });
}

std::shared_ptr<Tool> MacSystemTools::health(std::shared_ptr<MacResourceProbe> probe, Sleeper& sleeper)
{
    return FunctionTool::make(
        declaration("mac.health", "Computer health check",
                    "Checks memory, CPU, heat, battery and disk space, lists the heaviest processes, and says what "
                    "stands out.",
                    JSONSchema::empty(), Risk::low, 15s),
        [probe, &sleeper](const JSONValue&, const ToolContext& context) -> Result<ToolOutput> {
            const ResourceState state = probe->read({});
            const MacSystem& system = probe->system();
            auto sample = [&](bool byCPU) {
                return std::async(std::launch::async, [&, byCPU] {
                    return ProcessSampler::top(system, 5, byCPU, sleeper, context.stop);
                });
            };
            auto memoryFuture = sample(false);
            auto cpuFuture = sample(true);
            const auto disk = system.startupVolume();
            const auto byMemory = memoryFuture.get();
            const auto byCPU = cpuFuture.get();
            auto found = findings(state, disk, byCPU);

            JSONArray topMemory, topCPU;
            for (const auto& entry : byMemory)
                topMemory.push_back(JSONObject{{"name", entry.name}, {"memoryMB", std::round(entry.memory / mebibyte)}});
            for (const auto& entry : byCPU)
                topCPU.push_back(JSONObject{{"name", entry.name}, {"cpuPercent", tenths(entry.cpu)}});
            const double freeBytes = disk && disk->availableBytes ? static_cast<double>(*disk->availableBytes) : 0;
            const double totalBytes = disk && disk->totalBytes ? static_cast<double>(*disk->totalBytes) : 0;
            std::string summary;
            JSONArray findingList;
            for (const auto& finding : found) {
                summary += (summary.empty() ? "" : " ") + finding;
                findingList.emplace_back(finding);
            }
            JSONObject value{{"resources", describe(state, system.uptimeSeconds())},
                             {"diskFreeGB", std::round(freeBytes / gigabyte)},
                             {"diskTotalGB", std::round(totalBytes / gigabyte)},
                             {"topMemory", std::move(topMemory)},
                             {"topCPU", std::move(topCPU)},
                             {"findings", std::move(findingList)}};
            return output(std::move(value), std::move(summary));
        });
}

std::vector<std::shared_ptr<Tool>> MacSystemTools::all(std::shared_ptr<MacResourceProbe> probe,
                                                       std::shared_ptr<Workspace> workspace, Sleeper& sleeper)
{
    auto system = probe->sharedSystem();
    return {resources(probe), processes(system, sleeper), apps(std::move(workspace)), disks(system),
            health(probe, sleeper)};
}

} // namespace ostrel
