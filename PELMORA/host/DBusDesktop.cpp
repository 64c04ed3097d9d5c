// SPDX-License-Identifier: MIT
// The notification service and logind's inhibitors, over Qt's D-Bus binding.
#include "host/NotificationHost.h"
#include "host/SleepAssertionHost.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

namespace pelmora {

FreedesktopNotifications::FreedesktopNotifications(std::string appName) : m_appName(std::move(appName)) {}

void FreedesktopNotifications::post(const std::string& id, const std::string& title, const std::string& body) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    QVariantMap hints;
    hints.insert("sound-name", QString("message-new-instant"));
    hints.insert("x-pelmora-id", QString::fromStdString(id));
    call << QString::fromStdString(m_appName) << quint32(0) << QString() << QString::fromStdString(title)
         << QString::fromStdString(body) << QStringList() << hints << qint32(-1);
    // Fire and forget: an absent server or an error changes nothing here.
    bus.call(call, QDBus::NoBlock);
}

LogindSleepAssertions::~LogindSleepAssertions() {
    for (auto& [id, fd] : m_descriptors)
        ::close(fd);
}

std::optional<std::uint32_t> LogindSleepAssertions::preventIdleSleep(const std::string& name) {
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "Inhibit");
    call << QString("idle") << QString("PELMORA") << QString::fromStdString(name) << QString("block");
    QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
    if (!descriptor.isValid())
        return std::nullopt;
    // The wrapper closes its copy; ours keeps the inhibitor alive.
    const int fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    m_descriptors[++m_next] = fd;
    return m_next;
}

void LogindSleepAssertions::release(std::uint32_t id) {
    auto it = m_descriptors.find(id);
    if (it == m_descriptors.end())
        return;
    ::close(it->second);
    m_descriptors.erase(it);
}

namespace {

QDBusMessage screenSaverCall(const char* method) {
    return QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                          "org.freedesktop.ScreenSaver", method);
}

} // namespace

ScreenSaverAssertions::~ScreenSaverAssertions() {
    for (const auto& [id, cookie] : std::map<std::uint32_t, std::uint32_t>(m_cookies))
        release(id);
}

std::optional<std::uint32_t> ScreenSaverAssertions::preventIdleSleep(const std::string& name) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = screenSaverCall("Inhibit");
    call << QString("PELMORA") << QString::fromStdString(name);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    const std::uint32_t cookie = reply.arguments().first().toUInt(&ok);
    if (!ok)
        return std::nullopt;
    m_cookies[++m_next] = cookie;
    return m_next;
}

void ScreenSaverAssertions::release(std::uint32_t id) {
    auto it = m_cookies.find(id);
    if (it == m_cookies.end())
        return;
    QDBusMessage call = screenSaverCall("UnInhibit");
    call << it->second;
    m_cookies.erase(it);
    if (auto bus = QDBusConnection::sessionBus(); bus.isConnected())
        bus.call(call, QDBus::NoBlock);
}

} // namespace pelmora
