// SPDX-License-Identifier: MIT
#include "windows/WindowTweaks.h"

#include "FixtureSource.h"
#include "host/ManualRunLoop.h"
#include "host/MemoryAccessibility.h"
#include "host/MemoryEventTap.h"
#include "host/MemoryWindowCapture.h"
#include "island/IslandNotice.h"
#include "platform/InputTap.h"
#include "platform/PlatformHosts.h"
#include "spine/Language.h"
#include "spine/SettingsDefaults.h"
#include "spine/SuiteSettings.h"
#include "platform/AX.h"
#include "windows/WindowCatalog.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using namespace InputEventType;

struct HudRecord {
    int fadeIns = 0, moves = 0, fadeOuts = 0;
    Rect last;
};

struct RecordingHud final : QuitHudSurface {
    explicit RecordingHud(HudRecord& r) : record(r) {}
    HudRecord& record;
    void present(const Rect& frame, bool fadeIn) override {
        ++(fadeIn ? record.fadeIns : record.moves);
        record.last = frame;
    }
    void fadeOut(double) override { ++record.fadeOuts; }
    Rect screenFrame() override { return Rect(0, 40, 1440, 860); }
};

constexpr std::uint64_t kCtrl = InputFlags::command | InputFlags::control;

// Each case starts from the defaults, whatever another case stored.
struct FreshDefaults {
    MemoryDefaults store;
    FreshDefaults() { SettingsDefaults::setStore(&store); }
    ~FreshDefaults() { SettingsDefaults::setStore(nullptr); }
};

struct WindowTweaksTest : ::testing::Test {
    FreshDefaults defaults;
    ManualRunLoop loop;
    MemoryEventTap events;
    InputTap tap{events};
    test::FixtureSource source;
    MemoryWindowCapture capture;
    WindowCatalog catalog{loop, source, capture};
    HudRecord hud;
    std::optional<WindowTweaks::App> front = WindowTweaks::App{20, "Editor", "org.gnome.TextEditor", {}, {}};
    std::vector<WindowTweaks::App> running;
    std::map<std::int32_t, std::optional<int>> windowCounts;
    std::vector<std::int32_t> quits, ends;
    std::vector<IslandNotice> notices;
    std::vector<Rect> flashes;
    std::unique_ptr<WindowTweaks> tweaks;
    SuiteSettings settings;

    WindowTweaksTest() {
        WindowTweaks::Effects e;
        e.frontApp = [this] { return front; };
        e.runningApps = [this] { return running; };
        e.windowCount = [this](std::int32_t pid) -> std::optional<int> {
            auto it = windowCounts.find(pid);
            return it == windowCounts.end() ? std::nullopt : it->second;
        };
        e.quitApp = [this](std::int32_t pid) { quits.push_back(pid); };
        e.endApp = [this](const WindowTweaks::App& app) { ends.push_back(app.pid); };
        e.isFileManager = [](const std::string& id) { return id == "org.gnome.Nautilus"; };
        e.visibleFrame = [](const Rect&) { return Rect(0, 30, 1440, 840); };
        e.flash = [this](const Rect& r) { flashes.push_back(r); };
        e.notify = [this](IslandNotice n) { notices.push_back(std::move(n)); };
        e.ownPid = 1;
        tweaks = std::make_unique<WindowTweaks>(
            loop, tap, catalog, [this](const QuitHud::State&) { return std::make_unique<RecordingHud>(hud); }, e);
        settings.greenButton.set(false);
    }
    void apply() {
        tweaks->apply(settings);
        tap.start();
    }
    static InputEvent key(std::uint32_t type, std::uint16_t code, std::uint64_t flags, bool repeat = false) {
        InputEvent e;
        e.type = type;
        e.keyCode = code;
        e.flags = flags;
        e.autoRepeat = repeat;
        return e;
    }
    // Whether the event reached the application.
    bool send(std::uint32_t type, std::uint16_t code = WindowTweaks::kQ, std::uint64_t flags = kCtrl, bool repeat = false) {
        return events.deliver(key(type, code, flags, repeat)).has_value();
    }
    void wait(Duration d) { loop.advance(d); }
};

TEST_F(WindowTweaksTest, AShortPressQuitsNothingAndNeitherEventReachesTheApp) {
    apply();
    EXPECT_TRUE(events.held.contains({WindowTweaks::kQ, InputFlags::command}));
    EXPECT_FALSE(send(keyDown));
    EXPECT_TRUE(tweaks->holding());
    EXPECT_EQ(hud.fadeIns, 1);
    EXPECT_EQ(tweaks->hud().state().mode, QuitHud::Mode::holding(0.65));
    EXPECT_EQ(tweaks->hud().state().appName, "Editor");
    wait(300ms);
    EXPECT_NEAR(QuitHud::progress(tweaks->hud().state(), loop.now()), 0.3 / 0.65, 1e-6);
    EXPECT_FALSE(send(keyUp));
    EXPECT_FALSE(tweaks->holding());
    EXPECT_EQ(hud.fadeOuts, 1);
    wait(2s);
    EXPECT_TRUE(quits.empty());
}

TEST_F(WindowTweaksTest, AHoldOfTheWholeTimeQuitsTheAppAndTheLaterReleasePasses) {
    apply();
    EXPECT_FALSE(send(keyDown));
    wait(200ms);
    // The key repeats while held: swallowed, and the hold runs on from its start.
    EXPECT_FALSE(send(keyDown, WindowTweaks::kQ, kCtrl, true));
    EXPECT_FALSE(send(keyDown));
    wait(450ms);
    EXPECT_EQ(quits, std::vector<std::int32_t>{20});
    EXPECT_TRUE(tweaks->hud().state().done);
    EXPECT_EQ(QuitHud::progress(tweaks->hud().state(), loop.now()), 1.0);
    EXPECT_EQ(hud.fadeOuts, 0);
    wait(250ms);
    EXPECT_EQ(hud.fadeOuts, 1);
    EXPECT_FALSE(send(keyDown, WindowTweaks::kQ, kCtrl, true));
    EXPECT_TRUE(send(keyUp));
}

TEST_F(WindowTweaksTest, LettingGoOfCtrlOrSwitchingTheGuardOffCancelsTheHold) {
    apply();
    EXPECT_FALSE(send(keyDown));
    EXPECT_TRUE(send(flagsChanged, 59, 0));
    EXPECT_FALSE(tweaks->holding());
    // The Q still held goes to the application when it is let go: there is no hold to end.
    EXPECT_TRUE(send(keyUp, WindowTweaks::kQ, 0));
    EXPECT_FALSE(send(keyDown));
    settings.quitGuard.set(false);
    tweaks->apply(settings);
    EXPECT_FALSE(tweaks->holding());
    EXPECT_FALSE(tap.has("quit"));
    EXPECT_TRUE(events.held.empty());
    EXPECT_EQ(hud.fadeOuts, 2);
    wait(1s);
    EXPECT_TRUE(quits.empty());
    EXPECT_TRUE(send(keyDown));
}

TEST_F(WindowTweaksTest, TheHeldAppIsAskedEvenWhenAnotherCameToTheFrontMeanwhile) {
    apply();
    EXPECT_FALSE(send(keyDown));
    front = WindowTweaks::App{21, "Viewer", std::nullopt, {}, {}};
    wait(650ms);
    EXPECT_EQ(quits, std::vector<std::int32_t>{20});
    // With nothing in front any more the next press passes.
    front.reset();
    EXPECT_TRUE(send(keyDown, WindowTweaks::kQ, kCtrl, true));
    EXPECT_TRUE(send(keyUp));
}

TEST_F(WindowTweaksTest, OtherCombinationsAndOtherProgramsPass) {
    apply();
    struct Case {
        const char* what;
        std::uint64_t flags;
        std::optional<WindowTweaks::App> front;
    };
    const Case cases[] = {
        {"Ctrl+Shift+Q", kCtrl | InputFlags::shift, front},
        {"Ctrl+Alt+Q", kCtrl | InputFlags::option, front},
        {"Q alone", 0, front},
        {"the file manager", kCtrl, WindowTweaks::App{30, "Files", "org.gnome.Nautilus", {}, {}}},
        {"this program or no regular app in front", kCtrl, std::nullopt},
    };
    for (const Case& c : cases) {
        front = c.front;
        EXPECT_TRUE(send(keyDown, WindowTweaks::kQ, c.flags)) << c.what;
        EXPECT_TRUE(send(keyUp, WindowTweaks::kQ, c.flags)) << c.what;
        EXPECT_FALSE(tweaks->holding()) << c.what;
    }
    front = WindowTweaks::App{20, "Editor", std::nullopt, {}, {}};
    EXPECT_TRUE(send(keyDown, 13, kCtrl)) << "another key";
    EXPECT_EQ(hud.fadeIns, 0);
}

TEST_F(WindowTweaksTest, DoublePressModeLetsTheSecondPressWithinASecondThrough) {
    settings.quitGuardDouble.set(true);
    apply();
    EXPECT_FALSE(send(keyDown));
    EXPECT_TRUE(send(keyUp));
    EXPECT_EQ(tweaks->hud().state().mode, QuitHud::Mode::again());
    wait(800ms);
    EXPECT_TRUE(send(keyDown)) << "0.8 s later the press reaches the app, which quits itself";
    EXPECT_EQ(hud.fadeOuts, 1);
    EXPECT_TRUE(quits.empty());

    // 1.2 s apart only re-arms; the panel goes by itself 1.1 s after each showing.
    EXPECT_FALSE(send(keyDown));
    wait(1100ms);
    EXPECT_EQ(hud.fadeOuts, 2);
    wait(100ms);
    EXPECT_FALSE(send(keyDown));
    EXPECT_EQ(hud.fadeIns, 3);

    // A press in another app arms for that app only.
    front = WindowTweaks::App{21, "Viewer", std::nullopt, {}, {}};
    wait(300ms);
    EXPECT_FALSE(send(keyDown));
    EXPECT_EQ(hud.moves, 1) << "a showing panel moves without a second fade";
    EXPECT_FALSE(send(keyDown, WindowTweaks::kQ, kCtrl, true)) << "repeats are swallowed";
}

TEST_F(WindowTweaksTest, AGuardTheSessionCannotHoldStaysOff) {
    events.refusedHolds.insert({WindowTweaks::kQ, InputFlags::command});
    apply();
    EXPECT_TRUE(tweaks->quitGuardRefused());
    EXPECT_FALSE(tap.has("quit"));
    EXPECT_TRUE(send(keyDown));
}

TEST_F(WindowTweaksTest, ApplyingTwiceRegistersNothingTwiceAndAllOffLeavesNothing) {
    settings.greenButton.set(true);
    settings.quitOnClose.set(true);
    apply();
    apply();
    EXPECT_TRUE(tap.has("quit"));
    EXPECT_TRUE(tap.has("green"));
    EXPECT_TRUE(tweaks->polling());
    EXPECT_EQ(events.held.size(), 1u);
    settings.greenButton.set(false);
    settings.quitGuard.set(false);
    settings.quitOnClose.set(false);
    apply();
    EXPECT_FALSE(tap.has("quit"));
    EXPECT_FALSE(tap.has("green"));
    EXPECT_FALSE(tweaks->polling());
    EXPECT_TRUE(events.held.empty());
}

TEST_F(WindowTweaksTest, AWatchedAppIsQuitAtTheSecondEmptyPollAfterItHadWindows) {
    settings.quitOnClose.set(true);
    settings.quitOnCloseApps.set({"org.gnome.Evince"});
    running = {{40, "Document Viewer", "org.gnome.Evince", {}, {}}, {41, "Other", "org.other", {}, {}},
               {42, "Fresh Viewer", "org.gnome.Evince", {}, {}}};
    windowCounts = {{40, 1}, {41, 0}, {42, 0}};
    apply();
    wait(1500ms);
    windowCounts[40] = 0;
    wait(1500ms);
    EXPECT_TRUE(ends.empty()) << "one empty read";
    // A window back before the second read starts the count again.
    windowCounts[40] = 1;
    wait(1500ms);
    windowCounts[40] = 0;
    wait(1500ms);
    // An unreadable list keeps the state as it was.
    windowCounts[40] = std::nullopt;
    wait(1500ms);
    EXPECT_TRUE(ends.empty());
    windowCounts[40] = 0;
    wait(1500ms);
    EXPECT_EQ(ends, std::vector<std::int32_t>{40}) << "never the unwatched app, nor the one that never had a window";
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Document Viewer");
    EXPECT_EQ(notices[0].symbol, "xmark.circle.fill");
    EXPECT_EQ(notices[0].detail, "Quit after its last window closed");
    EXPECT_DOUBLE_EQ(notices[0].duration, 2.2);
    setCurrentLanguage(Language::fr);
    running.erase(running.begin());
    windowCounts[42] = 2;
    wait(1500ms);
    windowCounts[42] = 0;
    wait(3000ms);
    setCurrentLanguage(Language::en);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].detail, "Quitté avec sa dernière fenêtre");
}

TEST_F(WindowTweaksTest, TheZoomButtonFillsTheScreenAndASecondClickPutsTheFrameBack) {
    MemoryAccessibility ax;
    PlatformHosts hosts;
    hosts.accessibility = &ax;
    ScopedPlatformHosts scoped(hosts);
    const auto window = ax.add(20);
    ax.node(window).attributes["AXRole"] = AXValue("AXWindow");
    ax.node(window).attributes["AXPosition"] = AXValue(Point{100, 100});
    ax.node(window).attributes["AXSize"] = AXValue(Size{600, 400});
    ax.node(window).writable = {"AXPosition", "AXSize"};
    ax.node(window).windowNumber = 7;
    const auto zoom = ax.add(20);
    ax.node(zoom).attributes["AXRole"] = AXValue("AXButton");
    ax.node(zoom).attributes["AXSubrole"] = AXValue("AXZoomButton");
    ax.node(zoom).attributes["AXWindow"] = AXValue(ax.element(window));
    ax.node(zoom).attributes["AXPosition"] = AXValue(Point{40, 30});
    ax.node(zoom).attributes["AXSize"] = AXValue(Size{200, 100});
    ax.frontToBack = {zoom, window};
    source.onScreen(7, 20, Rect(100, 100, 600, 400));
    settings.greenButton.set(true);
    apply();
    const auto click = [&](std::uint32_t type, Point at, std::uint64_t flags = 0) {
        InputEvent e;
        e.type = type;
        e.location = at;
        e.flags = flags;
        return events.deliver(e).has_value();
    };
    const auto frame = [&] { return AX::frame(ax.element(window)); };
    // Outside the title bar's button band the click is the app's.
    EXPECT_TRUE(click(leftMouseDown, {120, 110}));
    EXPECT_TRUE(click(leftMouseUp, {120, 110}));
    EXPECT_TRUE(click(leftMouseDown, {160, 110}, InputFlags::option)) << "Alt-click keeps the app's behaviour";
    EXPECT_TRUE(click(leftMouseUp, {160, 110}));
    EXPECT_FALSE(click(leftMouseDown, {160, 110}));
    EXPECT_FALSE(click(leftMouseUp, {160, 110}));
    EXPECT_EQ(frame(), Rect(0, 30, 1440, 840));
    EXPECT_EQ(tweaks->zoomed().at(7), Rect(100, 100, 600, 400));
    ASSERT_EQ(flashes.size(), 1u);
    source.server->front().bounds = Rect(0, 30, 1440, 840);
    EXPECT_FALSE(click(leftMouseDown, {60, 40}));
    EXPECT_FALSE(click(leftMouseUp, {60, 40}));
    EXPECT_EQ(frame(), Rect(100, 100, 600, 400));
    EXPECT_TRUE(tweaks->zoomed().empty());
}

TEST_F(WindowTweaksTest, AWindowWithoutANumberIsFilledButNothingIsSavedForIt) {
    MemoryAccessibility ax;
    PlatformHosts hosts;
    hosts.accessibility = &ax;
    ScopedPlatformHosts scoped(hosts);
    const auto window = ax.add(20);
    ax.node(window).attributes["AXRole"] = AXValue("AXWindow");
    ax.node(window).attributes["AXPosition"] = AXValue(Point{0, 30});
    ax.node(window).attributes["AXSize"] = AXValue(Size{1438, 838});
    ax.node(window).writable = {"AXPosition", "AXSize"};
    const auto zoom = ax.add(20);
    ax.node(zoom).attributes["AXRole"] = AXValue("AXButton");
    ax.node(zoom).attributes["AXSubrole"] = AXValue("AXFullScreenButton");
    ax.node(zoom).attributes["AXWindow"] = AXValue(ax.element(window));
    ax.node(zoom).attributes["AXPosition"] = AXValue(Point{40, 30});
    ax.node(zoom).attributes["AXSize"] = AXValue(Size{200, 100});
    ax.frontToBack = {zoom, window};
    source.onScreen(7, 20, Rect(0, 30, 1440, 840));
    settings.greenButton.set(true);
    apply();
    InputEvent down;
    down.type = leftMouseDown;
    down.location = {60, 40};
    EXPECT_FALSE(events.deliver(down));
    EXPECT_EQ(AX::frame(ax.element(window)), Rect(0, 30, 1440, 840));
    EXPECT_TRUE(tweaks->zoomed().empty());
}

} // namespace
} // namespace pelmora
