// SPDX-License-Identifier: MIT
// The widgets' links as the application delegate receives them, from its own launch, from a later
// launch and from the desktop, reaching the widget feed the hub made. A program of its own: the
// makers it installs stay for every later hub of the process.
#include "../island/HomeDoubles.h"
#include "CurrentLanguage.h"

#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "island/FeatureHub.h"
#include "spine/SettingsDefaults.h"
#include "updates/WidgetFeed.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryAppBus.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pelmora;

namespace {

class AppDelegateLinksTest : public ::testing::Test {
protected:
    AppDelegateLinksTest() {
        SettingsDefaults::setStore(&store);
        char pattern[] = "/tmp/widget-links-XXXXXX";
        if (mkdtemp(pattern))
            root = pattern;
        setenv("PELMORA_HOME", root.c_str(), 1);
        static bool installed = false;
        if (!installed) {
            installed = true;
            // The player comes into its slot before the feed, as the media area's does.
            FeatureHub::installFeature([](FeatureHub& hub) -> std::shared_ptr<void> {
                hub.setNowPlaying(current);
                return nullptr;
            });
            WidgetFeed::Links links;
            links.showSystem = [](FeatureHub&) { ++systems; };
            WidgetFeed::install(links);
        }
        current = &player;
        systems = 0;
    }
    ~AppDelegateLinksTest() override {
        delegate.reset();
        SettingsDefaults::setStore(nullptr);
        unsetenv("PELMORA_HOME");
        std::filesystem::remove_all(root);
    }

    AppDelegate& make(std::vector<std::string> arguments) {
        delegate = std::make_unique<AppDelegate>(
            AppDelegate::Hosts{loop, store, &bus, std::move(arguments), "1.2", [] {}, [] {}, {}}, std::nullopt, false);
        delegate->willFinishLaunching();
        delegate->didFinishLaunching();
        return *delegate;
    }

    static inline test::FakeNowPlaying* current = nullptr;
    static inline int systems = 0;
    std::filesystem::path root;
    test::CurrentLanguage language{Language::en};
    MemoryDefaults store;
    ManualRunLoop loop;
    MemoryAppBus bus;
    test::FakeNowPlaying player{loop};
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateLinksTest, EachCommandLinkReachesTheFeedAndOthersAreDropped) {
    AppDelegate& app = make({"PELMORA", "pelmora://media/previous", "--background"});
    ASSERT_NE(WidgetFeed::shared(), nullptr);
    EXPECT_EQ(player.previouses, 1) << "the launch's own link";
    app.open({"pelmora://media/toggle", "https://example.org", "pelmora://media/toggle?again=1", "pelmora://open/nothing",
              "pelmora://media/next"});
    EXPECT_EQ(player.toggles, 2);
    EXPECT_EQ(player.nexts, 1);
    EXPECT_EQ(bus.deliver(std::string(SingleInstance::kOpen), "PELMORA://Open/System"), 1) << "a later launch's link";
    EXPECT_EQ(systems, 1);
    delegate.reset();
    EXPECT_EQ(WidgetFeed::shared(), nullptr) << "the hub is gone, and its feed with it";
}

} // namespace
