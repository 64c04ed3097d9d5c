// SPDX-License-Identifier: MIT
// The widget feed as the program's assembly installs it: made when the hub starts, reachable while
// the hub lives, started and stopped by the settings' step "widgets". A program of its own: an
// installed maker stays for every later hub of the process.
#include "HubFixture.h"

#include "updates/WidgetFeed.h"

#include "island/FeatureHub.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace pelmora;
using ::testing::Contains;

namespace {

class WidgetFeedInstallTest : public test::HubFixture {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/widget-install-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        setenv("PELMORA_HOME", root.c_str(), 1);
    }
    void TearDown() override {
        model.reset();
        unsetenv("PELMORA_HOME");
        std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
};

TEST_F(WidgetFeedInstallTest, TheHubMakesTheFeedWithItsStepAndKeepsItReachable) {
    int systems = 0;
    WidgetFeed::Links links;
    // A sample as the sampler gives it once it has read the processor twice.
    links.sample = [](FeatureHub&) {
        SystemSnapshot taken;
        taken.cpuReady = true;
        return std::optional(taken);
    };
    links.showSystem = [&systems](FeatureHub&) { ++systems; };
    WidgetFeed::install(links);
    makeModel();
    EXPECT_EQ(WidgetFeed::shared(), nullptr) << "nothing before the hub starts";
    model->start();
    WidgetFeed* feed = WidgetFeed::shared();
    ASSERT_NE(feed, nullptr);
    EXPECT_THAT(model->hub().applyStepNames(), Contains("widgets"));
    EXPECT_TRUE(feed->running()) << "the switch is on by default";
    // The feed's own thread writes the snapshot: the start goes on without waiting for the disk.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !feed->written() && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(1)))
        loop.runPending();
    ASSERT_TRUE(feed->written());
    const auto written = WidgetShared::read(root / "data" / "Widgets");
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->mac);
    EXPECT_EQ(*written, *feed->written());

    model->hub().settings.widgets = false;
    model->hub().apply();
    EXPECT_FALSE(feed->running());
    feed->perform(WidgetShared::Command::system);
    EXPECT_EQ(systems, 1) << "commands work once the feed has started";
    model->shutdown();
    model.reset();
    EXPECT_EQ(WidgetFeed::shared(), nullptr);
}

} // namespace
