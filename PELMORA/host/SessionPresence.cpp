// SPDX-License-Identifier: MIT
#include "host/SessionPresence.h"

#include "host/SessionLockSignals.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QThread>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <latch>
#include <map>
#include <mutex>
#include <vector>
#include <unistd.h>

namespace pelmora {

namespace {

constexpr int kTimeout = 500; // ms: a bus that does not answer reads as "unknown"
const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kSaver = QStringLiteral("org.freedesktop.ScreenSaver");

// An answer of the bus, or why there is none: `absent` when no one can answer (no bus, no such
// service) and only the service's arrival could change that; otherwise asking again may help.
struct Answer {
    std::optional<QVariant> value;
    bool absent = false;
};

Answer answerOf(const QDBusConnection& bus, const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        return {reply.arguments().first(), false};
    const QString name = reply.errorName();
    return {std::nullopt, !bus.isConnected() || name == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
                              name == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner") ||
                              name == QStringLiteral("org.freedesktop.DBus.Error.Disconnected")};
}

Answer call(const QDBusConnection& bus, const QDBusMessage& message) {
    if (!bus.isConnected())
        return {std::nullopt, true};
    return answerOf(bus, bus.call(message, QDBus::Block, kTimeout));
}

Answer property(const QDBusConnection& system, const QString& path, const QString& interface, const QString& name) {
    if (!QCoreApplication::instance())
        return {};
    auto message = QDBusMessage::createMethodCall(kLogin, path, "org.freedesktop.DBus.Properties", "Get");
    message << interface << name;
    Answer answer = call(system, message);
    if (answer.value)
        answer.value = answer.value->value<QDBusVariant>().variant();
    return answer;
}

// The session's object path. `absent` also when logind knows no session of this process and no
// session is named: then none will ever be found.
struct SessionLookup {
    std::optional<QString> path;
    bool absent = false;
};

SessionLookup lookUpSession(const QDBusConnection& system) {
    if (!QCoreApplication::instance())
        return {};
    const auto ask = [&system](const QString& method, const QVariant& argument) {
        auto message = QDBusMessage::createMethodCall(kLogin, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                      method);
        message << argument;
        return call(system, message);
    };
    const Answer byProcess = ask("GetSessionByPID", QVariant::fromValue(static_cast<quint32>(getpid())));
    if (byProcess.value)
        return {byProcess.value->value<QDBusObjectPath>().path(), false};
    const char* id = std::getenv("XDG_SESSION_ID");
    if (byProcess.absent || !id || !*id)
        return {std::nullopt, true};
    const Answer named = ask("GetSession", QString::fromUtf8(id));
    if (named.value)
        return {named.value->value<QDBusObjectPath>().path(), false};
    return {std::nullopt, named.absent};
}

// Without logind's answer, the desktop's screen saver tells whether it covers the screen.
Answer screenSaverActive(const QDBusConnection& session) {
    if (!QCoreApplication::instance())
        return {};
    Answer answer = call(session,
                         QDBusMessage::createMethodCall(kSaver, "/org/freedesktop/ScreenSaver", kSaver, "GetActive"));
    if (answer.value && answer.value->metaType() != QMetaType::fromType<bool>())
        answer.value.reset();
    return answer;
}

} // namespace

struct LinuxSessionPresence::Display {
    ::Display* display = nullptr;
    bool saver = false; // the screen-saver extension answers
    bool dpms = false;  // the display power extension answers
};

// The one reader of the lock for the whole program, shared by every LinuxSessionPresence: a
// thread of its own that waits in an event loop and reads the lock when a source announces a
// change (logind's signals for the session, the screen saver's ActiveChanged) or a source
// arrives on the bus. It asks again once a second only while a source is there but gives no
// answer (logind slow or its session not yet known). The session's path is kept while its lock
// can be read, so a reading costs one call. Watchers are called on the main thread once the
// reading that the announcement brought is in.
struct LinuxSessionPresence::Shared {
    enum : int { unknown, open, shut };
    std::atomic<int> state{unknown};
    std::atomic<int> systemState{unknown}; // logind's reading alone
    std::weak_ptr<Shared> self;

    // Main thread: the watchers and the X display.
    std::map<int, std::function<void()>> watchers;
    int lastWatcher = 0;
    Display* display = nullptr;
    bool displayTried = false;

    // The reader's thread and what lives there.
    std::once_flag started;
    QThread thread;
    QObject* home = nullptr;
    QTimer* retry = nullptr;
    static inline const QString kSystemName = QStringLiteral("pelmora-lock-system");
    static inline const QString kSessionName = QStringLiteral("pelmora-lock-session");
    std::latch listening{1};
    QDBusConnection system{QString()};
    QDBusConnection sessionBus{QString()};
    std::optional<QString> session;
    std::unique_ptr<SessionLockSignals> heard;

    static std::shared_ptr<Shared> instance() {
        static std::mutex lock;
        static std::weak_ptr<Shared> kept;
        std::lock_guard hold(lock);
        auto shared = kept.lock();
        if (!shared) {
            shared = std::make_shared<Shared>();
            shared->self = shared;
            kept = shared;
        }
        return shared;
    }

    void start() {
        std::call_once(started, [this] {
            thread.setObjectName(QStringLiteral("pelmora-lock"));
            home = new QObject;
            home->moveToThread(&thread);
            QObject::connect(&thread, &QThread::started, home, [this] { begin(); });
            thread.start();
            // A change announced right after this returns is heard.
            listening.wait();
        });
    }

    // Reader thread.
    void begin() {
        // Connections of the reader's own, made on its thread: what they hear reaches it whether
        // or not the main thread is turning its loop.
        system = QDBusConnection::connectToBus(QDBusConnection::SystemBus, kSystemName);
        sessionBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kSessionName);
        heard = std::make_unique<SessionLockSignals>(system, sessionBus,
                                                     [this](std::optional<QString> path) { heardFrom(path); });
        listening.count_down();
        retry = new QTimer(home);
        retry->setSingleShot(true);
        retry->setInterval(std::chrono::seconds(1));
        QObject::connect(retry, &QTimer::timeout, home, [this] { read(); });
        for (auto [bus, name] : {std::pair{system, kLogin}, {sessionBus, kSaver}})
            if (bus.isConnected()) {
                auto* arrival = new QDBusServiceWatcher(name, bus, QDBusServiceWatcher::WatchForRegistration, home);
                QObject::connect(arrival, &QDBusServiceWatcher::serviceRegistered, home, [this] { changed(); });
            }
        read();
    }

    void read() {
        std::optional<bool> value;
        bool again = false;
        if (!session) {
            const SessionLookup found = lookUpSession(system);
            session = found.path;
            again = !found.path && !found.absent;
        }
        if (session) {
            const Answer hint = property(system, *session, "org.freedesktop.login1.Session", "LockedHint");
            if (hint.value && hint.value->metaType() == QMetaType::fromType<bool>()) {
                value = hint.value->toBool();
            } else {
                session.reset(); // the session may be gone; look again
                again = true;
            }
        }
        systemState = !value ? unknown : *value ? shut : open;
        if (!value) {
            const Answer saver = screenSaverActive(sessionBus);
            if (saver.value)
                value = saver.value->toBool();
            else
                again = again || !saver.absent;
        }
        state = !value ? unknown : *value ? shut : open;
        if (!value && again)
            retry->start();
        else
            retry->stop();
    }

    // A signal of the session at `path` (none: the screen saver's). Another session's is not ours.
    void heardFrom(const std::optional<QString>& path) {
        if (path && session && *path != *session)
            return;
        if (path && !session) {
            read();
            if (session != path)
                return;
            announce();
            return;
        }
        changed();
    }

    // A source said the lock changed: read it, then tell the watchers on the main thread.
    void changed() {
        read();
        announce();
    }

    void announce() {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = self] {
                const auto shared = weak.lock();
                if (!shared)
                    return;
                // A watcher may add or drop watchers.
                std::vector<int> ids;
                for (const auto& [id, watcher] : shared->watchers)
                    ids.push_back(id);
                for (const int id : ids)
                    if (const auto found = shared->watchers.find(id); found != shared->watchers.end() && found->second)
                        std::function<void()>(found->second)();
            },
            Qt::QueuedConnection);
    }

    ~Shared() {
        if (thread.isRunning()) {
            // What lives in the thread goes there, after any call in flight.
            QMetaObject::invokeMethod(
                home,
                [this] {
                    heard.reset();
                    delete home;
                    system = QDBusConnection(QString());
                    sessionBus = QDBusConnection(QString());
                    QDBusConnection::disconnectFromBus(kSystemName);
                    QDBusConnection::disconnectFromBus(kSessionName);
                },
                Qt::BlockingQueuedConnection);
            thread.quit();
            thread.wait();
        }
        if (display) {
            if (display->display)
                XCloseDisplay(display->display);
            delete display;
        }
    }
};

LinuxSessionPresence::LinuxSessionPresence() : m_shared(Shared::instance()) {}

LinuxSessionPresence::~LinuxSessionPresence() {
    if (m_watcher)
        m_shared->watchers.erase(m_watcher);
}

std::optional<bool> LinuxSessionPresence::locked() const {
    if (!QCoreApplication::instance())
        return std::nullopt;
    m_shared->start();
    switch (m_shared->state.load()) {
    case Shared::open:
        return false;
    case Shared::shut:
        return true;
    default:
        return std::nullopt;
    }
}

std::optional<bool> LinuxSessionPresence::lockedBySystem() const {
    if (!QCoreApplication::instance())
        return std::nullopt;
    m_shared->start();
    switch (m_shared->systemState.load()) {
    case Shared::open:
        return false;
    case Shared::shut:
        return true;
    default:
        return std::nullopt;
    }
}

void LinuxSessionPresence::watchLock(std::function<void()> changed) {
    if (!QCoreApplication::instance())
        return;
    if (!m_watcher)
        m_watcher = ++m_shared->lastWatcher;
    m_shared->watchers[m_watcher] = std::move(changed);
    m_shared->start();
}

std::optional<bool> LinuxSessionPresence::lidClosed() const {
    const auto value =
        property(QDBusConnection::systemBus(), "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "LidClosed")
            .value;
    if (!value || value->metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return value->toBool();
}

LinuxSessionPresence::Display* LinuxSessionPresence::display() const {
    Shared& shared = *m_shared;
    if (!shared.displayTried) {
        shared.displayTried = true;
        shared.display = new Display;
        if (const char* name = std::getenv("DISPLAY"); name && *name) {
            Display& opened = *shared.display;
            opened.display = XOpenDisplay(name);
            int event = 0;
            int error = 0;
            opened.saver = opened.display && XScreenSaverQueryExtension(opened.display, &event, &error);
            opened.dpms = opened.display && DPMSQueryExtension(opened.display, &event, &error) &&
                          DPMSCapable(opened.display);
        }
    }
    return shared.display && shared.display->display ? shared.display : nullptr;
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

namespace {

// The screen saver extension's state and idle time of the display; none without the extension.
std::optional<std::pair<int, unsigned long>> saverInfo(::Display* display) {
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return std::nullopt;
    std::optional<std::pair<int, unsigned long>> read;
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info))
        read.emplace(info->state, info->idle);
    XFree(info);
    return read;
}

} // namespace

std::optional<bool> LinuxSessionPresence::screenSaverOn() const {
    Display* shown = display();
    if (!shown || !shown->saver)
        return std::nullopt;
    const auto info = saverInfo(shown->display);
    if (!info)
        return std::nullopt;
    return info->first == ScreenSaverOn;
}

std::optional<double> LinuxSessionPresence::idleSeconds() const {
    Display* shown = display();
    if (!shown || !shown->saver)
        return std::nullopt;
    const auto info = saverInfo(shown->display);
    if (!info)
        return std::nullopt;
    return static_cast<double>(info->second) / 1000.0;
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
