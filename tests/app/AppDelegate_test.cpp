// SPDX-License-Identifier: MIT
// The delegate's launch order, dump mode, show requests and quit; the hand-off of a later launch.
#include "CurrentLanguage.h"

#include "app/AppDelegate.h"
#include "spine/SettingsDefaults.h"
#include "app/SingleInstance.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryAppBus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace pelmora;
using ::testing::ElementsAre;
using Posts = std::vector<std::pair<std::string, std::string>>;

namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest() { SettingsDefaults::setStore(&store); }
    ~AppDelegateTest() override {
        delegate.reset();
        SettingsDefaults::setStore(nullptr);
    }

    AppDelegate& make(std::optional<std::filesystem::path> dump, std::vector<std::string> arguments = {"PELMORA"}) {
        delegate = std::make_unique<AppDelegate>(
            AppDelegate::Hosts{loop, store, &bus, std::move(arguments), "1.2", [this] { ++quits; },
                               [this] { ++terminationHandlers; }, {}},
            std::move(dump), false);
        delegate->willFinishLaunching();
        delegate->didFinishLaunching();
        return *delegate;
    }

    test::CurrentLanguage language{Language::en};
    MemoryDefaults store;
    ManualRunLoop loop;
    MemoryAppBus bus;
    int quits = 0;
    int terminationHandlers = 0;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, TheLaunchIsNotedBeforeTheSettingsAndTheSeenVersionAfterwards) {
    // A first run: no settings before, so nothing was updated; the version is seen from now on.
    make(std::nullopt);
    EXPECT_FALSE(WhatsNew::updatedThisLaunch());
    ASSERT_NE(WhatsNew::shared(), nullptr);
    EXPECT_EQ(store.text("whatsNew.seen"), Updater::current());
    EXPECT_TRUE(store.contains("suite.settingsVersion"));
    EXPECT_FALSE(WhatsNew::shared()->pending());
    delegate.reset();
    // The next launch finds the settings of that run: an update, whose notes are due to open.
    store.remove("whatsNew.seen");
    make(std::nullopt);
    EXPECT_TRUE(WhatsNew::updatedThisLaunch());
    EXPECT_EQ(store.text("whatsNew.seen"), Updater::current());
    EXPECT_TRUE(WhatsNew::shared()->pending());
}

TEST_F(AppDelegateTest, PicturesLeaveTheSeenVersionAlone) {
    make(std::filesystem::path("/tmp/panels"));
    EXPECT_FALSE(store.contains("whatsNew.seen"));
    ASSERT_NE(WhatsNew::shared(), nullptr);
    EXPECT_FALSE(WhatsNew::shared()->pending());
}

TEST_F(AppDelegateTest, ALaunchStartsTheModelListensAndTakesOverSigterm) {
    AppDelegate& app = make(std::nullopt);
    ASSERT_TRUE(app.model());
    EXPECT_FALSE(app.model()->preview());
    EXPECT_TRUE(app.model()->hub().started());
    EXPECT_EQ(terminationHandlers, 1);
    EXPECT_EQ(bus.observerCount(), 3u) << "show requests, links and the agents' studio notice";
    ASSERT_NE(Updater::shared(), nullptr) << "the updater is made";
    EXPECT_EQ(Updater::shared()->state(), Updater::State::idle());
    // Armed only in a build its distributor gave a feed and a key; otherwise the package manager updates.
    EXPECT_EQ(Updater::shared()->started(), Updater::shared()->configured());
    loop.runPending();
    EXPECT_EQ(quits, 0);
}

TEST_F(AppDelegateTest, ALaterLaunchShowsThePanel) {
    AppDelegate& app = make(std::nullopt);
    int shown = 0;
    app.model()->onShow = [&shown] { ++shown; };
    EXPECT_EQ(bus.deliver(std::string(SingleInstance::kPresent), ""), 1);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(app.shouldHandleReopen());
    EXPECT_EQ(shown, 2);
    app.open({"pelmora://media/toggle", "https://example.org", "pelmora://open/system"});
    EXPECT_EQ(shown, 2);
}

TEST_F(AppDelegateTest, QuitShutsTheModelsDown) {
    AppDelegate& app = make(std::nullopt);
    int stops = 0;
    app.model()->hub().addShutdownStep({"probe", [&stops] { ++stops; }});
    app.willTerminate();
    EXPECT_EQ(stops, 1);
}

TEST_F(AppDelegateTest, DumpModeRendersWithAPreviewModelAndEnds) {
    AppDelegate& app = make(std::filesystem::path("/tmp/panels"));
    ASSERT_TRUE(app.model());
    EXPECT_TRUE(app.model()->preview());
    EXPECT_FALSE(app.model()->hub().started());
    EXPECT_EQ(terminationHandlers, 0) << "SIGTERM keeps its default effect";
    EXPECT_EQ(bus.observerCount(), 0u);
    ASSERT_NE(Updater::shared(), nullptr) << "the settings picture shows its card";
    EXPECT_FALSE(Updater::shared()->started()) << "no checks while drawing pictures";
    EXPECT_EQ(quits, 0) << "the quit waits for the event loop";
    loop.runPending();
    EXPECT_EQ(quits, 1);
    int stops = 0;
    app.model()->hub().addShutdownStep({"probe", [&stops] { ++stops; }});
    app.willTerminate();
    EXPECT_EQ(stops, 0);
}

TEST_F(AppDelegateTest, ShowRequestsAfterTheDelegateIsGoneAreNotHeard) {
    make(std::nullopt);
    delegate.reset();
    EXPECT_EQ(bus.observerCount(), 0u);
    EXPECT_EQ(Updater::shared(), nullptr);
}

TEST(SingleInstance, LinksAreTheSchemesArgumentsAfterTheFirst) {
    EXPECT_THAT(SingleInstance::linksIn({"pelmora://x", "--background", "pelmora://media/next", "pelmoraX",
                                         "https://a", "pelmora:open/agents"}),
                ElementsAre("pelmora://media/next", "pelmora:open/agents"));
    EXPECT_TRUE(SingleInstance::linksIn({}).empty());
}

TEST(SingleInstance, HandOff) {
    struct Case {
        AppBus::Claim claim;
        bool present;
        std::vector<std::string> links;
        bool handedOff;
        Posts posts;
    };
    const Case cases[] = {
        {AppBus::Claim::owned, true, {}, false, {}},
        {AppBus::Claim::unavailable, true, {"pelmora://media/next"}, false, {}},
        {AppBus::Claim::taken, true, {}, true, {{"com.pelmora.menu.present", ""}}},
        {AppBus::Claim::taken, false, {}, true, {}},
        {AppBus::Claim::taken,
         true,
         {"pelmora://media/next", "pelmora://open/stage"},
         true,
         {{"com.pelmora.menu.open", "pelmora://media/next"}, {"com.pelmora.menu.open", "pelmora://open/stage"}}},
    };
    for (const Case& c : cases) {
        MemoryAppBus bus(c.claim);
        EXPECT_EQ(SingleInstance::handOff(bus, c.present, c.links), c.handedOff);
        EXPECT_EQ(bus.claims(), 1);
        EXPECT_EQ(bus.posted(), c.posts);
    }
}

// A launch on files (a file manager running the desktop entry's command line) hands them to the
// running copy's format wheel, the call the bus's "Open" makes, and shows no panel besides.
TEST(SingleInstance, FilesGoToTheRunningCopysFormatWheel) {
    MemoryAppBus bus(AppBus::Claim::taken);
    std::vector<std::string> heard;
    bus.answer("convertFiles", [&](const AppBus::Fields& fields, AppBus::Reply reply) {
        heard.push_back(fields.at("files"));
        reply.answer({});
    });
    EXPECT_TRUE(SingleInstance::handOff(bus, true, {}, {"/home/a/one.png", "/home/a/two words.pdf", "/bad\nname"}));
    EXPECT_EQ(heard, std::vector<std::string>{"/home/a/one.png\n/home/a/two words.pdf"});
    EXPECT_TRUE(bus.posted().empty());

    MemoryAppBus owner(AppBus::Claim::owned);
    EXPECT_FALSE(SingleInstance::handOff(owner, true, {}, {"/home/a/one.png"}));
    EXPECT_TRUE(owner.called().empty());
}

} // namespace

namespace {

// Stands in for the panel's controller, which lives in the area above the spine.
struct RecordingPanel : MainPanel {
    std::vector<std::string>& calls;
    AppModel& model;
    explicit RecordingPanel(std::vector<std::string>& c, AppModel& m) : calls(c), model(m) {}
    void start(bool showPanel) override {
        model.start();
        calls.push_back(showPanel ? "start:show" : "start:closed");
    }
    void show() override { calls.push_back("show"); }
    void shutdown() override {
        calls.push_back("shutdown");
        model.shutdown();
    }
    void dumpPanels(const std::filesystem::path& folder, std::function<void(int)> done) override {
        calls.push_back("dump:" + folder.string());
        done(3);
    }
};

class AppDelegatePanelTest : public AppDelegateTest {
protected:
    AppDelegatePanelTest() {
        MainPanel::install([this](AppModel& model, std::function<void()>) -> std::unique_ptr<MainPanel> {
            return std::make_unique<RecordingPanel>(calls, model);
        });
    }
    ~AppDelegatePanelTest() override { MainPanel::install(nullptr); }

    AppDelegate& launch(std::vector<std::string> arguments, bool background,
                        std::optional<std::filesystem::path> dump = std::nullopt) {
        AppDelegate::Hosts hosts{loop, store, &bus, std::move(arguments), "1.2", [this] { ++quits; }, nullptr};
        hosts.exit = [this](int status) { exits.push_back(status); };
        delegate = std::make_unique<AppDelegate>(std::move(hosts), std::move(dump), background);
        delegate->willFinishLaunching();
        delegate->didFinishLaunching();
        return *delegate;
    }

    std::vector<std::string> calls;
    std::vector<int> exits;
};

TEST_F(AppDelegatePanelTest, TheControllerStartsThePanelOpenOnlyForAPlainLaunch) {
    struct Case {
        std::vector<std::string> arguments;
        bool background;
        const char* expected;
    };
    for (const Case& c : {Case{{"PELMORA"}, false, "start:show"},
                          Case{{"PELMORA", "--login-launch"}, false, "start:closed"},
                          Case{{"PELMORA"}, true, "start:closed"}}) {
        calls.clear();
        AppDelegate& app = launch(c.arguments, c.background);
        EXPECT_THAT(calls, ElementsAre(c.expected));
        EXPECT_TRUE(app.model()->hub().started());
        delegate.reset();
    }
    EXPECT_FALSE(AppDelegate::isLoginLaunch({"--login-launch"})) << "the executable's own slot";
}

TEST_F(AppDelegatePanelTest, ShowRequestsReachTheControllerAndQuitShutsDownThroughIt) {
    AppDelegate& app = launch({"PELMORA"}, false);
    EXPECT_EQ(bus.deliver(std::string(SingleInstance::kPresent), ""), 1);
    EXPECT_FALSE(app.shouldHandleReopen());
    app.willTerminate();
    EXPECT_THAT(calls, ElementsAre("start:show", "show", "show", "shutdown"));
}

TEST_F(AppDelegatePanelTest, TheDumpEndsWithTheControllersStatus) {
    launch({"PELMORA", "--dump-panels", "/tmp/x"}, false, std::filesystem::path("/tmp/x"));
    EXPECT_TRUE(calls.empty()) << "the pictures start once the loop runs";
    loop.runPending();
    EXPECT_THAT(calls, ElementsAre("dump:/tmp/x"));
    EXPECT_THAT(exits, ElementsAre(3));
    EXPECT_EQ(quits, 0);
}

} // namespace
