// SPDX-License-Identifier: MIT
#include <OstrelMac/MacContextSources.h>

#include "MachineFixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using testing::MachineFixture;

// Collects what a source delivers.
class Deliveries {
public:
    ContextSink sink()
    {
        return ContextSink{[this](const std::vector<ContextDelta>& deltas) {
            {
                std::lock_guard lock(m_mutex);
                m_batches.push_back(deltas);
            }
            m_changed.notify_all();
        }};
    }
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_batches.size() >= count; });
    }
    std::size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_batches.size();
    }
    std::vector<ContextDelta> last() const
    {
        std::lock_guard lock(m_mutex);
        return m_batches.back();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<ContextDelta>> m_batches;
};

TEST(MacDeviceSource, PublishesAtOnceAndThenEveryThirtySecondsUntilStopped)
{
    MachineFixture machine;
    machine.memory(8 * 1024 * 1024, 4 * 1024 * 1024);
    machine.write("sys/class/dmi/id/product_name", "ThinkPad X1 Carbon\n");
    base::ManualClock clock;
    ManualSleeper sleeper(clock);
    auto probe = std::make_shared<MacResourceProbe>(std::make_shared<LinuxMacSystem>(machine.root()), clock);
    MacDeviceSource source(probe, sleeper);
    EXPECT_EQ(source.name(), "mac.device");

    Deliveries deliveries;
    source.start(deliveries.sink());
    ASSERT_TRUE(deliveries.waitFor(1));
    const auto first = deliveries.last();
    ASSERT_EQ(first.size(), 1u);
    const auto* upsert = std::get_if<ContextDelta::Upsert>(&first[0].change);
    ASSERT_TRUE(upsert);
    const ContextNode& node = upsert->node;
    EXPECT_EQ(node.id, "device");
    EXPECT_EQ(node.kind, ContextNode::Kind::device);
    EXPECT_EQ(node.title, "This computer");
    EXPECT_EQ(node.source, "mac.device");
    EXPECT_FALSE(node.sensitive);
    EXPECT_FALSE(node.untrusted);
    EXPECT_DOUBLE_EQ(node.weight, 0.9);
    EXPECT_EQ(node.updated, clock.now());
    std::vector<std::string> keys;
    for (const auto& [key, value] : node.attributes)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"batteryPercent", "cpuLoadPercent", "lowPowerMode", "memoryAvailableGB",
                                              "memoryTotalGB", "model", "onBattery", "online", "thermal", "uptimeHours"}));
    EXPECT_EQ(*node.attributes.find("model"), JSONValue("ThinkPad X1 Carbon"));

    // Nothing comes before the period is over; the loop may still be on its way to its wait,
    // so time moves in periods until the next delivery is seen.
    sleeper.advance(29s);
    for (int turn = 0; turn < 1000 && deliveries.count() < 2; ++turn) {
        sleeper.advance(30s);
        deliveries.waitFor(2);
    }
    ASSERT_GE(deliveries.count(), 2u);
    source.stop();
    const auto seen = deliveries.count();
    sleeper.advance(120s);
    EXPECT_EQ(deliveries.count(), seen);

    EXPECT_EQ(source.refresh().size(), 1u);
    EXPECT_EQ(deliveries.count(), seen); // a refresh delivers nothing
}

TEST(MacAppsSource, EveryChangeDeliversTheWholeListOfRegularApplications)
{
    auto workspace = std::make_shared<MemoryWorkspace>();
    workspace->setApplications({
        {4321, "Tool", std::nullopt, true, false, true},
        {77, "Files", "org.gnome.Nautilus", false, false, true},
        {78, "Indicator", "org.example.indicator", false, false, false},
    });
    base::ManualClock clock;
    MacAppsSource source(workspace, clock);
    Deliveries deliveries;
    source.start(deliveries.sink());
    ASSERT_EQ(deliveries.count(), 1u); // at once, on the caller's thread
    EXPECT_EQ(workspace->observerCount(), 1u);

    auto nodes = [](const std::vector<ContextDelta>& deltas) {
        EXPECT_EQ(deltas.size(), 1u);
        const auto* replace = std::get_if<ContextDelta::Replace>(&deltas.at(0).change);
        EXPECT_TRUE(replace);
        EXPECT_EQ(replace->kind, ContextNode::Kind::app);
        EXPECT_EQ(replace->source, "mac.apps");
        return replace->nodes;
    };
    auto first = nodes(deliveries.last());
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].id, "app:4321");
    EXPECT_EQ(first[0].title, "Tool");
    EXPECT_EQ(first[0].attributes, (JSONObject{{"frontmost", true}, {"bundleID", ""}}));
    EXPECT_DOUBLE_EQ(first[0].weight, 1.0);
    EXPECT_TRUE(first[0].sensitive);
    EXPECT_EQ(first[1].id, "app:org.gnome.Nautilus");
    EXPECT_DOUBLE_EQ(first[1].weight, 0.3);

    // Files comes to the front.
    workspace->setApplications({
        {4321, "Tool", std::nullopt, false, false, true},
        {77, "Files", "org.gnome.Nautilus", true, false, true},
    });
    workspace->post(Workspace::Change::activated);
    auto second = nodes(deliveries.last());
    ASSERT_EQ(second.size(), 2u);
    EXPECT_DOUBLE_EQ(second[0].weight, 0.3);
    EXPECT_DOUBLE_EQ(second[1].weight, 1.0);

    // Tool quits.
    workspace->setApplications({{77, std::nullopt, "org.gnome.Nautilus", true, false, true}});
    workspace->post(Workspace::Change::terminated);
    auto third = nodes(deliveries.last());
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].title, "org.gnome.Nautilus");

    EXPECT_EQ(nodes(source.refresh()).size(), 1u);
    EXPECT_EQ(deliveries.count(), 3u);
    source.stop();
    EXPECT_EQ(workspace->observerCount(), 0u);
    workspace->post(Workspace::Change::launched);
    EXPECT_EQ(deliveries.count(), 3u);
}

} // namespace
} // namespace ostrel
