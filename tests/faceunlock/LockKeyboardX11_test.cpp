// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "faceunlock/LockScreen.h"

#include "host/X11KeyMap.h"
#include "host/X11LockKeyboard.h"

#include "../platform/X11Session.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

using namespace pelmora;
using pelmora::test::X11Session;

namespace {

// The screen locker's stand-in, a process of its own as a real locker is: maps a window, gives it
// the focus, holds the keyboard and writes down every key it receives, as its key symbol
// ("ctrl+" in front while Ctrl is down), until Return. `Window::none`: it holds the keyboard from
// the root window and maps nothing, as a program that only grabs.
class GrabbingClient {
public:
    enum class Window { own, none };
    explicit GrabbingClient(const std::string& display, Window window = Window::own) {
        int channel[2];
        if (::pipe2(channel, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(channel[0]);
            run(display, window, channel[1]);
            ::_exit(0);
        }
        ::close(channel[1]);
        m_read = channel[0];
        // The first line says whether the keyboard is held.
        m_grabbed = line(std::chrono::seconds(10)) == "grabbed";
    }
    ~GrabbingClient() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_read >= 0)
            ::close(m_read);
    }
    bool grabbed() const { return m_grabbed; }
    pid_t pid() const { return m_pid; }
    // What arrived, once Return came or the wait ran out.
    std::vector<std::string> keys() {
        std::vector<std::string> keys;
        for (std::string key = line(std::chrono::seconds(10)); !key.empty(); key = line(std::chrono::seconds(10)))
            keys.push_back(key);
        return keys;
    }

private:
    // One line from the stand-in; empty at its end or when the wait runs out.
    std::string line(std::chrono::seconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (true) {
            if (const auto end = m_buffer.find('\n'); end != std::string::npos) {
                std::string text = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return text;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (m_read < 0 || left.count() <= 0)
                return {};
            pollfd fd{m_read, POLLIN, 0};
            if (::poll(&fd, 1, int(left.count())) <= 0)
                return {};
            char chunk[256];
            const ssize_t got = ::read(m_read, chunk, sizeof chunk);
            if (got <= 0)
                return {};
            m_buffer.append(chunk, std::size_t(got));
        }
    }

    static void say(int out, const std::string& text) {
        const std::string line = text + "\n";
        (void)!::write(out, line.data(), line.size());
    }

    // In the child.
    static void run(const std::string& name, Window window, int out) {
        Display* display = XOpenDisplay(name.c_str());
        if (!display) {
            say(out, "no display");
            return;
        }
        const ::Window root = DefaultRootWindow(display);
        ::Window target = root;
        if (window == Window::own) {
            target = XCreateSimpleWindow(display, root, 0, 0, 200, 100, 0, 0, 0);
            XSetWindowAttributes attributes{};
            attributes.override_redirect = True;
            XChangeWindowAttributes(display, target, CWOverrideRedirect, &attributes);
            XSelectInput(display, target, StructureNotifyMask | KeyPressMask);
            XMapRaised(display, target);
            for (XEvent event;;) {
                XNextEvent(display, &event);
                if (event.type == MapNotify)
                    break;
            }
            XSetInputFocus(display, target, RevertToParent, CurrentTime);
        }
        const bool grabbed =
            XGrabKeyboard(display, target, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        XSync(display, False);
        say(out, grabbed ? "grabbed" : "refused");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until) {
            if (!XPending(display)) {
                pollfd fd{ConnectionNumber(display), POLLIN, 0};
                ::poll(&fd, 1, 20);
                continue;
            }
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != KeyPress)
                continue;
            // Asked of the server at each key: what the keymap holds now, no copy of it kept.
            int perCode = 0;
            KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(event.xkey.keycode), 1, &perCode);
            KeySym sym = NoSymbol;
            if (syms && perCode > 0) {
                const bool shifted = (event.xkey.state & ShiftMask) && perCode > 1 && syms[1] != NoSymbol;
                sym = syms[shifted ? 1 : 0];
            }
            if (syms)
                XFree(syms);
            if (sym == XK_Shift_L || sym == XK_Control_L)
                continue;
            const char* symbol = XKeysymToString(sym);
            say(out, std::string((event.xkey.state & ControlMask) ? "ctrl+" : "") +
                         (symbol ? symbol : std::to_string(sym)));
            if (sym == XK_Return)
                break;
        }
        XCloseDisplay(display);
    }

    pid_t m_pid = -1;
    int m_read = -1;
    bool m_grabbed = false;
    std::string m_buffer;
};

// A program of the same user that takes the desktop screen saver's name on the session bus and
// says the screen is locked (python3-dbus, as python3-dbusmock brings it).
class ScreenSaverImpostor {
public:
    ScreenSaverImpostor() {
        static const char* script = R"(
import dbus, dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib
DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.ScreenSaver", bus)
class Saver(dbus.service.Object):
    @dbus.service.method("org.freedesktop.ScreenSaver", out_signature="b")
    def GetActive(self):
        return True
saver = Saver(bus, "/org/freedesktop/ScreenSaver")
print("ready", flush=True)
GLib.MainLoop().run()
)";
        int channel[2];
        if (::pipe2(channel, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(channel[1], 1);
            ::execl("/usr/bin/python3", "python3", "-c", script, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(channel[1]);
        // Kept open while the stand-in lives: Python writes the line's end apart, and a closed
        // pipe by then ends the stand-in with a broken pipe.
        m_read = channel[0];
        pollfd fd{m_read, POLLIN, 0};
        char word[8] = {};
        m_ready = ::poll(&fd, 1, 10000) > 0 && ::read(m_read, word, 5) == 5 && std::string(word) == "ready";
    }
    ~ScreenSaverImpostor() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_read >= 0)
            ::close(m_read);
    }
    bool ready() const { return m_ready; }

private:
    pid_t m_pid = -1;
    int m_read = -1;
    bool m_ready = false;
};

void ensureApplication() {
    static int argc = 1;
    static char name[] = "lock_keyboard_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

class LockKeyboardX11 : public testing::Test {
protected:
    static void SetUpTestSuite() {
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("XDG_SESSION_TYPE");
        s_session = X11Session::start().release();
        ASSERT_TRUE(s_session);
        setenv("DISPLAY", s_session->display().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete s_session;
        s_session = nullptr;
    }
    static X11Session* s_session;
    std::shared_ptr<MemorySessionPresence> presence = [] {
        auto made = std::make_shared<MemorySessionPresence>();
        made->lockedValue = true;
        return made;
    }();
};

X11Session* LockKeyboardX11::s_session = nullptr;

std::string symbolName(char32_t c) {
    const char* name = XKeysymToString(X11KeyMap::characterKeysym(c));
    return name ? name : "";
}

TEST_F(LockKeyboardX11, TheLockerReceivesThePasswordOnceAndThenReturn) {
    GrabbingClient locker(s_session->display());
    ASSERT_TRUE(locker.grabbed());
    auto keyboard = std::make_shared<X11LockKeyboard>();
    EXPECT_EQ(keyboard->holder(), LockKeyboard::Holder::other);
    LockScreen screen(presence, keyboard);
    EXPECT_TRUE(screen.passwordFieldIsUp());
    // Capitals, digits, a blank, punctuation and characters the US keymap lacks.
    EXPECT_TRUE(screen.type("Pa5 w\xC3\xB6rd!\xF0\x9F\x98\x80"));
    const std::vector<std::string> expected{
        "ctrl+a", "BackSpace", "P", "a", "5", "space", "w", symbolName(U'\u00f6'), "r", "d",
        "exclam", symbolName(U'\U0001F600'), "Return"};
    EXPECT_EQ(locker.keys(), expected);
    // The keys lent to the two characters go back once the typing has settled.
    // (Each look through a connection of its own: a connection keeps the keymap it read.)
    const auto mapped = [](char32_t c) {
        Display* d = XOpenDisplay(s_session->display().c_str());
        const bool found = d && XKeysymToKeycode(d, X11KeyMap::characterKeysym(c)) != 0;
        if (d)
            XCloseDisplay(d);
        return found;
    };
    EXPECT_TRUE(mapped(U'\u00f6'));
    screen.settle();
    EXPECT_FALSE(mapped(U'\u00f6'));
    EXPECT_FALSE(mapped(U'\U0001F600'));
}

TEST_F(LockKeyboardX11, NothingIsTypedWhenNoClientHoldsTheKeyboard) {
    auto keyboard = std::make_shared<X11LockKeyboard>();
    EXPECT_EQ(keyboard->holder(), LockKeyboard::Holder::none);
    LockScreen screen(presence, keyboard);
    EXPECT_FALSE(screen.passwordFieldIsUp());
    EXPECT_FALSE(screen.type("secret"));
    // The probe let go of the keyboard: a locker can still take it.
    GrabbingClient locker(s_session->display());
    EXPECT_TRUE(locker.grabbed());
}

TEST_F(LockKeyboardX11, TheLockEndingBetweenChunksStopsTheTyping) {
    GrabbingClient locker(s_session->display());
    ASSERT_TRUE(locker.grabbed());
    struct Counting final : LockKeyboard {
        X11LockKeyboard real;
        std::function<void()> after;
        Holder holder() override { return real.holder(); }
        std::optional<std::int32_t> focusProcess() override { return real.focusProcess(); }
        void wake() override { real.wake(); }
        bool clearField() override { return real.clearField(); }
        bool typeText(std::u16string_view text) override {
            const bool sent = real.typeText(text);
            after();
            return sent;
        }
        bool pressReturn() override { return real.pressReturn(); }
    };
    auto keyboard = std::make_shared<Counting>();
    keyboard->after = [this] { presence->lockedValue = false; };
    LockScreen screen(presence, keyboard);
    EXPECT_FALSE(screen.type(std::string(25, 'q')));
    const auto keys = locker.keys(); // no Return: the reader waits out its time
    ASSERT_EQ(keys.size(), 22u);
    EXPECT_EQ(keys.back(), "q");
}

TEST_F(LockKeyboardX11, WithoutADisplayOrOnWaylandTheHolderIsUnknown) {
    X11LockKeyboard nowhere(":4077");
    EXPECT_EQ(nowhere.holder(), LockKeyboard::Holder::unknown);
    EXPECT_FALSE(nowhere.typeText(u"x"));
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    {
        GrabbingClient locker(s_session->display());
        auto keyboard = std::make_shared<X11LockKeyboard>();
        EXPECT_EQ(keyboard->holder(), LockKeyboard::Holder::unknown);
        EXPECT_FALSE(LockScreen(presence, keyboard).type("secret"));
    }
    unsetenv("WAYLAND_DISPLAY");
}

// The session's lock from logind (python3-dbusmock's template on a private system bus): the
// password goes to the locker while logind says locked, and nothing once it says unlocked.
TEST_F(LockKeyboardX11, TypesOnlyWhileLogindSaysLocked) {
    if (!std::getenv("PELMORA_TEST_LOGIND"))
        GTEST_SKIP() << "no logind stand-in (python3-dbusmock)";
    ensureApplication();
    const auto call = [](const QString& path, const QString& interface, const QString& method,
                         const QVariantList& arguments) {
        auto message = QDBusMessage::createMethodCall("org.freedesktop.login1", path, interface, method);
        message.setArguments(arguments);
        const auto reply = QDBusConnection::systemBus().call(message, QDBus::Block, 5000);
        return reply.type() != QDBusMessage::ErrorMessage;
    };
    setenv("XDG_SESSION_ID", "f4", 1);
    ASSERT_TRUE(call("/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "AddSession",
                     {QString("f4"), QString("seat0"), QVariant::fromValue(quint32(1000)),
                      QString("ann"), true}));
    ASSERT_TRUE(call("/org/freedesktop/login1/session/f4", "org.freedesktop.login1.Session",
                     "SetLockedHint", {true}));
    auto logind = std::make_shared<LinuxSessionPresence>();
    ASSERT_TRUE(pelmora::test::eventually(
        [&] { return logind->locked() == std::optional<bool>(true); }));
    auto keyboard = std::make_shared<X11LockKeyboard>();
    LockScreen screen(logind, keyboard);
    {
        GrabbingClient locker(s_session->display());
        ASSERT_TRUE(locker.grabbed());
        EXPECT_EQ(keyboard->focusProcess(), std::optional<std::int32_t>(locker.pid()));
        EXPECT_TRUE(screen.type("ok"));
        EXPECT_EQ(locker.keys(),
                  (std::vector<std::string>{"ctrl+a", "BackSpace", "o", "k", "Return"}));
    }
    {
        // Locked, but the keyboard held by a program with no window of its own in front: the
        // grab is not the locker's, and nothing is typed.
        GrabbingClient grabber(s_session->display(), GrabbingClient::Window::none);
        ASSERT_TRUE(grabber.grabbed());
        EXPECT_EQ(keyboard->focusProcess(), std::nullopt);
        EXPECT_FALSE(screen.passwordFieldIsUp());
        EXPECT_FALSE(screen.type("secret"));
        EXPECT_TRUE(grabber.keys().empty());
    }
    ASSERT_TRUE(call("/org/freedesktop/login1/session/f4", "org.freedesktop.login1.Session",
                     "SetLockedHint", {false}));
    ASSERT_TRUE(pelmora::test::eventually(
        [&] { return logind->locked() == std::optional<bool>(false); }));
    GrabbingClient locker(s_session->display());
    ASSERT_TRUE(locker.grabbed());
    EXPECT_FALSE(screen.passwordFieldIsUp());
    EXPECT_FALSE(screen.type("secret"));
    EXPECT_TRUE(locker.keys().empty());
}

// The attack: a program of the same user owns the screen saver's name (saying "locked") and
// holds the keyboard with a window of its own in front. logind says nothing of a lock, so the
// password is never typed, although the session bus and the keyboard both look like a lock.
TEST_F(LockKeyboardX11, AnImpostorOfTheScreenSaverAndTheKeyboardIsTypedNothing) {
    if (!std::getenv("PELMORA_TEST_LOGIND"))
        GTEST_SKIP() << "no private session bus with a logind stand-in (python3-dbusmock)";
    ensureApplication();
    unsetenv("XDG_SESSION_ID"); // logind knows no session of this process
    ScreenSaverImpostor saver;
    ASSERT_TRUE(saver.ready());
    auto presence = std::make_shared<LinuxSessionPresence>();
    // A loaded machine may keep a first answer of the bus waiting; the reader asks again.
    ASSERT_TRUE(pelmora::test::eventually(
        [&] { return presence->locked() == std::optional<bool>(true); }, std::chrono::seconds(15)));
    EXPECT_EQ(presence->lockedBySystem(), std::nullopt);
    GrabbingClient impostor(s_session->display());
    ASSERT_TRUE(impostor.grabbed());
    auto keyboard = std::make_shared<X11LockKeyboard>();
    EXPECT_EQ(keyboard->holder(), LockKeyboard::Holder::other);
    EXPECT_EQ(keyboard->focusProcess(), std::optional<std::int32_t>(impostor.pid()));
    LockScreen screen(presence, keyboard);
    EXPECT_FALSE(screen.passwordFieldIsUp());
    EXPECT_FALSE(screen.type("secret"));
    EXPECT_TRUE(impostor.keys().empty());
}

} // namespace
