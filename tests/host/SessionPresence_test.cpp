// SPDX-License-Identifier: MIT
// Whether the person is at the machine, read from a logind stand-in (python3-dbusmock's template
// on a private bus given as the system bus) and from a private X server with a window manager.
#include "host/SessionPresence.h"

#include "../platform/X11Session.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

#include <X11/Xlib.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "presence_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return instance ? *instance : *QCoreApplication::instance();
}

bool mockCall(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments) {
    auto call = QDBusMessage::createMethodCall("org.freedesktop.login1", path, interface, method);
    call.setArguments(arguments);
    const auto reply = QDBusConnection::systemBus().call(call, QDBus::Block, 5000);
    EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    return reply.type() != QDBusMessage::ErrorMessage;
}

} // namespace

TEST(LinuxSessionPresence, LockAndLidFromLogind) {
    if (!std::getenv("PELMORA_TEST_LOGIND"))
        GTEST_SKIP() << "no logind stand-in (python3-dbusmock)";
    app();
    setenv("XDG_SESSION_ID", "c1", 1);
    LinuxSessionPresence presence;
    // No such session yet, no lid property: nothing can be said.
    EXPECT_FALSE(presence.locked());
    EXPECT_FALSE(presence.lidClosed());

    ASSERT_TRUE(mockCall("/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "AddSession",
                         {QString("c1"), QString("seat0"), QVariant::fromValue(quint32(1000)), QString("ann"), true}));
    // The lock is read in the background: each change shows within a reading or two.
    EXPECT_TRUE(eventually([&] { return presence.locked() == std::optional<bool>(false); }));
    ASSERT_TRUE(mockCall("/org/freedesktop/login1/session/c1", "org.freedesktop.login1.Session", "SetLockedHint", {true}));
    EXPECT_TRUE(eventually([&] { return presence.locked() == std::optional<bool>(true); }));

    ASSERT_TRUE(mockCall("/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "AddProperty",
                         {QString("org.freedesktop.login1.Manager"), QString("LidClosed"),
                          QVariant::fromValue(QDBusVariant(true))}));
    EXPECT_EQ(presence.lidClosed(), std::optional<bool>(true));
    // Locked counts as away however recent the last input.
    EXPECT_TRUE(presence.away(3600));
}

// The tracker asks every second on the main thread: logind not answering must not hold it up.
TEST(LinuxSessionPresence, TheLockIsAnsweredAtOnceWhileLogindHangs) {
    if (!std::getenv("PELMORA_TEST_LOGIND"))
        GTEST_SKIP() << "no logind stand-in (python3-dbusmock)";
    app();
    setenv("XDG_SESSION_ID", "c2", 1);
    ASSERT_TRUE(mockCall("/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "AddSession",
                         {QString("c2"), QString("seat0"), QVariant::fromValue(quint32(1000)), QString("bo"), true}));
    ASSERT_TRUE(mockCall("/org/freedesktop/login1/session/c2", "org.freedesktop.login1.Session", "SetLockedHint", {true}));
    LinuxSessionPresence presence;
    ASSERT_TRUE(eventually([&] { return presence.locked() == std::optional<bool>(true); }));

    const QDBusReply<uint> owner = QDBusConnection::systemBus().interface()->servicePid("org.freedesktop.login1");
    ASSERT_TRUE(owner.isValid());
    const pid_t logind = static_cast<pid_t>(owner.value());
    ASSERT_EQ(kill(logind, SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { kill(pid, SIGCONT); }
    } resume{logind};

    // The screen saver's signal wakes the reader, which asks logind again and is caught in a call
    // that times out; the lock is asked for all the while, until the reader has given up on
    // logind and the lock reads as unknown.
    ASSERT_TRUE(QDBusConnection::sessionBus().send(QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
        QStringLiteral("ActiveChanged")) << false));
    auto slowest = std::chrono::steady_clock::duration::zero();
    std::optional<bool> value = true;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         value && std::chrono::steady_clock::now() < until;) {
        const auto before = std::chrono::steady_clock::now();
        value = presence.locked();
        slowest = std::max(slowest, std::chrono::steady_clock::now() - before);
        EXPECT_NE(value, std::optional<bool>(false));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(value, std::nullopt) << "the reader never gave up on logind";
    EXPECT_LT(slowest, std::chrono::milliseconds(50));

    kill(logind, SIGCONT);
    ASSERT_TRUE(mockCall("/org/freedesktop/login1/session/c2", "org.freedesktop.login1.Session", "SetLockedHint", {false}));
    EXPECT_TRUE(eventually([&] { return presence.locked() == std::optional<bool>(false); }));
}

TEST(LinuxSessionPresence, LocksAndUnlocksOfTheSessionAreAnnounced) {
    if (!std::getenv("PELMORA_TEST_LOGIND"))
        GTEST_SKIP() << "no logind stand-in (python3-dbusmock)";
    app();
    setenv("XDG_SESSION_ID", "c2", 1);
    for (const char* id : {"c2", "c3"})
        ASSERT_TRUE(mockCall("/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "AddSession",
                             {QString(id), QString("seat0"), QVariant::fromValue(quint32(1000)), QString("ann"), true}));
    LinuxSessionPresence presence;
    int heard = 0;
    presence.watchLock([&] { ++heard; });
    const auto pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); };
    const QString ours = "/org/freedesktop/login1/session/c2";
    const QString session = "org.freedesktop.login1.Session";
    struct Step {
        const char* what;
        QString path;
        QString method;
        QVariantList arguments;
        int heard;
    };
    // A step of another session is heard by nobody; the step after it shows that it came through.
    const Step steps[] = {
        {"the hint set", ours, "SetLockedHint", {true}, 1},
        {"unlock asked", ours, "Unlock", {}, 2},
        {"another session's hint", "/org/freedesktop/login1/session/c3", "SetLockedHint", {true}, 2},
        {"lock asked", ours, "Lock", {}, 3},
        {"the hint cleared", ours, "SetLockedHint", {false}, 4},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(mockCall(step.path, session, step.method, step.arguments)) << step.what;
        if (step.path == ours) {
            EXPECT_TRUE(eventually([&] { return heard == step.heard; }, std::chrono::seconds(5), pump)) << step.what;
        }
        EXPECT_EQ(heard, step.heard) << step.what;
    }
    EXPECT_TRUE(eventually([&] { return presence.locked() == std::optional<bool>(false); }, std::chrono::seconds(5), pump));
    // A new callback takes the place of the first.
    int later = 0;
    presence.watchLock([&] { ++later; });
    ASSERT_TRUE(mockCall(ours, session, "Lock", {}));
    EXPECT_TRUE(eventually([&] { return later == 1; }, std::chrono::seconds(5), pump));
    EXPECT_EQ(heard, 4);
}

TEST(LinuxSessionPresence, IdleTimeAndTheWindowInFront) {
    auto session = X11Session::start();
    if (!session)
        GTEST_SKIP() << "no Xvfb";
    setenv("DISPLAY", session->display().c_str(), 1);
    LinuxSessionPresence presence;
    auto client = TestProcess::start({PELMORA_X11_TEST_CLIENT, "Front"}, session->env());
    ASSERT_TRUE(client);
    const auto ready = client->readLine(std::chrono::seconds(10));
    ASSERT_TRUE(ready && ready->rfind("ready", 0) == 0);
    EXPECT_TRUE(eventually([&] { return presence.frontPid() == std::optional<std::int32_t>(client->pid()); }));

    ASSERT_EQ(session->run({"xdotool", "mousemove", "10", "10"}), 0);
    const auto idle = presence.idleSeconds();
    ASSERT_TRUE(idle);
    EXPECT_GE(*idle, 0);
    EXPECT_LT(*idle, 60);

    // This server has no display power management: the display's sleep is unknown, not "awake".
    EXPECT_FALSE(presence.displayAsleep());

    // The server's own screen saver, blanking and back, as a locker would turn it on.
    ::Display* x = XOpenDisplay(session->display().c_str());
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(presence.screenSaverOn(), std::optional<bool>(false));
    XForceScreenSaver(x, ScreenSaverActive);
    XSync(x, False);
    EXPECT_TRUE(eventually([&] { return presence.screenSaverOn() == std::optional<bool>(true); }));
    XForceScreenSaver(x, ScreenSaverReset);
    XSync(x, False);
    EXPECT_TRUE(eventually([&] { return presence.screenSaverOn() == std::optional<bool>(false); }));
    XCloseDisplay(x);

    // The window gone: nothing in front, and no error ends the program.
    client->stop();
    EXPECT_TRUE(eventually([&] { return presence.frontPid() != std::optional<std::int32_t>(client->pid()); }));
}
