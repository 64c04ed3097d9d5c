// SPDX-License-Identifier: MIT
#include "host/NotificationHost.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QObject>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

// A notification server on the session bus, as the desktop runs one.
class NotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString app, summary, body;
        QVariantMap hints;
        int timeout = 0;
    };
    std::vector<Call> calls;

public slots:
    uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int timeout) {
        calls.push_back({app, summary, body, hints, timeout});
        return static_cast<uint>(calls.size());
    }
};

} // namespace

TEST(FreedesktopNotifications, PostsABannerToTheSessionsServer) {
    int argc = 1;
    char name[] = "host_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    auto bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "the test program runs on a session bus of its own";

    // Without a server the banner is dropped quietly.
    FreedesktopNotifications notifications;
    notifications.post("pelmora.test.1", "PELMORA", "nobody listens");

    NotificationServer server;
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.Notifications"));
    notifications.post("pelmora.cpu.1800000000", "Processor", "Processor has stayed above 90% for a minute.");
    QElapsedTimer waited;
    waited.start();
    while (server.calls.empty() && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    bus.unregisterService("org.freedesktop.Notifications");
    bus.unregisterObject("/org/freedesktop/Notifications");
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].app, "PELMORA");
    EXPECT_EQ(server.calls[0].summary, "Processor");
    EXPECT_EQ(server.calls[0].body, "Processor has stayed above 90% for a minute.");
    EXPECT_EQ(server.calls[0].hints.value("x-pelmora-id").toString(), "pelmora.cpu.1800000000");
    EXPECT_EQ(server.calls[0].hints.value("sound-name").toString(), "message-new-instant");
}

#include "DBusDesktop_test.moc"
