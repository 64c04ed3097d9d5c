// SPDX-License-Identifier: MIT
#include "host/SessionPresence.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>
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

} // namespace

struct LinuxSessionPresence::Display {
    ::Display* display = nullptr;
};

LinuxSessionPresence::LinuxSessionPresence() = default;

LinuxSessionPresence::~LinuxSessionPresence() {
    if (m_display) {
        if (m_display->display)
            XCloseDisplay(m_display->display);
        delete m_display;
    }
}

std::optional<bool> LinuxSessionPresence::locked() const {
    const auto path = sessionPath();
    if (!path)
        return std::nullopt;
    const auto value = property(*path, "org.freedesktop.login1.Session", "LockedHint");
    if (!value || value->metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return value->toBool();
}

std::optional<bool> LinuxSessionPresence::lidClosed() const {
    const auto value = property("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "LidClosed");
    if (!value || value->metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return value->toBool();
}

std::optional<double> LinuxSessionPresence::idleSeconds() const {
    if (!m_displayTried) {
        m_displayTried = true;
        m_display = new Display;
        if (const char* name = std::getenv("DISPLAY"); name && *name) {
            m_display->display = XOpenDisplay(name);
            int event = 0;
            int error = 0;
            if (m_display->display && !XScreenSaverQueryExtension(m_display->display, &event, &error)) {
                XCloseDisplay(m_display->display);
                m_display->display = nullptr;
            }
        }
    }
    if (!m_display || !m_display->display)
        return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return std::nullopt;
    std::optional<double> idle;
    if (XScreenSaverQueryInfo(m_display->display, DefaultRootWindow(m_display->display), info))
        idle = static_cast<double>(info->idle) / 1000.0;
    XFree(info);
    return idle;
}

} // namespace pelmora
