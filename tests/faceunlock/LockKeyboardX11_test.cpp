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

#include <poll.h>

#include <cstdlib>
#include <thread>

using namespace pelmora;
using pelmora::test::X11Session;

namespace {

// The screen locker's stand-in: holds the keyboard and writes down every key it receives, as
// its key symbol ("ctrl+" in front while Ctrl is down), until Return.
class GrabbingClient {
public:
    explicit GrabbingClient(const std::string& display) {
        m_display = XOpenDisplay(display.c_str());
        if (!m_display)
            return;
        Window root = DefaultRootWindow(m_display);
        m_grabbed = XGrabKeyboard(m_display, root, False, GrabModeAsync, GrabModeAsync,
                                  CurrentTime) == GrabSuccess;
        XSync(m_display, False);
        m_reader = std::thread([this] { read(); });
    }
    ~GrabbingClient() {
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool grabbed() const { return m_grabbed; }
    // What arrived, once Return came or the wait ran out.
    std::vector<std::string> keys() {
        if (m_reader.joinable())
            m_reader.join();
        return m_keys;
    }

private:
    void read() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!m_stop && std::chrono::steady_clock::now() < until) {
            if (!XPending(m_display)) {
                pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
                ::poll(&fd, 1, 20);
                continue;
            }
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != KeyPress)
                continue;
            // Asked of the server at each key: what the keymap holds now, no copy of it kept.
            int perCode = 0;
            KeySym* syms = XGetKeyboardMapping(m_display, static_cast<KeyCode>(event.xkey.keycode),
                                               1, &perCode);
            KeySym sym = NoSymbol;
            if (syms && perCode > 0) {
                const bool shifted = (event.xkey.state & ShiftMask) && perCode > 1 &&
                                     syms[1] != NoSymbol;
                sym = syms[shifted ? 1 : 0];
            }
            if (syms)
                XFree(syms);
            if (sym == XK_Shift_L || sym == XK_Control_L)
                continue;
            const char* name = XKeysymToString(sym);
            m_keys.push_back(std::string((event.xkey.state & ControlMask) ? "ctrl+" : "") +
                             (name ? name : std::to_string(sym)));
            if (sym == XK_Return)
                return;
        }
    }

    Display* m_display = nullptr;
    bool m_grabbed = false;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
    std::vector<std::string> m_keys;
};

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
    static int argc = 1;
    static char name[] = "lock_keyboard_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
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
        EXPECT_TRUE(screen.type("ok"));
        EXPECT_EQ(locker.keys(),
                  (std::vector<std::string>{"ctrl+a", "BackSpace", "o", "k", "Return"}));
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

} // namespace
