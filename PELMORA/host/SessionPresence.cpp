// SPDX-License-Identifier: MIT
#include "host/SessionPresence.h"

#include "host/SessionLockSignals.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <thread>
#include <unistd.h>

namespace pelmora {

namespace {

constexpr int kTimeout = 500; // ms: a bus that does not answer reads as "unknown"
const QString kLogin = QStringLiteral("org.freedesktop.login1");

std::optional<QVariant> property(const QString& path, const QString& interface, const QString& name) {
    if (!QCoreApplication::instance())
        return std::nullopt;
    auto call = QDBusMessage::createMethodCall(kLogin, path, "org.freedesktop.DBus.Properties", "Get");
    call << interface << name;
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, kTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first().value<QDBusVariant>().variant();
}

std::optional<QString> sessionPath() {
    if (!QCoreApplication::instance())
        return std::nullopt;
    const auto ask = [](const QString& method, const QVariant& argument) -> std::optional<QString> {
        auto call = QDBusMessage::createMethodCall(kLogin, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                   method);
        call << argument;
        const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, kTimeout);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        return reply.arguments().first().value<QDBusObjectPath>().path();
    };
    if (auto path = ask("GetSessionByPID", QVariant::fromValue(static_cast<quint32>(getpid()))))
        return path;
    if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id)
        return ask("GetSession", QString::fromUtf8(id));
    return std::nullopt;
}

// Without logind's answer, the desktop's screen saver tells whether it covers the screen.
std::optional<bool> screenSaverActive() {
    if (!QCoreApplication::instance())
        return std::nullopt;
    auto call = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                               "org.freedesktop.ScreenSaver", "GetActive");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
        reply.arguments().first().metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return reply.arguments().first().toBool();
}

} // namespace

// Reads the lock off the caller's thread. The session's path is looked up once and kept while
// its lock can be read, so a reading costs one call.
struct LinuxSessionPresence::LockReader {
    static constexpr auto kInterval = std::chrono::seconds(1);
    enum : int { unknown, open, shut };

    std::atomic<int> state{unknown};
    bool poked = false; // under mutex
    std::once_flag started;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::jthread thread;

    void start() {
        std::call_once(started, [this] { thread = std::jthread([this](std::stop_token stop) { run(stop); }); });
    }

    void poke() {
        {
            std::lock_guard lock(mutex);
            poked = true;
        }
        wake.notify_all();
    }

    void run(std::stop_token stop) {
        std::optional<QString> session;
        while (!stop.stop_requested()) {
            std::optional<bool> value;
            if (!session)
                session = sessionPath();
            if (session) {
                const auto hint = property(*session, "org.freedesktop.login1.Session", "LockedHint");
                if (hint && hint->metaType() == QMetaType::fromType<bool>())
                    value = hint->toBool();
                else
                    session.reset(); // the session may be gone; look again next time
            }
            if (!value)
                value = screenSaverActive();
            state = !value ? unknown : *value ? shut : open;
            std::unique_lock lock(mutex);
            wake.wait_for(lock, stop, kInterval, [this] { return poked; });
            poked = false;
        }
    }
};

struct LinuxSessionPresence::Display {
    ::Display* display = nullptr;
    bool saver = false; // the screen-saver extension answers
    bool dpms = false;  // the display power extension answers
};

LinuxSessionPresence::LinuxSessionPresence() : m_lock(std::make_unique<LockReader>()) {}

LinuxSessionPresence::~LinuxSessionPresence() {
    // Nothing heard may reach the reader once it goes; its thread ends (after any call in
    // flight) before the display goes.
    m_lockSignals.reset();
    m_lock.reset();
    if (m_display) {
        if (m_display->display)
            XCloseDisplay(m_display->display);
        delete m_display;
    }
}

std::optional<bool> LinuxSessionPresence::locked() const {
    if (!QCoreApplication::instance())
        return std::nullopt;
    m_lock->start();
    switch (m_lock->state.load()) {
    case LockReader::open:
        return false;
    case LockReader::shut:
        return true;
    default:
        return std::nullopt;
    }
}

void LinuxSessionPresence::watchLock(std::function<void()> changed) {
    // A signal makes the reader look again at once, so locked() has the new answer well before
    // a listener acting on the signal asks for it.
    auto heard = [lock = m_lock.get(), changed = std::move(changed)] {
        lock->poke();
        if (changed)
            changed();
    };
    if (m_lockSignals)
        m_lockSignals->setChanged(std::move(heard));
    else if (QCoreApplication::instance())
        m_lockSignals = std::make_unique<SessionLockSignals>(sessionPath(), std::move(heard));
}

std::optional<bool> LinuxSessionPresence::lidClosed() const {
    const auto value = property("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "LidClosed");
    if (!value || value->metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return value->toBool();
}

LinuxSessionPresence::Display* LinuxSessionPresence::display() const {
    if (!m_displayTried) {
        m_displayTried = true;
        m_display = new Display;
        if (const char* name = std::getenv("DISPLAY"); name && *name) {
            m_display->display = XOpenDisplay(name);
            int event = 0;
            int error = 0;
            m_display->saver = m_display->display && XScreenSaverQueryExtension(m_display->display, &event, &error);
            m_display->dpms = m_display->display && DPMSQueryExtension(m_display->display, &event, &error) &&
                              DPMSCapable(m_display->display);
        }
    }
    return m_display && m_display->display ? m_display : nullptr;
}

std::optional<bool> LinuxSessionPresence::displayAsleep() const {
    Display* shown = display();
    if (!shown || !shown->dpms)
        return std::nullopt;
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    if (!DPMSInfo(shown->display, &level, &enabled))
        return std::nullopt;
    // With power management off the display never sleeps, whatever level it last had.
    return enabled && level != DPMSModeOn;
}

std::optional<double> LinuxSessionPresence::idleSeconds() const {
    Display* shown = display();
    if (!shown || !shown->saver)
        return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return std::nullopt;
    std::optional<double> idle;
    if (XScreenSaverQueryInfo(shown->display, DefaultRootWindow(shown->display), info))
        idle = static_cast<double>(info->idle) / 1000.0;
    XFree(info);
    return idle;
}

namespace {

// A window may go between the read of the active window and the read of its process; the
// error that brings must not end the program.
int ignoreErrors(::Display*, XErrorEvent*) { return 0; }

std::optional<unsigned long> oneValue(::Display* display, ::Window window, const char* name, Atom type) {
    const Atom property = XInternAtom(display, name, True);
    if (property == None)
        return std::nullopt;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data && actual == type && format == 32 && count == 1)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return value;
}

} // namespace

std::optional<std::int32_t> LinuxSessionPresence::frontPid() const {
    Display* shown = display();
    if (!shown)
        return std::nullopt;
    ::Display* x = shown->display;
    const auto previous = XSetErrorHandler(ignoreErrors);
    std::optional<std::int32_t> pid;
    const auto active = oneValue(x, DefaultRootWindow(x), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active && *active != None)
        if (const auto value = oneValue(x, static_cast<::Window>(*active), "_NET_WM_PID", XA_CARDINAL);
            value && *value > 0 && *value <= 0x7fffffff)
            pid = static_cast<std::int32_t>(*value);
    XSync(x, False);
    XSetErrorHandler(previous);
    return pid;
}

} // namespace pelmora
