// SPDX-License-Identifier: MIT
#include "host/BlueZBluetooth.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>

#include <algorithm>

namespace pelmora {

namespace {

const QString kService = QStringLiteral("org.bluez");
const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
const QString kDevice = QStringLiteral("org.bluez.Device1");
const QString kAdvertisingManager = QStringLiteral("org.bluez.LEAdvertisingManager1");
const QString kAdvertisement = QStringLiteral("org.bluez.LEAdvertisement1");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");

using Interfaces = QMap<QString, QVariantMap>;

QVariantMap mapOf(const QVariant& v) {
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    return v.toMap();
}

Interfaces interfacesOf(const QVariant& v) {
    Interfaces out;
    if (v.canConvert<QDBusArgument>())
        v.value<QDBusArgument>() >> out;
    return out;
}

std::string lower(const QString& s) { return s.toLower().toStdString(); }

} // namespace

// The advertisement BlueZ reads back: a peripheral's, with one service identifier and nothing
// else about this machine.
class BlueZBluetooth::Advertisement final : public QDBusVirtualObject {
public:
    explicit Advertisement(BlueZBluetooth& owner) : m_owner(owner) {}

    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.bluez.LEAdvertisement1\">"
                              "<method name=\"Release\"/>"
                              "<property name=\"Type\" type=\"s\" access=\"read\"/>"
                              "<property name=\"ServiceUUIDs\" type=\"as\" access=\"read\"/>"
                              "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QVariantMap properties{{QStringLiteral("Type"), QStringLiteral("peripheral")},
                                     {QStringLiteral("ServiceUUIDs"),
                                      QStringList{QString::fromStdString(m_owner.m_service)}}};
        if (message.interface() == kProperties && message.member() == QLatin1String("GetAll")) {
            const QString interface = message.arguments().value(0).toString();
            connection.send(message.createReply(QVariant::fromValue(interface == kAdvertisement ? properties
                                                                                                : QVariantMap())));
            return true;
        }
        if (message.interface() == kProperties && message.member() == QLatin1String("Get")) {
            const QString name = message.arguments().value(1).toString();
            if (message.arguments().value(0).toString() != kAdvertisement || !properties.contains(name)) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                         QStringLiteral("No such property")));
                return true;
            }
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(properties.value(name)))));
            return true;
        }
        if (message.interface() == kAdvertisement && message.member() == QLatin1String("Release")) {
            // BlueZ took it down (the adapter went away or was switched off).
            m_owner.m_registered = false;
            m_owner.m_advertising = false;
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    BlueZBluetooth& m_owner;
};

BlueZBluetooth::BlueZBluetooth(QDBusConnection bus) : m_bus(std::move(bus)) {
    if (!m_bus.isConnected()) {
        m_state = State::unsupported;
        return;
    }
    m_advertisement = std::make_unique<Advertisement>(*this);
    m_bus.registerVirtualObject(QString::fromLatin1(kAdvertisementPath), m_advertisement.get());
    m_watcher = new QDBusServiceWatcher(kService, m_bus,
                                        QDBusServiceWatcher::WatchForRegistration |
                                            QDBusServiceWatcher::WatchForUnregistration,
                                        this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { refresh(); });
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        m_adapter.clear();
        m_devices.clear();
        m_registered = false;
        setState(State::unsupported);
    });
    m_bus.connect(kService, QString(), kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(propertiesChanged(QDBusMessage)));
    m_bus.connect(kService, QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesAdded"), this,
                  SLOT(interfacesAdded(QDBusMessage)));
    m_bus.connect(kService, QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesRemoved"), this,
                  SLOT(interfacesRemoved(QDBusMessage)));
    refresh();
}

BlueZBluetooth::~BlueZBluetooth() {
    if (!m_bus.isConnected())
        return;
    // Nothing of this program stays behind in bluetoothd.
    if (m_registered)
        call(kAdvertisingManager, QStringLiteral("UnregisterAdvertisement"),
             {QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kAdvertisementPath)))});
    if (m_discovering)
        call(kAdapter, QStringLiteral("StopDiscovery"), {});
    m_bus.unregisterObject(QString::fromLatin1(kAdvertisementPath));
    m_bus.disconnect(kService, QString(), kProperties, QStringLiteral("PropertiesChanged"), this,
                     SLOT(propertiesChanged(QDBusMessage)));
    m_bus.disconnect(kService, QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesAdded"), this,
                     SLOT(interfacesAdded(QDBusMessage)));
    m_bus.disconnect(kService, QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesRemoved"), this,
                     SLOT(interfacesRemoved(QDBusMessage)));
}

void BlueZBluetooth::call(const QString& interface, const QString& method, const QList<QVariant>& arguments,
                          std::function<void(const QDBusMessage&)> done) {
    if (m_adapter.isEmpty())
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(kService, m_adapter, interface, method);
    message.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    std::weak_ptr<int> alive = m_alive;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [alive, done = std::move(done)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (!alive.expired() && done)
                    done(w->reply());
            });
}

void BlueZBluetooth::refresh() {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, QStringLiteral("/"), kObjectManager, QStringLiteral("GetManagedObjects"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        objectsArrived(w->reply());
    });
}

void BlueZBluetooth::objectsArrived(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage) {
        failed(reply);
        return;
    }
    QMap<QDBusObjectPath, Interfaces> objects;
    if (const QVariant first = reply.arguments().value(0); first.canConvert<QDBusArgument>())
        first.value<QDBusArgument>() >> objects;
    // The first adapter in path order, as bluetoothctl picks its default.
    QString adapter;
    QVariantMap adapterProperties;
    bool manager = false;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        if (!it.value().contains(kAdapter))
            continue;
        if (adapter.isEmpty() || it.key().path() < adapter) {
            adapter = it.key().path();
            adapterProperties = it.value().value(kAdapter);
            manager = it.value().contains(kAdvertisingManager);
        }
    }
    m_adapter = adapter;
    m_advertisingManager = manager;
    m_devices.clear();
    if (adapter.isEmpty()) {
        setState(State::unsupported);
        return;
    }
    for (auto it = objects.cbegin(); it != objects.cend(); ++it)
        if (it.value().contains(kDevice) && it.key().path().startsWith(adapter + QLatin1Char('/')))
            for (const QString& uuid : it.value().value(kDevice).value(QStringLiteral("UUIDs")).toStringList())
                m_devices[it.key().path()].services.insert(lower(uuid));
    setState(adapterProperties.value(QStringLiteral("Powered")).toBool() ? State::poweredOn : State::poweredOff);
}

void BlueZBluetooth::failed(const QDBusMessage& error) {
    const QString name = error.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.AccessDenied") ||
        name == QLatin1String("org.bluez.Error.NotAuthorized") ||
        name == QLatin1String("org.bluez.Error.NotPermitted"))
        setState(State::unauthorized);
    else if (m_state == State::unknown || name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
        setState(State::unsupported);
}

void BlueZBluetooth::setState(State state) {
    if (state != State::poweredOn) {
        // A radio that is off holds no advertisement and hears nothing.
        m_advertising = false;
        m_registered = false;
        m_scanning = false;
        m_discovering = false;
        m_discoveryStarted = false;
    }
    if (state == m_state)
        return;
    m_state = state;
    if (onState)
        onState(state);
}

void BlueZBluetooth::advertise(const std::string& service) {
    if (m_state != State::poweredOn || !m_advertisingManager)
        return;
    m_service = service;
    m_advertising = true;
    if (!m_registered) {
        registerAdvertisement();
        return;
    }
    // BlueZ reads the advertisement when it is registered: take it down and put it up again.
    m_registered = false;
    call(kAdvertisingManager, QStringLiteral("UnregisterAdvertisement"),
         {QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kAdvertisementPath)))},
         [this](const QDBusMessage&) {
             if (m_advertising)
                 registerAdvertisement();
         });
}

void BlueZBluetooth::registerAdvertisement() {
    const std::string service = m_service;
    call(kAdvertisingManager, QStringLiteral("RegisterAdvertisement"),
         {QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kAdvertisementPath))), QVariant::fromValue(QVariantMap())},
         [this, service](const QDBusMessage& reply) {
             if (reply.type() != QDBusMessage::ReplyMessage) {
                 m_advertising = false;
                 failed(reply);
                 return;
             }
             m_registered = true;
             // Stopped or replaced while the call was under way.
             if (!m_advertising || m_service != service)
                 advertise(m_service);
             if (!m_advertising) {
                 m_registered = false;
                 call(kAdvertisingManager, QStringLiteral("UnregisterAdvertisement"),
                      {QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kAdvertisementPath)))});
             }
         });
}

void BlueZBluetooth::stopAdvertising() {
    const bool was = m_advertising;
    m_advertising = false;
    if (!was || !m_registered)
        return;
    m_registered = false;
    call(kAdvertisingManager, QStringLiteral("UnregisterAdvertisement"),
         {QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kAdvertisementPath)))});
}

void BlueZBluetooth::scan(const std::vector<std::string>& services) {
    if (m_state != State::poweredOn)
        return;
    m_scanned.clear();
    for (const std::string& s : services)
        m_scanned.push_back(lower(QString::fromStdString(s)));
    m_scanning = true;
    QStringList uuids;
    for (const std::string& s : m_scanned)
        uuids << QString::fromStdString(s);
    const QVariantMap filter{{QStringLiteral("UUIDs"), uuids},
                             {QStringLiteral("Transport"), QStringLiteral("le")},
                             {QStringLiteral("DuplicateData"), true}};
    call(kAdapter, QStringLiteral("SetDiscoveryFilter"), {QVariant::fromValue(filter)},
         [this](const QDBusMessage& reply) {
             if (reply.type() != QDBusMessage::ReplyMessage) {
                 failed(reply);
                 return;
             }
             startDiscovery();
         });
}

void BlueZBluetooth::startDiscovery() {
    if (!m_scanning || m_discovering)
        return;
    m_discovering = true;
    call(kAdapter, QStringLiteral("StartDiscovery"), {}, [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage && reply.errorName() != QLatin1String("org.bluez.Error.InProgress")) {
            m_discovering = false;
            failed(reply);
            return;
        }
        if (!m_scanning) {
            m_discovering = false;
            call(kAdapter, QStringLiteral("StopDiscovery"), {});
            return;
        }
        m_discoveryStarted = true;
    });
}

void BlueZBluetooth::stopScan() {
    m_scanning = false;
    m_discoveryStarted = false;
    m_scanned.clear();
    if (!m_discovering)
        return;
    m_discovering = false;
    call(kAdapter, QStringLiteral("StopDiscovery"), {});
}

void BlueZBluetooth::interfacesAdded(const QDBusMessage& message) {
    const QString path = message.arguments().value(0).value<QDBusObjectPath>().path();
    const Interfaces interfaces = interfacesOf(message.arguments().value(1));
    if (interfaces.contains(kAdapter) && m_adapter.isEmpty()) {
        refresh();
        return;
    }
    if (interfaces.contains(kDevice))
        deviceProperties(path, interfaces.value(kDevice));
}

void BlueZBluetooth::interfacesRemoved(const QDBusMessage& message) {
    const QString path = message.arguments().value(0).value<QDBusObjectPath>().path();
    const QStringList gone = message.arguments().value(1).toStringList();
    if (gone.contains(kDevice))
        m_devices.erase(path);
    if (path == m_adapter && gone.contains(kAdapter)) {
        m_adapter.clear();
        m_devices.clear();
        setState(State::unsupported);
        refresh();
    }
}

void BlueZBluetooth::propertiesChanged(const QDBusMessage& message) {
    const QString interface = message.arguments().value(0).toString();
    const QVariantMap changed = mapOf(message.arguments().value(1));
    if (interface == kAdapter && message.path() == m_adapter) {
        if (changed.contains(QStringLiteral("Powered")))
            setState(changed.value(QStringLiteral("Powered")).toBool() ? State::poweredOn : State::poweredOff);
        return;
    }
    if (interface == kDevice)
        deviceProperties(message.path(), changed);
}

void BlueZBluetooth::deviceProperties(const QString& path, const QVariantMap& properties) {
    if (m_adapter.isEmpty() || !path.startsWith(m_adapter + QLatin1Char('/')))
        return;
    Device& device = m_devices[path];
    if (properties.contains(QStringLiteral("UUIDs"))) {
        device.services.clear();
        for (const QString& uuid : properties.value(QStringLiteral("UUIDs")).toStringList())
            device.services.insert(lower(uuid));
    }
    if (!m_scanning || !m_discoveryStarted || !properties.contains(QStringLiteral("RSSI")) || !onDiscovered)
        return;
    const bool wanted = std::any_of(m_scanned.begin(), m_scanned.end(),
                                    [&](const std::string& s) { return device.services.count(s) != 0; });
    if (wanted)
        onDiscovered(double(properties.value(QStringLiteral("RSSI")).toInt()));
}

} // namespace pelmora
