// SPDX-License-Identifier: MIT
#include "host/ScreenshotPortal.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <unistd.h>

namespace pelmora {

// The Response signal of one request: QtDBus delivers signals to slots of a QObject.
class PortalRequestReceiver : public QObject {
    Q_OBJECT
public:
    std::function<void(uint, QVariantMap)> answered;

public Q_SLOTS:
    void response(uint code, QVariantMap results) {
        if (answered)
            answered(code, std::move(results));
    }
};

namespace {
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kResponseSignal = QStringLiteral("Response");
} // namespace

struct PortalRequest {
    QDBusConnection bus;
    std::unique_ptr<PortalRequestReceiver> receiver = std::make_unique<PortalRequestReceiver>();
    QString path;
    std::function<void(ScreenshotPortal::Result)> done;
    bool finished = false;

    explicit PortalRequest(QDBusConnection connection) : bus(std::move(connection)) {}
    void listen(const QString& at) {
        if (!path.isEmpty())
            bus.disconnect(QString(), path, kRequestInterface, kResponseSignal, receiver.get(), SLOT(response(uint, QVariantMap)));
        path = at;
        bus.connect(QString(), path, kRequestInterface, kResponseSignal, receiver.get(), SLOT(response(uint, QVariantMap)));
    }
    void finish(ScreenshotPortal::Result result) {
        if (finished)
            return;
        finished = true;
        if (!path.isEmpty())
            bus.disconnect(QString(), path, kRequestInterface, kResponseSignal, receiver.get(), SLOT(response(uint, QVariantMap)));
        auto call = std::move(done);
        if (call)
            call(std::move(result));
    }
};

ScreenshotPortal::ScreenshotPortal(QDBusConnection bus) : m_bus(std::move(bus)) {}

ScreenshotPortal::~ScreenshotPortal() = default;

void ScreenshotPortal::forget(int id) {
    // Not from within the request's own signal or reply: after it.
    QTimer::singleShot(0, [this, id, alive = std::weak_ptr<int>(m_alive)] {
        if (!alive.expired())
            m_requests.erase(id);
    });
}

void ScreenshotPortal::take(bool interactive, std::function<void(Result)> done) {
    const int id = ++m_next;
    auto& slot = m_requests[id];
    slot = std::make_unique<PortalRequest>(m_bus);
    PortalRequest* pending = slot.get();
    std::weak_ptr<int> alive = m_alive;
    pending->done = [this, id, alive, done = std::move(done)](Result result) {
        if (alive.expired())
            return;
        forget(id);
        if (done)
            done(std::move(result));
    };
    if (!m_bus.isConnected()) {
        // Told later, as every other answer is.
        QMetaObject::invokeMethod(
            pending->receiver.get(), [pending] { pending->finish({Answer::unavailable, {}}); }, Qt::QueuedConnection);
        return;
    }
    // The request's object path follows from our bus name and the token, so its Response is
    // listened for before the call: a quick portal may answer before the call returns.
    const QString token = QStringLiteral("pelmora%1_%2").arg(::getpid()).arg(id);
    QString sender = m_bus.baseService().mid(1);
    sender.replace('.', '_');
    pending->listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));
    pending->receiver->answered = [pending](uint code, QVariantMap results) {
        if (code != 0) {
            pending->finish({Answer::refused, {}});
            return;
        }
        const QUrl uri(results.value(QStringLiteral("uri")).toString());
        if (!uri.isLocalFile()) {
            pending->finish({Answer::refused, {}});
            return;
        }
        pending->finish({Answer::taken, std::filesystem::path(uri.toLocalFile().toStdString())});
    };
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                       QStringLiteral("Screenshot"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("interactive"), interactive);
    options.insert(QStringLiteral("modal"), true);
    call << QString() << options;
    // The portal's dialog waits for the person: no reply time limit on the request itself.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), pending->receiver.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [pending](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            pending->finish({Answer::unavailable, {}});
            return;
        }
        // An older portal names the request its own way.
        const QString handle = reply.value().path();
        if (!pending->finished && handle != pending->path)
            pending->listen(handle);
    });
}

bool ScreenshotPortal::offers(QDBusConnection bus, const QString& interface, int timeoutMs) {
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace pelmora

#include "ScreenshotPortal.moc"
