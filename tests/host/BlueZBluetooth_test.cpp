// SPDX-License-Identifier: MIT
#include "host/BlueZBluetooth.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

using namespace pelmora;
using State = BluetoothHost::State;

namespace {

using Interfaces = QMap<QString, QVariantMap>;
using Objects = QMap<QDBusObjectPath, Interfaces>;

const QString kAdapterPath = QStringLiteral("/org/bluez/hci0");

// A bluetoothd stand-in on its own connection to the test's private bus: one adapter with an
// advertising manager, devices the test adds, and a record of what it was asked.
class FakeBlueZ final : public QDBusVirtualObject {
public:
    bool powered = true;
    bool refuse = false;
    QVariantMap filter;
    bool discovering = false;
    QString registered;         // the advertisement's path, while one is registered
    QStringList advertised;     // its service identifiers, as read back from the program
    QString advertisedType;
    int registrations = 0;

    FakeBlueZ() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-bluez"))) {
        qDBusRegisterMetaType<Interfaces>();
        qDBusRegisterMetaType<Objects>();
    }
    ~FakeBlueZ() override {
        m_bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        m_bus.unregisterService(QStringLiteral("org.bluez"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-bluez"));
    }

    bool start() {
        return m_bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath) &&
               m_bus.registerService(QStringLiteral("org.bluez"));
    }

    void setPowered(bool on) {
        powered = on;
        if (!on)
            discovering = false;
        changed(kAdapterPath, QStringLiteral("org.bluez.Adapter1"), {{QStringLiteral("Powered"), on}});
    }
    void addDevice(const QString& name, const QStringList& uuids, short rssi) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                         QStringLiteral("InterfacesAdded"));
        const Interfaces interfaces{{QStringLiteral("org.bluez.Device1"),
                                     {{QStringLiteral("UUIDs"), uuids}, {QStringLiteral("RSSI"), QVariant::fromValue(rssi)}}}};
        signal << QVariant::fromValue(QDBusObjectPath(kAdapterPath + QLatin1Char('/') + name))
               << QVariant::fromValue(interfaces);
        m_bus.send(signal);
    }
    void rssi(const QString& name, short value) {
        changed(kAdapterPath + QLatin1Char('/') + name, QStringLiteral("org.bluez.Device1"),
                {{QStringLiteral("RSSI"), QVariant::fromValue(value)}});
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (refuse) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                     QStringLiteral("Rejected send message")));
            return true;
        }
        if (member == QLatin1String("GetManagedObjects")) {
            Objects objects;
            objects[QDBusObjectPath(kAdapterPath)] = {
                {QStringLiteral("org.bluez.Adapter1"), {{QStringLiteral("Powered"), powered}}},
                {QStringLiteral("org.bluez.LEAdvertisingManager1"), {}}};
            connection.send(message.createReply(QVariant::fromValue(objects)));
            return true;
        }
        if (message.path() != kAdapterPath)
            return false;
        if (member == QLatin1String("SetDiscoveryFilter")) {
            filter = qdbus_cast<QVariantMap>(message.arguments().value(0).value<QDBusArgument>());
        } else if (member == QLatin1String("StartDiscovery")) {
            discovering = true;
        } else if (member == QLatin1String("StopDiscovery")) {
            discovering = false;
        } else if (member == QLatin1String("RegisterAdvertisement")) {
            if (!registered.isEmpty()) {
                connection.send(message.createErrorReply(QStringLiteral("org.bluez.Error.AlreadyExists"),
                                                         QStringLiteral("Already Exists")));
                return true;
            }
            registered = message.arguments().value(0).value<QDBusObjectPath>().path();
            ++registrations;
            readAdvertisement(message.service(), registered);
        } else if (member == QLatin1String("UnregisterAdvertisement")) {
            registered.clear();
            advertised.clear();
        } else {
            return false;
        }
        connection.send(message.createReply());
        return true;
    }

private:
    void changed(const QString& path, const QString& interface, const QVariantMap& properties) {
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << interface << QVariant::fromValue(properties) << QStringList();
        m_bus.send(signal);
    }
    // As bluetoothd does: the advertisement's properties are read from its owner.
    void readAdvertisement(const QString& owner, const QString& path) {
        QDBusMessage get = QDBusMessage::createMethodCall(owner, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("GetAll"));
        get << QStringLiteral("org.bluez.LEAdvertisement1");
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QVariantMap properties = qdbus_cast<QVariantMap>(w->reply().arguments().value(0).value<QDBusArgument>());
            advertised = properties.value(QStringLiteral("ServiceUUIDs")).toStringList();
            advertisedType = properties.value(QStringLiteral("Type")).toString();
        });
    }

    QDBusConnection m_bus;
};

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Lets every message in flight arrive (there is nothing to wait for when nothing should happen).
void settle() {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

struct BlueZ : testing::Test {
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no private bus (run under dbus-run-session)";
    }
};

TEST_F(BlueZ, AdvertisesOnlyTheServiceAndReplacesIt) {
    FakeBlueZ fake;
    ASSERT_TRUE(fake.start());
    BlueZBluetooth radio(QDBusConnection::sessionBus());
    std::vector<State> states;
    radio.onState = [&](State s) { states.push_back(s); };
    ASSERT_TRUE(eventually([&] { return radio.state() == State::poweredOn; }));
    EXPECT_EQ(radio.adapter(), kAdapterPath);
    EXPECT_EQ(states, std::vector<State>{State::poweredOn});

    radio.advertise("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    EXPECT_TRUE(radio.advertising());
    ASSERT_TRUE(eventually([&] { return !fake.advertised.isEmpty(); }));
    EXPECT_EQ(fake.advertised, QStringList{"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"});
    EXPECT_EQ(fake.advertisedType, "peripheral");
    EXPECT_EQ(fake.registered, BlueZBluetooth::kAdvertisementPath);

    // The next window's identifier: taken down and registered again with it.
    radio.advertise("11111111-2222-3333-4444-555555555555");
    ASSERT_TRUE(eventually([&] { return fake.advertised == QStringList{"11111111-2222-3333-4444-555555555555"}; }));
    EXPECT_EQ(fake.registrations, 2);

    radio.stopAdvertising();
    EXPECT_FALSE(radio.advertising());
    ASSERT_TRUE(eventually([&] { return fake.registered.isEmpty(); }));
}

TEST_F(BlueZ, ScansForTheServicesAndHearsOnlyThem) {
    FakeBlueZ fake;
    ASSERT_TRUE(fake.start());
    BlueZBluetooth radio(QDBusConnection::sessionBus());
    std::vector<double> heard;
    radio.onDiscovered = [&](double rssi) { heard.push_back(rssi); };
    ASSERT_TRUE(eventually([&] { return radio.state() == State::poweredOn; }));

    // Heard before any scan: nothing.
    fake.addDevice("dev_early", {"aaaaaaaa-0000-0000-0000-000000000002"}, -50);
    settle();
    EXPECT_TRUE(heard.empty());
    radio.scan({"AAAAAAAA-0000-0000-0000-000000000001", "aaaaaaaa-0000-0000-0000-000000000002",
                "aaaaaaaa-0000-0000-0000-000000000003"});
    ASSERT_TRUE(eventually([&] { return fake.discovering; }));
    EXPECT_EQ(fake.filter.value("UUIDs").toStringList(),
              (QStringList{"aaaaaaaa-0000-0000-0000-000000000001", "aaaaaaaa-0000-0000-0000-000000000002",
                           "aaaaaaaa-0000-0000-0000-000000000003"}));
    EXPECT_EQ(fake.filter.value("Transport").toString(), "le");
    EXPECT_TRUE(fake.filter.value("DuplicateData").toBool());

    fake.addDevice("dev_phone", {"AAAAAAAA-0000-0000-0000-000000000001"}, -61);
    ASSERT_TRUE(eventually([&] { return heard.size() == 1; }));
    EXPECT_EQ(heard.back(), -61);
    fake.rssi("dev_phone", -48);
    ASSERT_TRUE(eventually([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard.back(), -48);
    // A device known before the scan counts once it is heard again.
    fake.rssi("dev_early", -70);
    ASSERT_TRUE(eventually([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard.back(), -70);
    // Someone else's device is not the phone.
    fake.addDevice("dev_other", {"0000180f-0000-1000-8000-00805f9b34fb"}, -40);
    fake.rssi("dev_other", -41);
    settle();
    EXPECT_EQ(heard.size(), 3u);

    radio.stopScan();
    ASSERT_TRUE(eventually([&] { return !fake.discovering; }));
    fake.rssi("dev_phone", -45);
    settle();
    EXPECT_EQ(heard.size(), 3u);
}

TEST_F(BlueZ, SwitchedOffItStopsAndSaysSo) {
    FakeBlueZ fake;
    ASSERT_TRUE(fake.start());
    BlueZBluetooth radio(QDBusConnection::sessionBus());
    std::vector<State> states;
    std::vector<double> heard;
    radio.onState = [&](State s) { states.push_back(s); };
    radio.onDiscovered = [&](double rssi) { heard.push_back(rssi); };
    ASSERT_TRUE(eventually([&] { return radio.state() == State::poweredOn; }));
    radio.advertise("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    radio.scan({"aaaaaaaa-0000-0000-0000-000000000001"});
    ASSERT_TRUE(eventually([&] { return fake.discovering && !fake.advertised.isEmpty(); }));

    fake.setPowered(false);
    ASSERT_TRUE(eventually([&] { return radio.state() == State::poweredOff; }));
    EXPECT_FALSE(radio.advertising());
    fake.addDevice("dev_phone", {"aaaaaaaa-0000-0000-0000-000000000001"}, -50);
    settle();
    EXPECT_TRUE(heard.empty());
    // Off, asking does nothing.
    const int before = fake.registrations;
    radio.advertise("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    settle();
    EXPECT_EQ(fake.registrations, before);

    fake.setPowered(true);
    ASSERT_TRUE(eventually([&] { return radio.state() == State::poweredOn; }));
    EXPECT_EQ(states, (std::vector<State>{State::poweredOn, State::poweredOff, State::poweredOn}));
}

TEST_F(BlueZ, WithoutBluetoothdOrAllowedToAskItIsSilent) {
    {
        BlueZBluetooth radio(QDBusConnection::sessionBus());
        ASSERT_TRUE(eventually([&] { return radio.state() == State::unsupported; }));
        radio.advertise("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
        radio.scan({"aaaaaaaa-0000-0000-0000-000000000001"});
        EXPECT_FALSE(radio.advertising());
    }
    FakeBlueZ fake;
    fake.refuse = true;
    ASSERT_TRUE(fake.start());
    BlueZBluetooth radio(QDBusConnection::sessionBus());
    ASSERT_TRUE(eventually([&] { return radio.state() == State::unauthorized; }));
    radio.advertise("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    EXPECT_FALSE(radio.advertising());
}

TEST_F(BlueZ, BluetoothdComingUpLaterIsFound) {
    BlueZBluetooth radio(QDBusConnection::sessionBus());
    ASSERT_TRUE(eventually([&] { return radio.state() == State::unsupported; }));
    FakeBlueZ fake;
    ASSERT_TRUE(fake.start());
    ASSERT_TRUE(eventually([&] { return radio.state() == State::poweredOn; }));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
