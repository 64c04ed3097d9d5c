// SPDX-License-Identifier: MIT
#include <OstrelMac/MacSystemTools.h>

#include "MachineFixture.h"

#include <OstrelCore/ToolRegistry.h>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using testing::JumpingSleeper;
using testing::MachineFixture;

// The fixture machine with its startup volume's figures set by the test.
class FixedDisk final : public MacSystem {
public:
    explicit FixedDisk(const std::filesystem::path& root) : m_linux(root) {}
    std::optional<Space> disk;

    std::optional<std::uint64_t> physicalMemory() const override { return m_linux.physicalMemory(); }
    std::optional<std::uint64_t> availableMemory() const override { return m_linux.availableMemory(); }
    std::optional<ProcessorTicks> processorTicks() const override { return m_linux.processorTicks(); }
    std::optional<std::vector<std::optional<JSONObject>>> powerSources() const override { return m_linux.powerSources(); }
    int thermalState() const override { return m_linux.thermalState(); }
    bool lowPowerMode() const override { return m_linux.lowPowerMode(); }
    std::optional<bool> networkUp() const override { return m_linux.networkUp(); }
    std::optional<double> uptimeSeconds() const override { return m_linux.uptimeSeconds(); }
    int activeProcessors() const override { return 8; }
    std::map<std::int32_t, Process> processes() const override { return m_linux.processes(); }
    std::string hardwareModel() const override { return m_linux.hardwareModel(); }
    std::optional<std::vector<Volume>> volumes() const override { return m_linux.volumes(); }
    std::optional<Space> startupVolume() const override { return disk; }

private:
    LinuxMacSystem m_linux;
};

class SystemToolsTest : public ::testing::Test {
protected:
    SystemToolsTest()
    {
        machine.memory(16 * 1024 * 1024, 8 * 1024 * 1024);
        machine.processors(100, 0, 900);
        machine.write("proc/uptime", "7200.00 1000.00\n");
        system->disk = MacSystem::Space{1000'000'000'000ULL, 500'000'000'000ULL};
    }

    std::shared_ptr<Tool> tool(const char* name)
    {
        for (auto& tool : MacSystemTools::all(probe, workspace, sleeper))
            if (tool->spec().name.rawValue() == name)
                return tool;
        return nullptr;
    }
    ToolOutput run(const char* name, JSONValue arguments = JSONObject{})
    {
        auto output = tool(name)->run(arguments, ToolContext{});
        EXPECT_TRUE(output.ok());
        return output.ok() ? *output : ToolOutput{};
    }

    MachineFixture machine;
    std::shared_ptr<FixedDisk> system = std::make_shared<FixedDisk>(machine.root());
    base::ManualClock clock;
    std::shared_ptr<MacResourceProbe> probe = std::make_shared<MacResourceProbe>(system, clock);
    std::shared_ptr<MemoryWorkspace> workspace = std::make_shared<MemoryWorkspace>();
    JumpingSleeper sleeper;
};

TEST_F(SystemToolsTest, TheCatalogueIsReadOnly)
{
    struct Row {
        const char* name;
        Risk risk;
        std::chrono::seconds timeout;
    };
    const std::vector<Row> rows{{"mac.resources", Risk::none, 30s}, {"mac.processes", Risk::low, 10s},
                                {"mac.apps", Risk::low, 30s},       {"mac.disks", Risk::none, 30s},
                                {"mac.health", Risk::low, 15s}};
    auto tools = MacSystemTools::all(probe, workspace, sleeper);
    ASSERT_EQ(tools.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ToolSpec& spec = tools[i]->spec();
        EXPECT_EQ(spec.name.rawValue(), rows[i].name);
        EXPECT_EQ(spec.risk, rows[i].risk) << rows[i].name;
        EXPECT_EQ(spec.timeout, rows[i].timeout) << rows[i].name;
        EXPECT_EQ(spec.effects, Effects{Effect::read}) << rows[i].name;
        EXPECT_TRUE(spec.idempotent);
        EXPECT_FALSE(spec.output);
        EXPECT_TRUE(ToolRegistry::check(spec).ok()) << rows[i].name;
    }
    const JSONSchema& input = tools[1]->spec().input;
    EXPECT_TRUE(input.accepts(JSONObject{{"sort", "cpu"}, {"limit", 30}}));
    EXPECT_FALSE(input.accepts(JSONObject{{"sort", "name"}}));
    EXPECT_FALSE(input.accepts(JSONObject{{"limit", 31}}));
    EXPECT_FALSE(input.accepts(JSONObject{{"limit", 2.5}}));
    EXPECT_FALSE(input.accepts(JSONObject{{"other", 1}}));
}

TEST_F(SystemToolsTest, ResourcesRoundTheValueAndTruncateTheSummary)
{
    machine.processors(456, 0, 544);
    auto output = run("mac.resources");
    EXPECT_EQ(output.value, (JSONObject{{"memoryTotalGB", 16},
                                        {"memoryAvailableGB", 8},
                                        {"cpuLoadPercent", 46},
                                        {"thermal", "nominal"},
                                        {"onBattery", false},
                                        {"batteryPercent", nullptr},
                                        {"lowPowerMode", false},
                                        {"online", true},
                                        {"uptimeHours", 2}}));
    EXPECT_EQ(output.summary, "8.0 of 16 GB available, CPU 45%");
    EXPECT_FALSE(output.undo);
    EXPECT_FALSE(output.untrusted);
}

TEST_F(SystemToolsTest, ProcessesSortAndLimitAsAsked)
{
    for (int pid = 100; pid < 112; ++pid)
        machine.process(pid, "p" + std::to_string(pid), 1.0, static_cast<unsigned long long>(pid) * 1048576);
    machine.process(200, "half", 1.0, 1572864); // 1.5 MiB rounds up
    sleeper.duringWait = [&] { machine.process(105, "p105", 1.2, 105 * 1048576); };
    auto byMemory = run("mac.processes");
    EXPECT_EQ(byMemory.value["sortedBy"], JSONValue("memory"));
    ASSERT_EQ(byMemory.value["processes"].size(), 8u);
    EXPECT_EQ(byMemory.value["processes"][0], (JSONObject{{"name", "p111"}, {"memoryMB", 111}, {"cpuPercent", 0}}));
    EXPECT_EQ(byMemory.summary, "Top: p111");

    machine.process(105, "p105", 1.0, 105 * 1048576);
    auto byCPU = run("mac.processes", JSONObject{{"sort", "cpu"}, {"limit", 3}});
    EXPECT_EQ(byCPU.value["sortedBy"], JSONValue("cpu"));
    ASSERT_EQ(byCPU.value["processes"].size(), 3u);
    EXPECT_EQ(byCPU.value["processes"][0], (JSONObject{{"name", "p105"}, {"memoryMB", 105}, {"cpuPercent", 50}}));

    auto all = run("mac.processes", JSONObject{{"limit", 30}});
    bool sawHalf = false;
    for (const auto& process : *all.value["processes"].asArray())
        if (process["name"] == JSONValue("half")) {
            sawHalf = true;
            EXPECT_EQ(process["memoryMB"], JSONValue(2));
        }
    EXPECT_TRUE(sawHalf);

    sleeper.duringWait = {};
    machine.remove("proc");
    EXPECT_EQ(run("mac.processes").summary, "No processes read");
}

TEST_F(SystemToolsTest, AppsListOnlyRegularApplications)
{
    workspace->setApplications({
        {101, "Files", "org.gnome.Nautilus", false, false, true},
        {102, "Tray helper", "org.example.tray", false, false, false},
        {103, std::nullopt, "org.example.nameless", true, false, true},
        {104, std::nullopt, std::nullopt, false, true, true},
    });
    auto output = run("mac.apps");
    EXPECT_EQ(output.value, (JSONObject{{"apps", JSONArray{
        JSONObject{{"name", "Files"}, {"bundleID", "org.gnome.Nautilus"}, {"active", false}, {"hidden", false}},
        JSONObject{{"name", "org.example.nameless"}, {"bundleID", "org.example.nameless"}, {"active", true}, {"hidden", false}},
        JSONObject{{"name", "?"}, {"bundleID", ""}, {"active", false}, {"hidden", true}},
    }}}));
    EXPECT_EQ(output.summary, "3 apps open");
    workspace->setApplications({{101, "Files", "org.gnome.Nautilus", true, false, true}});
    EXPECT_EQ(run("mac.apps").summary, "1 apps open");
}

TEST_F(SystemToolsTest, DisksListMountedVolumesWithSpace)
{
    std::filesystem::create_directories(machine.root() / "media" / "stick");
    std::filesystem::create_directories(machine.root() / "home");
    machine.write("proc/self/mounts", "/dev/sda2 / ext4 rw 0 0\n"
                                      "proc /proc proc rw 0 0\n"
                                      "/dev/sda1 /boot/efi vfat rw 0 0\n"
                                      "/dev/sdb1 /media/stick vfat rw 0 0\n"
                                      "/dev/sdc1 /mnt/gone ext4 rw 0 0\n"
                                      "tmpfs /tmp tmpfs rw 0 0\n");
    machine.write("sys/block/sda/removable", "0\n");
    machine.write("sys/block/sdb/removable", "1\n");
    std::filesystem::create_directories(machine.root() / "dev" / "disk" / "by-label");
    machine.write("dev/sdb1", "");
    std::filesystem::create_symlink("../../sdb1", machine.root() / "dev" / "disk" / "by-label" / "HOLIDAY");

    auto output = run("mac.disks");
    const JSONArray& volumes = *output.value["volumes"].asArray();
    ASSERT_EQ(volumes.size(), 2u); // the boot partition is hidden; a mount that cannot be read is left out
    EXPECT_EQ(volumes[0]["name"], JSONValue("/"));
    EXPECT_EQ(volumes[0]["internal"], JSONValue(true));
    EXPECT_EQ(volumes[1]["name"], JSONValue("HOLIDAY"));
    EXPECT_EQ(volumes[1]["internal"], JSONValue(false));
    EXPECT_GT(volumes[0]["totalGB"].numberOr(-1), -1);
    EXPECT_EQ(output.summary, "2 volumes");

    machine.remove("proc/self/mounts");
    EXPECT_EQ(run("mac.disks").summary, "0 volumes");
}

TEST_F(SystemToolsTest, HealthSaysNothingStandsOutOnAQuietMachine)
{
    machine.process(300, "idle", 1.0, 1048576);
    auto output = run("mac.health");
    EXPECT_EQ(output.value["findings"], JSONValue(JSONArray{"Nothing stands out."}));
    EXPECT_EQ(output.summary, "Nothing stands out.");
    EXPECT_EQ(output.value["diskFreeGB"], JSONValue(500));
    EXPECT_EQ(output.value["diskTotalGB"], JSONValue(1000));
    EXPECT_EQ(output.value["topMemory"], JSONValue(JSONArray{JSONObject{{"name", "idle"}, {"memoryMB", 1}}}));
    EXPECT_EQ(output.value["topCPU"], JSONValue(JSONArray{JSONObject{{"name", "idle"}, {"cpuPercent", 0}}}));
    EXPECT_EQ(output.value["resources"]["memoryTotalGB"], JSONValue(16));
}

TEST_F(SystemToolsTest, HealthFindingsTable)
{
    struct Row {
        const char* what;
        double available;
        double load;
        ResourceState::Thermal thermal;
        bool onBattery;
        std::optional<double> level;
        std::optional<MacSystem::Space> disk;
        std::vector<ProcessSampler::Sample> byCPU;
        std::vector<std::string> expected;
    };
    const MacSystem::Space roomy{1000'000'000'000ULL, 500'000'000'000ULL};
    using T = ResourceState::Thermal;
    const std::vector<Row> rows{
        {"quiet", 8, 0.1, T::nominal, false, std::nullopt, roomy, {}, {"Nothing stands out."}},
        {"full memory", 1.5, 0.1, T::nominal, false, std::nullopt, roomy, {}, {"Memory is nearly full."}},
        {"busy", 8, 0.8, T::serious, false, std::nullopt, roomy, {}, {"The CPU is busy.", "The computer is running hot."}},
        {"low battery", 8, 0.1, T::critical, true, 0.19, roomy, {}, {"The computer is running hot.", "The battery is low."}},
        {"low but charging", 8, 0.1, T::fair, false, 0.1, roomy, {}, {"Nothing stands out."}},
        {"70 of 1000 GB", 8, 0.1, T::nominal, false, std::nullopt,
         MacSystem::Space{1000'000'000'000ULL, 70'000'000'000ULL}, {}, {"Only 70 GB free on the startup disk."}},
        {"9 of 100 GB", 8, 0.1, T::nominal, false, std::nullopt,
         MacSystem::Space{100'000'000'000ULL, 9'000'000'000ULL}, {}, {"Only 9 GB free on the startup disk."}},
        {"unknown disk", 8, 0.1, T::nominal, false, std::nullopt, std::nullopt, {}, {"Nothing stands out."}},
        {"disk without free figure", 8, 0.1, T::nominal, false, std::nullopt,
         MacSystem::Space{100'000'000'000ULL, std::nullopt}, {}, {"Nothing stands out."}},
        {"a busy process", 8, 0.1, T::nominal, false, std::nullopt, roomy, {{"Safari", 0, 75.6}, {"x", 0, 1}},
         {"Safari is using 75% CPU."}},
        {"exactly half a core", 8, 0.1, T::nominal, false, std::nullopt, roomy, {{"Safari", 0, 50}},
         {"Nothing stands out."}},
    };
    for (const Row& row : rows) {
        ResourceState state;
        state.totalMemoryGB = 16;
        state.availableMemoryGB = row.available;
        state.cpuLoad = row.load;
        state.thermal = row.thermal;
        state.onBattery = row.onBattery;
        state.batteryLevel = row.level;
        EXPECT_EQ(MacSystemTools::findings(state, row.disk, row.byCPU), row.expected) << row.what;
    }
}

TEST_F(SystemToolsTest, HealthWithAnUnreadableStartupVolumeReportsNoDiskFinding)
{
    system->disk = std::nullopt;
    auto output = run("mac.health");
    EXPECT_EQ(output.value["diskFreeGB"], JSONValue(0));
    EXPECT_EQ(output.value["diskTotalGB"], JSONValue(0));
    EXPECT_EQ(output.value["findings"], JSONValue(JSONArray{"Nothing stands out."}));
}

TEST(ResourceForm, DescribeRoundsHalvesAwayFromZero)
{
    ResourceState state;
    state.totalMemoryGB = 15.75;
    state.availableMemoryGB = 0.25;
    state.cpuLoad = 0.125;
    state.batteryLevel = 0.625;
    state.thermal = ResourceState::Thermal::critical;
    auto json = MacSystemTools::describe(state, 5400);
    EXPECT_EQ(json["memoryTotalGB"], JSONValue(15.8));
    EXPECT_EQ(json["memoryAvailableGB"], JSONValue(0.3));
    EXPECT_EQ(json["cpuLoadPercent"], JSONValue(13));
    EXPECT_EQ(json["batteryPercent"], JSONValue(63));
    EXPECT_EQ(json["thermal"], JSONValue("critical"));
    EXPECT_EQ(json["uptimeHours"], JSONValue(1.5));
    EXPECT_EQ(json.size(), 9u);
}

} // namespace
} // namespace ostrel
