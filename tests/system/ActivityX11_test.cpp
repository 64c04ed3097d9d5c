// SPDX-License-Identifier: MIT
// Typing and time per application on a real X server with a window manager: two real clients
// with desktop entries of their own, focused and typed into with xdotool, heard through
// XInput2 raw key events and the window manager's active window.
#include "../platform/X11Session.h"

#include "system/ActivityTracker.h"

#include "host/DesktopEntries.h"
#include "host/ManualRunLoop.h"
#include "host/X11Display.h"
#include "host/X11KeyboardWatch.h"
#include "host/X11Workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

// After the rest: Xlib's macros would stand in the way of their names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Bool

using namespace std::chrono_literals;
using namespace pelmora;
using pelmora::test::eventually;
using pelmora::test::TestProcess;
using pelmora::test::X11Session;

namespace {

class ActivityX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        session = X11Session::start();
        ASSERT_TRUE(session) << "Xvfb with openbox did not come up";
        // A layout with é on a key of its own, so a press types a character above 0x7F.
        ASSERT_EQ(session->run({"setxkbmap", "-display", session->display(), "-layout", "fr"}), 0);
        home = std::filesystem::temp_directory_path() / ("pelmora-activity-x11-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        entry("org.example.Writer", "Name=Writer\nStartupWMClass=WriterWindow\n");
        entry("org.example.Sketch", "Name=Sketch\nStartupWMClass=SketchWindow\n");
        display = X11Display::open(session->display());
        ASSERT_TRUE(display->connected());
    }
    void TearDown() override {
        tracker.reset();
        workspace.reset();
        keyboard.reset();
        clients.clear();
        display.reset();
        session.reset();
        std::filesystem::remove_all(home);
    }
    void entry(const std::string& id, const std::string& keys) {
        const auto file = home / "applications" / (id + ".desktop");
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "[Desktop Entry]\nType=Application\n" << keys;
    }
    // A client with a window of that class; its window number.
    std::string client(const std::string& title, const std::string& windowClass) {
        auto p = TestProcess::start({PELMORA_X11_TEST_CLIENT, title, "normal", windowClass}, session->env());
        if (!p)
            return {};
        auto line = p->readLine(10s);
        if (!line || line->rfind("ready ", 0) != 0)
            return {};
        clients.push_back(std::move(p));
        return line->substr(6);
    }
    void pump() {
        display->dispatchPending();
        if (keyboard)
            keyboard->dispatchPending();
        loop.runPending();
    }
    std::function<void()> pumper() {
        return [this] { pump(); };
    }
    // Activates the window and waits until the tracker's workspace has it in front.
    void focus(const std::string& window, pid_t pid) {
        ASSERT_EQ(session->xdotool({"windowactivate", "--sync", window}), 0);
        ASSERT_TRUE(eventually(
            [&] {
                for (const auto& app : workspace->runningApplications())
                    if (app.active && app.pid == pid)
                        return true;
                return false;
            },
            10s, pumper()));
        pump();
    }
    // Sends keys and waits until the counter heard the expected number of presses.
    void keys(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"key", "--clearmodifiers"};
        all.insert(all.end(), args.begin(), args.end());
        ASSERT_EQ(session->xdotool(all), 0);
    }
    const AppUsage* today(const std::string& id) {
        for (const AppUsage& usage : tracker->today())
            if (usage.bundleID == id)
                return &usage;
        return nullptr;
    }

    std::unique_ptr<X11Session> session;
    std::filesystem::path home;
    std::shared_ptr<X11Display> display;
    std::vector<std::unique_ptr<TestProcess>> clients;
    ManualRunLoop loop;
    std::unique_ptr<X11KeyboardWatch> keyboard;
    MemorySessionPresence presence;
    MemorySleepWatch sleep;
    std::shared_ptr<X11Workspace> workspace;
    std::unique_ptr<ActivityTracker> tracker;
};

TEST_F(ActivityX11Test, CreditsTimeKeysAndCharactersToTheFocusedApp) {
    const std::string writer = client("Writer", "writer.WriterWindow");
    const std::string sketch = client("Sketch", "sketch.SketchWindow");
    ASSERT_FALSE(writer.empty());
    ASSERT_FALSE(sketch.empty());
    workspace = X11Workspace::make(display, DesktopEntries({home}, ""));
    keyboard = std::make_unique<X11KeyboardWatch>(session->display());
    tracker = std::make_unique<ActivityTracker>(
        loop, ActivityHosts{loop, *keyboard, presence, sleep, workspace, home / "data", static_cast<std::int32_t>(::getpid())},
        true);
    tracker->start();
    tracker->enableTyping();
    ASSERT_TRUE(tracker->typingActive());

    focus(writer, clients[0]->pid());
    // "a" and "b" (latin), é (other), Return (a key, no character); Ctrl+A and Super+A count
    // nothing; Shift alone is no key press.
    keys({"a", "b", "eacute", "Return", "ctrl+a", "super+a", "Shift_L"});
    // A key pressed twice without its release is a repeat.
    ASSERT_EQ(session->xdotool({"keydown", "c"}), 0);
    ASSERT_EQ(session->xdotool({"keydown", "c"}), 0);
    ASSERT_EQ(session->xdotool({"keyup", "c"}), 0);
    // The last press heard is the release of c: everything before it has arrived.
    keys({"z"});
    loop.advance(1s);
    ASSERT_TRUE(eventually(
        [&] {
            pump();
            tracker->tick(true);
            const AppUsage* usage = today("org.example.Writer");
            return usage && usage->keystrokes >= 6;
        },
        10s));

    focus(sketch, clients[1]->pid());
    keys({"x"});
    ASSERT_TRUE(eventually(
        [&] {
            pump();
            loop.advance(1s);
            tracker->tick(true);
            const AppUsage* usage = today("org.example.Sketch");
            return usage && usage->keystrokes >= 1;
        },
        10s));

    const AppUsage* written = today("org.example.Writer");
    const AppUsage* sketched = today("org.example.Sketch");
    ASSERT_TRUE(written && sketched);
    EXPECT_EQ(written->name, "Writer");
    // a, b, é, Return, c, z.
    EXPECT_EQ(written->keystrokes, 6);
    EXPECT_EQ(written->latin, 4);
    EXPECT_EQ(written->other, 1);
    EXPECT_GE(written->seconds, 1);
    EXPECT_EQ(sketched->keystrokes, 1);
    EXPECT_EQ(sketched->latin, 1);
    EXPECT_GE(sketched->seconds, 1);
}

// A password typed into the keyring's prompt, or gpg's, is kept out of the counts.
TEST_F(ActivityX11Test, TypingIntoAPasswordPromptCountsNothing) {
    const std::string writer = client("Writer", "writer.WriterWindow");
    const std::string keyring = client("Unlock Keyring", "gcr-prompter.Gcr-prompter");
    const std::string gpg = client("Passphrase", "pinentry-gtk-2.Pinentry-gtk-2");
    ASSERT_FALSE(writer.empty() || keyring.empty() || gpg.empty());
    workspace = X11Workspace::make(display, DesktopEntries({home}, ""));
    keyboard = std::make_unique<X11KeyboardWatch>(session->display());
    tracker = std::make_unique<ActivityTracker>(
        loop, ActivityHosts{loop, *keyboard, presence, sleep, workspace, home / "data", static_cast<std::int32_t>(::getpid())},
        true);
    tracker->start();
    tracker->enableTyping();
    ASSERT_TRUE(tracker->typingActive());
    const auto total = [&] {
        std::int64_t keystrokes = 0;
        for (const AppUsage& usage : tracker->today())
            keystrokes += usage.keystrokes;
        return keystrokes;
    };

    focus(writer, clients[0]->pid());
    keys({"a"});
    ASSERT_TRUE(eventually([&] { pump(); tracker->tick(true); return total() >= 1; }, 10s));
    // Each prompt's presses are read while it has the focus.
    focus(keyring, clients[1]->pid());
    keys({"s", "e", "c", "r", "e", "t", "Return"});
    keyboard->dispatchPending();
    focus(gpg, clients[2]->pid());
    keys({"p", "a", "s", "s"});
    keyboard->dispatchPending();
    // Back in the writer: its press is heard after all of the prompts'.
    focus(writer, clients[0]->pid());
    keys({"z"});
    ASSERT_TRUE(eventually(
        [&] {
            pump();
            loop.advance(1s);
            tracker->tick(true);
            const AppUsage* usage = today("org.example.Writer");
            return usage && usage->keystrokes >= 2;
        },
        10s));
    EXPECT_EQ(today("org.example.Writer")->keystrokes, 2);
    EXPECT_EQ(today("org.example.Writer")->latin, 2);
    EXPECT_EQ(total(), 2);
}

// The layout the person types in can change at any time: the desktop locks another group of
// the keymap, or a new keymap is set. The key that is "a" in one layout is "ф" in the other.
TEST_F(ActivityX11Test, ALayoutChosenAfterStartCountsAsItsOwnLetters) {
    ::Display* x = XOpenDisplay(session->display().c_str());
    ASSERT_NE(x, nullptr);
    const std::unique_ptr<::Display, int (*)(::Display*)> closer(x, XCloseDisplay);
    const auto lockGroup = [&](unsigned group) {
        return [&x, group] {
            XkbLockGroup(x, XkbUseCoreKbd, group);
            XSync(x, False);
            return true;
        };
    };
    const auto layout = [&](const char* name) {
        return [this, name] { return session->run({"setxkbmap", "-display", session->display(), "-layout", name}) == 0; };
    };
    struct Case {
        const char* what;
        const char* atStart;
        std::function<bool()> toCyrillic;
        std::function<bool()> toLatin;
    };
    const std::vector<Case> cases{
        {"the desktop locks the second group", "us,ru", lockGroup(1), lockGroup(0)},
        {"a new keymap is set", "us", layout("ru"), layout("us")},
    };
    const std::string writer = client("Writer", "writer.WriterWindow");
    ASSERT_FALSE(writer.empty());
    workspace = X11Workspace::make(display, DesktopEntries({home}, ""));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(layout(c.atStart)());
        const KeyCode letter = XKeysymToKeycode(x, XK_a);
        ASSERT_NE(letter, 0);
        tracker.reset();
        keyboard = std::make_unique<X11KeyboardWatch>(session->display());
        tracker = std::make_unique<ActivityTracker>(
            loop, ActivityHosts{loop, *keyboard, presence, sleep, workspace, {}, static_cast<std::int32_t>(::getpid())},
            false);
        tracker->start();
        tracker->enableTyping();
        ASSERT_TRUE(tracker->typingActive());
        focus(writer, clients[0]->pid());
        // Presses, each waited for, of the one key: counted as (latin, other).
        const auto press = [&](std::int64_t keystrokes) {
            XTestFakeKeyEvent(x, letter, True, 0);
            XTestFakeKeyEvent(x, letter, False, 0);
            XSync(x, False);
            EXPECT_TRUE(eventually(
                [&] {
                    pump();
                    loop.advance(1s);
                    tracker->tick(true);
                    const AppUsage* usage = today("org.example.Writer");
                    return usage && usage->keystrokes >= keystrokes;
                },
                10s));
            const AppUsage* usage = today("org.example.Writer");
            return usage ? std::pair{usage->latin, usage->other} : std::pair<std::int64_t, std::int64_t>{-1, -1};
        };
        EXPECT_EQ(press(1), (std::pair<std::int64_t, std::int64_t>{1, 0}));
        ASSERT_TRUE(c.toCyrillic());
        EXPECT_EQ(press(2), (std::pair<std::int64_t, std::int64_t>{1, 1}));
        ASSERT_TRUE(c.toLatin());
        EXPECT_EQ(press(3), (std::pair<std::int64_t, std::int64_t>{2, 1}));
    }
}

TEST(ActivityX11NoDisplayTest, TypingFailsAndTimeIsStillCounted) {
    ManualRunLoop loop;
    X11KeyboardWatch keyboard(":none-such");
    MemorySessionPresence presence;
    MemorySleepWatch sleep;
    auto workspace = std::make_shared<ostrel::MemoryWorkspace>();
    workspace->setApplications({{7, std::string("Writer"), std::string("org.example.Writer"), true, false, true}});
    ActivityTracker tracker(loop, ActivityHosts{loop, keyboard, presence, sleep, workspace, {}, 1}, false);
    tracker.start();
    tracker.enableTyping();
    EXPECT_FALSE(tracker.typingActive());
    EXPECT_TRUE(tracker.typingFailed());
    loop.advance(1s);
    tracker.tick(true);
    ASSERT_EQ(tracker.today().size(), 1u);
    EXPECT_DOUBLE_EQ(tracker.today().front().seconds, 1);
}

} // namespace
