// SPDX-License-Identifier: MIT
#include "windows/Switcher.h"

#include "FixtureSource.h"
#include "host/ManualRunLoop.h"
#include "host/MemoryAppList.h"
#include "host/MemoryEventTap.h"
#include "host/MemoryHotKeys.h"
#include "host/MemoryKeyboardGrab.h"
#include "host/MemoryWindowCapture.h"
#include "platform/HotKeyCenter.h"
#include "platform/InputTap.h"
#include "platform/PlatformHosts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using namespace InputEventType;
using test::FixtureSource;

constexpr std::uint32_t kOpt = KeyCombo::optionMask, kShift = KeyCombo::shiftMask, kCmd = KeyCombo::commandMask;

InputEvent ev(std::uint32_t type, std::uint16_t code, std::uint64_t flags) {
    InputEvent e;
    e.type = type;
    e.keyCode = code;
    e.flags = flags;
    return e;
}

struct Surface final : SwitcherSurface {
    std::vector<std::pair<Rect, bool>> shown;
    int fades = 0;
    Point mouse{500, 500};
    void present(const Rect& frame, bool animated) override { shown.emplace_back(frame, animated); }
    void fadeOut() override { ++fades; }
    Rect screenFrame() override { return Rect(0, 0, 1440, 900); }
    Point pointer() override { return mouse; }
};

struct SwitcherTest : ::testing::Test {
    ManualRunLoop loop;
    FixtureSource source;
    MemoryWindowCapture capture;
    WindowCatalog catalog{loop, source, capture};
    MemoryEventTap events;
    InputTap tap{events};
    MemoryHotKeys hotKeys;
    HotKeyCenter keys{hotKeys};
    MemoryKeyboardGrab keyboard;
    Surface* surface = nullptr;
    std::vector<std::string> activated;
    std::vector<std::int32_t> appsActivated, quit, hidden;
    int closed = 0, minimized = 0;
    std::unique_ptr<Switcher> switcher;

    SwitcherTest() {
        auto s = std::make_unique<Surface>();
        surface = s.get();
        Switcher::Effects effects;
        effects.activate = [this](const WindowEntry& e) { activated.push_back(e.id); };
        effects.activateApp = [this](std::int32_t pid) { appsActivated.push_back(pid); };
        effects.quitApp = [this](std::int32_t pid) { quit.push_back(pid); };
        effects.hideApp = [this](std::int32_t pid) { hidden.push_back(pid); };
        effects.closeWindow = [this](const AXElement&) { ++closed; };
        effects.minimizeWindow = [this](const AXElement&) { ++minimized; };
        switcher = std::make_unique<Switcher>(loop, catalog, tap, keys, keyboard, std::move(s), effects);
        // Three apps: A in front with two windows, B with one, C without windows.
        source.app(10, "A");
        source.app(11, "B");
        source.app(12, "C");
        source.window(10, 101, "a1");
        source.window(10, 102, "a2");
        source.window(11, 201, "b1");
        source.onScreen(101, 10);
        source.onScreen(201, 11);
        source.onScreen(102, 10);
        catalog.start();
        source.activate(11);
        source.activate(10);
        switcher->enable(false);
    }
    ~SwitcherTest() override { switcher.reset(); }

    void press(std::uint32_t key, std::uint32_t modifiers) {
        keyboard.heldFlags = (modifiers & kOpt ? InputFlags::option : 0) | (modifiers & kShift ? InputFlags::shift : 0) |
                             (modifiers & kCmd ? InputFlags::command | InputFlags::control : 0);
        ASSERT_TRUE(hotKeys.press(key, modifiers));
    }
    void key(std::uint16_t code, std::uint64_t flags = InputFlags::option) {
        InputEvent e;
        e.keyCode = code;
        e.flags = flags;
        ASSERT_TRUE(keyboard.send(keyDown, e));
        keyboard.send(keyUp, e);
    }
    void release(std::uint64_t still = 0) {
        InputEvent e;
        e.flags = still;
        keyboard.heldFlags = still;
        if (!keyboard.send(flagsChanged, e))
            events.deliver(ev(flagsChanged, 0, still));
    }
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (const auto& e : switcher->model().entries)
            out.push_back(e.id);
        return out;
    }
};

TEST_F(SwitcherTest, AQuickTapBeforeTheListSwitchesToThePreviousAppWithoutAPanel) {
    press(Switcher::kTab, kOpt);
    EXPECT_TRUE(switcher->isOpen());
    EXPECT_TRUE(keyboard.grabbed());
    release();
    EXPECT_FALSE(switcher->isOpen());
    EXPECT_FALSE(keyboard.grabbed());
    EXPECT_EQ(appsActivated, std::vector<std::int32_t>({11}));
    loop.advance(1s);
    EXPECT_TRUE(surface->shown.empty());
    EXPECT_TRUE(activated.empty());
}

TEST_F(SwitcherTest, AQuickTapWithNoPreviousAppDoesNothing) {
    source.apps.resize(1);
    press(Switcher::kTab, kOpt);
    release();
    EXPECT_TRUE(appsActivated.empty());
    EXPECT_TRUE(activated.empty());
}

TEST_F(SwitcherTest, ReleasedAfterTheListButBeforeTheDelayActivatesTheSecondEntry) {
    press(Switcher::kTab, kOpt);
    loop.runPending();
    EXPECT_EQ(listed(), std::vector<std::string>({"w101", "w201", "w102", "a12"}));
    EXPECT_EQ(switcher->model().selection, 1);
    release();
    EXPECT_EQ(activated, std::vector<std::string>({"w201"}));
    EXPECT_TRUE(surface->shown.empty());
    // Backwards opens on the last entry.
    press(Switcher::kTab, kOpt | kShift);
    loop.runPending();
    release();
    EXPECT_EQ(activated.back(), "a12");
}

TEST_F(SwitcherTest, StepsBeforeTheListArriveCountOnceItDoes) {
    press(Switcher::kTab, kOpt);
    key(Switcher::kTab);
    key(Switcher::kTab);
    loop.runPending();
    EXPECT_EQ(switcher->model().selection, 3);
    key(Switcher::kTab);
    EXPECT_EQ(switcher->model().selection, 0); // wraps
    key(Switcher::kTab, InputFlags::option | InputFlags::shift);
    EXPECT_EQ(switcher->model().selection, 3);
    key(Switcher::kLeft);
    EXPECT_EQ(switcher->model().selection, 2);
    release();
    EXPECT_EQ(activated, std::vector<std::string>({"w102"}));
}

TEST_F(SwitcherTest, UpAndDownBeforeTheListStepByTheColumnsOfTheLastLayout) {
    press(Switcher::kTab, kOpt);
    key(Switcher::kDown); // 1 + 5 over four entries
    loop.runPending();
    EXPECT_EQ(switcher->model().selection, 2);
    key(Switcher::kUp); // four columns now: 2 - 4
    EXPECT_EQ(switcher->model().selection, 2);
}

TEST_F(SwitcherTest, HoldingShowsThePanelAfterTheDelayWithThumbnailsAndCommitsOnRelease) {
    capture.put(101, QImage(800, 600, QImage::Format_RGB32));
    capture.put(201, QImage(800, 600, QImage::Format_RGB32));
    press(Switcher::kTab, kOpt);
    loop.advance(100ms);
    EXPECT_TRUE(surface->shown.empty());
    loop.advance(10ms);
    ASSERT_FALSE(surface->shown.empty());
    EXPECT_TRUE(surface->shown.front().second); // faded in
    EXPECT_TRUE(switcher->isVisible());
    EXPECT_EQ(switcher->model().tile.width, 228);
    EXPECT_EQ(switcher->model().columns, 4);
    const Rect frame = surface->shown.back().first;
    EXPECT_EQ(frame.size.width, (228 + 10) * 4 - 10 + 36);
    EXPECT_EQ(frame.size.height, 176 + 36 + 26);
    for (int i = 0; i < 20000 && switcher->model().thumbnails.size() < 2; ++i) {
        loop.runPending();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(switcher->model().thumbnails.size(), 2u);
    key(Switcher::kTab);
    release();
    EXPECT_EQ(activated, std::vector<std::string>({"w102"}));
    EXPECT_EQ(surface->fades, 1);
    EXPECT_FALSE(keyboard.grabbed());
}

TEST_F(SwitcherTest, AltGraveListsTheFrontAppOnlyUnderItsName) {
    press(Switcher::kGrave, kOpt);
    loop.runPending();
    EXPECT_EQ(listed(), std::vector<std::string>({"w101", "w102"}));
    EXPECT_EQ(switcher->model().onlyApp, "A");
    key(Switcher::kEscape);
    source.front.reset();
    press(Switcher::kGrave, kOpt);
    loop.runPending();
    EXPECT_EQ(listed(), std::vector<std::string>({"w101", "w201", "w102"})); // no app-only entries
    EXPECT_FALSE(switcher->model().onlyApp);
}

TEST_F(SwitcherTest, LetterKeysActOnTheSelection) {
    press(Switcher::kTab, kOpt);
    loop.runPending();
    key(Switcher::kM); // w201
    EXPECT_EQ(minimized, 1);
    EXPECT_TRUE(switcher->model().entries[1].minimized);
    key(Switcher::kW);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(listed(), std::vector<std::string>({"w101", "w102", "a12"}));
    key(Switcher::kH); // now w102: every window of A is hidden
    EXPECT_EQ(hidden, std::vector<std::int32_t>({10}));
    EXPECT_TRUE(switcher->model().entries[0].hidden);
    key(Switcher::kTab);
    key(Switcher::kM); // app-only entry: nothing at all
    EXPECT_EQ(minimized, 1);
    key(Switcher::kW); // app-only entry: quits the app
    EXPECT_EQ(quit, std::vector<std::int32_t>({12}));
    EXPECT_EQ(listed(), std::vector<std::string>({"w101", "w102"}));
    EXPECT_EQ(switcher->model().selection, 1);
    key(Switcher::kQ);
    EXPECT_EQ(quit.back(), 10);
    EXPECT_FALSE(switcher->isOpen()); // nothing left
    EXPECT_FALSE(keyboard.grabbed());
    EXPECT_TRUE(activated.empty());
}

TEST_F(SwitcherTest, EscapeCancelsAndEveryKeyIsSwallowedWhileOpen) {
    press(Switcher::kTab, kOpt);
    loop.runPending();
    keyboard.release(); // without the grab the tap's keys drive it
    EXPECT_FALSE(events.deliver(ev(keyDown, 0, InputFlags::option)));
    EXPECT_FALSE(events.deliver(ev(keyUp, 0, InputFlags::option)));
    EXPECT_FALSE(events.deliver(ev(keyDown, Switcher::kEscape, InputFlags::option)));
    EXPECT_FALSE(switcher->isOpen());
    release();
    EXPECT_TRUE(activated.empty());
    EXPECT_TRUE(appsActivated.empty());
    EXPECT_TRUE(events.deliver(ev(keyDown, Switcher::kW, 0)));
}

TEST_F(SwitcherTest, OnlyTheGrabbedCombinationsOpenIt) {
    // The same keys seen by the tap alone (another program received them too) open nothing.
    EXPECT_TRUE(events.deliver(ev(keyDown, Switcher::kTab, InputFlags::option)));
    EXPECT_FALSE(switcher->isOpen());
    InputEvent withCtrl = ev(keyDown, Switcher::kTab, InputFlags::option | InputFlags::control | InputFlags::command);
    withCtrl.userData = Switcher::kGrabbedCombination;
    EXPECT_TRUE(switcher->handle(keyDown, withCtrl));
    EXPECT_FALSE(switcher->isOpen());
    EXPECT_FALSE(hotKeys.press(Switcher::kTab, kCmd)); // Ctrl+Tab stays with the other programs
}

TEST_F(SwitcherTest, CtrlTabOpensItWhenTheOptionIsOnAndCommitsOnCtrlRelease) {
    switcher->enable(true);
    EXPECT_TRUE(switcher->commandTab());
    press(Switcher::kTab, kCmd);
    loop.runPending();
    release(InputFlags::command | InputFlags::control | InputFlags::shift); // Ctrl still held

    EXPECT_TRUE(switcher->isOpen());
    release();
    EXPECT_EQ(activated, std::vector<std::string>({"w201"}));
    switcher->enable(false);
    EXPECT_FALSE(hotKeys.press(Switcher::kTab, kCmd));
}

TEST_F(SwitcherTest, EnableTwiceRegistersOnceAndDisableGivesEverythingBack) {
    const auto registered = hotKeys.registrations().size();
    EXPECT_EQ(registered, 4u);
    switcher->enable(false);
    EXPECT_EQ(hotKeys.registrations().size(), registered);
    EXPECT_TRUE(tap.has("switcher"));
    press(Switcher::kTab, kOpt);
    ASSERT_TRUE(keyboard.grabbed());
    switcher->disable();
    EXPECT_FALSE(switcher->isOpen());
    EXPECT_FALSE(keyboard.grabbed());
    EXPECT_FALSE(tap.has("switcher"));
    EXPECT_TRUE(hotKeys.registrations().empty());
}

TEST_F(SwitcherTest, ACombinationHeldElsewhereIsRefusedAndTriedAgain) {
    switcher->disable();
    hotKeys.takenElsewhere.insert({Switcher::kTab, kOpt});
    switcher->enable(false);
    EXPECT_EQ(switcher->refused(), std::vector<std::string>({"switcher.windows"}));
    hotKeys.takenElsewhere.clear();
    switcher->enable(false);
    EXPECT_TRUE(switcher->refused().empty());
}

TEST_F(SwitcherTest, WithoutTheKeyboardTheTapStillDrivesIt) {
    keyboard.refuse = true;
    press(Switcher::kTab, kOpt);
    EXPECT_TRUE(switcher->isOpen());
    loop.runPending();
    // Another press of the held combination comes as the grab again.
    ASSERT_TRUE(hotKeys.press(Switcher::kTab, kOpt));
    EXPECT_EQ(switcher->model().selection, 2);
    EXPECT_FALSE(events.deliver(ev(keyDown, Switcher::kRight, InputFlags::option)));
    EXPECT_EQ(switcher->model().selection, 3);
    events.deliver(ev(flagsChanged, 0, 0));
    EXPECT_EQ(activated, std::vector<std::string>({"a12"}));
}

TEST_F(SwitcherTest, ARestingPointerSelectsNothingUntilItMoves) {
    press(Switcher::kTab, kOpt);
    loop.advance(200ms);
    switcher->hover(3);
    EXPECT_EQ(switcher->model().selection, 1);
    surface->mouse = Point{502, 502};
    switcher->hover(3);
    EXPECT_EQ(switcher->model().selection, 1);
    surface->mouse = Point{504, 503};
    switcher->hover(3);
    EXPECT_EQ(switcher->model().selection, 3);
    switcher->pick(0);
    EXPECT_EQ(activated, std::vector<std::string>({"w101"}));
}

TEST_F(SwitcherTest, AnEmptyListShowsAnEmptyGridAndActivatesNothing) {
    source.apps.clear();
    press(Switcher::kTab, kOpt);
    loop.advance(200ms);
    EXPECT_TRUE(switcher->model().entries.empty());
    EXPECT_FALSE(switcher->model().loading);
    EXPECT_EQ(surface->shown.back().first.size.width, 300);
    release();
    EXPECT_TRUE(activated.empty());
    EXPECT_TRUE(appsActivated.empty());
}

TEST_F(SwitcherTest, APreviewlessOpeningTakesNoPictures) {
    capture.put(101, QImage(800, 600, QImage::Format_RGB32));
    switcher->previewsWanted = [] { return false; };
    press(Switcher::kTab, kOpt);
    loop.advance(200ms);
    EXPECT_FALSE(switcher->model().previews);
    EXPECT_EQ(switcher->model().tile.width, 136);
    EXPECT_EQ(capture.captured, 0);
    switcher->previewsWanted = [] { return true; };
    capture.allowed = false;
    release();
    press(Switcher::kTab, kOpt);
    EXPECT_FALSE(switcher->model().previews);
}

TEST(SwitcherActivate, AnAppWithoutWindowsStartsAgainFromItsDesktopEntry) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("switcher-launch-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // An entry whose program leaves a mark, so the launch is seen to happen.
    const auto entryMarking = [&folder](const std::string& name) {
        const fs::path file = folder / (name + ".desktop");
        std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=touch "
                            << (folder / (name + ".mark")).string() << "\n";
        return file;
    };
    MemoryAppList apps;
    apps.apps = {RunningApp{4242, "Notes", "/usr/bin/notes", true, false}, RunningApp{4343, "Gone", "/usr/bin/gone", true, true}};
    PlatformHosts hosts;
    hosts.apps = &apps;
    ScopedPlatformHosts scoped(hosts);
    const auto appOnly = [](std::int32_t pid, std::optional<std::string> path) {
        WindowEntry e;
        e.id = "a" + std::to_string(pid);
        e.pid = pid;
        e.appPath = std::move(path);
        return e;
    };
    // A launch starts its thread before activate returns, so an activation that launched
    // nothing is one after which this process has no more threads than before.
    const auto threads = [] {
        return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
    };
    const auto before = threads();
    // A process that has ended starts nothing, nor one that is not running at all.
    Switcher::activate(appOnly(4343, entryMarking("gone").string()));
    Switcher::activate(appOnly(99, entryMarking("absent").string()));
    // A path that is no desktop entry is not run.
    const fs::path script = folder / "notes.sh";
    std::ofstream(script) << "#!/bin/sh\ntouch " << (folder / "script.mark").string() << "\n";
    fs::permissions(script, fs::perms(0755));
    Switcher::activate(appOnly(4242, script.string()));
    EXPECT_EQ(threads(), before) << "nothing was launched for the refused ones";
    Switcher::activate(appOnly(4242, entryMarking("notes").string()));
    EXPECT_GT(threads(), before) << "the launch of a running application's entry is under way";
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(folder / "notes.mark") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(fs::exists(folder / "notes.mark"));
    EXPECT_FALSE(fs::exists(folder / "gone.mark"));
    EXPECT_FALSE(fs::exists(folder / "absent.mark"));
    EXPECT_FALSE(fs::exists(folder / "script.mark"));
    fs::remove_all(folder);
}

} // namespace
} // namespace pelmora
