// SPDX-License-Identifier: MIT
#include "host/ScreenCastPortal.h"

#include "host/PortalCall.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>

#include <fcntl.h>
#include <unistd.h>

namespace pelmora {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");

// One entry of Start's streams, a(ua{sv}): the PipeWire node and what the desktop tells of it.
struct PortalStream {
    uint node = 0;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalStream& stream) {
    argument.beginStructure();
    argument << stream.node << stream.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalStream& stream) {
    argument.beginStructure();
    argument >> stream.node >> stream.properties;
    argument.endStructure();
    return argument;
}

constexpr uint kMonitor = 1;
constexpr uint kCursorEmbedded = 2;

} // namespace

} // namespace pelmora

Q_DECLARE_METATYPE(pelmora::PortalStream)

namespace pelmora {

ScreenCastPortal::ScreenCastPortal(QDBusConnection bus) : m_bus(std::move(bus)) {
    qDBusRegisterMetaType<PortalStream>();
    qDBusRegisterMetaType<QList<PortalStream>>();
}

ScreenCastPortal::~ScreenCastPortal() { stop(); }

void ScreenCastPortal::fail(Answer answer) {
    auto done = std::move(m_done);
    stop();
    if (done)
        done({answer, 0, -1});
}

void ScreenCastPortal::stop() {
    ++m_attempt;
    m_done = nullptr;
    if (m_session.isEmpty())
        return;
    m_bus.send(QDBusMessage::createMethodCall(QString::fromLatin1(PortalCall::kService), m_session,
                                              QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
    m_session.clear();
}

void ScreenCastPortal::start(std::function<void(Stream)> done) {
    stop();
    m_done = std::move(done);
    const int attempt = m_attempt;
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), PortalCall::token());
    PortalCall::start(m_bus, kInterface, QStringLiteral("CreateSession"), {}, options, this,
                      [this, attempt](std::optional<uint> code, const QVariantMap& results) {
                          if (attempt != m_attempt)
                              return;
                          if (!code) {
                              fail(Answer::unavailable);
                              return;
                          }
                          const QVariant handle = results.value(QStringLiteral("session_handle"));
                          m_session = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                                           : handle.toString();
                          if (*code != 0 || m_session.isEmpty()) {
                              fail(Answer::refused);
                              return;
                          }
                          select();
                      });
}

void ScreenCastPortal::select() {
    const int attempt = m_attempt;
    QVariantMap options;
    options.insert(QStringLiteral("types"), kMonitor);
    options.insert(QStringLiteral("multiple"), false);
    // The pointer drawn into the pictures where the desktop can; else the recording shows none.
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(PortalCall::kService),
                                                      QString::fromLatin1(PortalCall::kPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kInterface << QStringLiteral("AvailableCursorModes");
    const QDBusMessage modes = m_bus.call(get, QDBus::Block, 2000);
    if (modes.type() == QDBusMessage::ReplyMessage && !modes.arguments().isEmpty() &&
        (modes.arguments().at(0).value<QDBusVariant>().variant().toUInt() & kCursorEmbedded))
        options.insert(QStringLiteral("cursor_mode"), kCursorEmbedded);
    PortalCall::start(m_bus, kInterface, QStringLiteral("SelectSources"),
                      {QVariant::fromValue(QDBusObjectPath(m_session))}, options, this,
                      [this, attempt](std::optional<uint> code, const QVariantMap&) {
                          if (attempt != m_attempt)
                              return;
                          if (!code)
                              fail(Answer::unavailable);
                          else if (*code != 0)
                              fail(Answer::refused);
                          else
                              begin();
                      });
}

void ScreenCastPortal::begin() {
    const int attempt = m_attempt;
    PortalCall::start(m_bus, kInterface, QStringLiteral("Start"),
                      {QVariant::fromValue(QDBusObjectPath(m_session)), QString()}, {}, this,
                      [this, attempt](std::optional<uint> code, const QVariantMap& results) {
                          if (attempt != m_attempt)
                              return;
                          if (!code) {
                              fail(Answer::unavailable);
                              return;
                          }
                          QList<PortalStream> streams;
                          const QVariant given = results.value(QStringLiteral("streams"));
                          if (given.canConvert<QDBusArgument>())
                              streams = qdbus_cast<QList<PortalStream>>(given.value<QDBusArgument>());
                          if (*code != 0 || streams.isEmpty()) {
                              fail(Answer::refused);
                              return;
                          }
                          openRemote(streams.front().node);
                      });
}

void ScreenCastPortal::openRemote(unsigned node) {
    const int attempt = m_attempt;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(PortalCall::kService),
                                                       QString::fromLatin1(PortalCall::kPath), kInterface,
                                                       QStringLiteral("OpenPipeWireRemote"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap();
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, attempt, node](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (attempt != m_attempt)
            return;
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        // The reply's descriptor goes with the reply: the stream's reader gets a copy of its own.
        const int fd = reply.isError() || !reply.value().isValid()
                           ? -1
                           : ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 10);
        if (fd < 0) {
            fail(Answer::unavailable);
            return;
        }
        auto done = std::move(m_done);
        if (done)
            done({Answer::started, node, fd});
        else
            ::close(fd);
    });
}

} // namespace pelmora
