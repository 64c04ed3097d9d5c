// SPDX-License-Identifier: MIT
#include "host/PortalCall.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>

namespace pelmora {

namespace {
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kResponse = QStringLiteral("Response");
} // namespace

PortalCall::PortalCall(QDBusConnection bus, QObject* owner, Done done)
    : QObject(owner), m_bus(std::move(bus)), m_done(std::move(done)) {}

QString PortalCall::token() {
    static int next = 0;
    return QStringLiteral("pelmora%1_%2").arg(::getpid()).arg(++next);
}

void PortalCall::listen(const QString& path) {
    if (!m_path.isEmpty())
        m_bus.disconnect(QString(), m_path, kRequest, kResponse, this, SLOT(response(uint, QVariantMap)));
    m_path = path;
    m_bus.connect(QString(), m_path, kRequest, kResponse, this, SLOT(response(uint, QVariantMap)));
}

void PortalCall::response(uint code, QVariantMap results) { finish(code, results); }

void PortalCall::finish(std::optional<uint> code, const QVariantMap& results) {
    if (m_finished)
        return;
    m_finished = true;
    if (!m_path.isEmpty())
        m_bus.disconnect(QString(), m_path, kRequest, kResponse, this, SLOT(response(uint, QVariantMap)));
    deleteLater();
    auto done = std::move(m_done);
    if (done)
        done(code, results);
}

void PortalCall::start(QDBusConnection bus, const QString& interface, const QString& method, QVariantList arguments,
                       QVariantMap options, QObject* owner, Done done) {
    auto* call = new PortalCall(bus, owner, std::move(done));
    if (!bus.isConnected()) {
        // Told later, as every other answer is.
        QMetaObject::invokeMethod(call, [call] { call->finish(std::nullopt, {}); }, Qt::QueuedConnection);
        return;
    }
    // The request's path follows from our bus name and the token, so its Response is listened
    // for before the call: a quick portal may answer before the call returns.
    const QString handle = token();
    QString sender = bus.baseService().mid(1);
    sender.replace('.', '_');
    call->listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, handle));
    options.insert(QStringLiteral("handle_token"), handle);
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                          interface, method);
    arguments.append(options);
    message.setArguments(arguments);
    // A portal's dialog waits for the person: the answer has no time limit, only the call's reply.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), call);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, call, [call](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            call->finish(std::nullopt, {});
            return;
        }
        // An older portal names the request its own way.
        const QString path = reply.value().path();
        if (!call->m_finished && path != call->m_path)
            call->listen(path);
    });
}

} // namespace pelmora
