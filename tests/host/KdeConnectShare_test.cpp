// SPDX-License-Identifier: MIT
#include "host/NearbyShare.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace pelmora;

namespace {

// KDE Connect's daemon as the program meets it: the device list, each device's name and its
// share plugin, which records the addresses it was given.
class FakeKdeConnect final : public QDBusVirtualObject {
public:
    QStringList reachable;
    QMap<QString, QString> names;
    QMutex lock;
    QStringList shared; // "<device> <url>"
    QList<bool> listFlags;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString path = message.path();
        const QString member = message.member();
        if (path == QLatin1String("/modules/kdeconnect") && member == QLatin1String("devices")) {
            for (const QVariant& flag : message.arguments())
                listFlags << flag.toBool();
            connection.send(message.createReply(QVariant(reachable)));
            return true;
        }
        const QString prefix = QStringLiteral("/modules/kdeconnect/devices/");
        if (!path.startsWith(prefix))
            return false;
        const QString rest = path.mid(prefix.size());
        if (member == QLatin1String("Get") && names.contains(rest)) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(names.value(rest)))));
            return true;
        }
        if (member == QLatin1String("shareUrl") && rest.endsWith(QLatin1String("/share")) &&
            message.interface() == QLatin1String("org.kde.kdeconnect.device.share")) {
            const QString device = rest.chopped(6);
            if (!reachable.contains(device)) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                                                         QStringLiteral("No such object path")));
                return true;
            }
            QMutexLocker held(&lock);
            shared << device + QLatin1Char(' ') + message.arguments().value(0).toString();
            connection.send(message.createReply());
            return true;
        }
        return false;
    }
};

// The stand-in answers on a thread and connection of its own: the program's calls block.
class KdeConnectShareTest : public ::testing::Test {
protected:
    void start() {
        m_thread.reset(QThread::create([this] {
            {
                QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-kdeconnect"));
                bus.registerVirtualObject(QStringLiteral("/modules/kdeconnect"), &fake, QDBusConnection::SubPath);
                bus.registerService(QStringLiteral("org.kde.kdeconnect"));
                m_ready = true;
                while (!m_stop)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                bus.unregisterService(QStringLiteral("org.kde.kdeconnect"));
                bus.unregisterObject(QStringLiteral("/modules/kdeconnect"), QDBusConnection::UnregisterTree);
            }
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-kdeconnect"));
        }));
        fake.moveToThread(m_thread.get());
        m_thread->start();
        while (!m_ready)
            QThread::yieldCurrentThread();
    }
    void TearDown() override {
        m_stop = true;
        if (m_thread) {
            m_thread->wait();
            fake.moveToThread(QThread::currentThread());
        }
    }

    FakeKdeConnect fake;

private:
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_stop{false};
};

} // namespace

TEST_F(KdeConnectShareTest, WithoutTheDaemonThereIsNoServiceAndNothingIsSent) {
    KdeConnectShare share;
    EXPECT_EQ(share.devices(), std::nullopt);
    EXPECT_FALSE(share.send("a1b2", "https://example.org/"));
}

TEST_F(KdeConnectShareTest, ThePairedDevicesInReachAreListedByNameAndTakeFilesAndLinks) {
    fake.reachable = {QStringLiteral("a1b2c3"), QStringLiteral("unnamed_9")};
    fake.names = {{QStringLiteral("a1b2c3"), QStringLiteral("Ada’s phone")}};
    start();
    KdeConnectShare share;
    const auto devices = share.devices();
    ASSERT_TRUE(devices);
    EXPECT_EQ(*devices, (std::vector<NearbyDevice>{{"a1b2c3", "Ada’s phone"}, {"unnamed_9", "unnamed_9"}}));
    EXPECT_EQ(fake.listFlags, (QList<bool>{true, true})) << "only devices in reach and paired";
    EXPECT_TRUE(share.send("a1b2c3", "file:///home/ada/Report%20May.pdf"));
    EXPECT_TRUE(share.send("a1b2c3", "https://example.org/x"));
    EXPECT_FALSE(share.send("gone", "https://example.org/x"));
    EXPECT_FALSE(share.send("../../evil", "https://example.org/x")) << "an id is never made into another path";
    QMutexLocker held(&fake.lock);
    EXPECT_EQ(fake.shared, (QStringList{QStringLiteral("a1b2c3 file:///home/ada/Report%20May.pdf"),
                                        QStringLiteral("a1b2c3 https://example.org/x")}));
}

TEST_F(KdeConnectShareTest, NoDeviceInReachIsAnEmptyList) {
    start();
    const auto devices = KdeConnectShare().devices();
    ASSERT_TRUE(devices);
    EXPECT_TRUE(devices->empty());
}
