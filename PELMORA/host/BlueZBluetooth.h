// SPDX-License-Identifier: MIT
#pragma once

#include "host/BluetoothHost.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <set>

class QDBusMessage;
class QDBusServiceWatcher;

namespace pelmora {

// Bluetooth LE through BlueZ on D-Bus: the first adapter's power, an LE advertisement object
// holding only the service identifier (registered with the adapter's advertising manager),
// discovery filtered to the scanned services, and signal strengths from the devices' property
// changes. Every call is asynchronous, so the main thread never waits on bluetoothd. Without
// bluetoothd or an adapter the state is `unsupported`; a refused call makes it `unauthorized`.
class BlueZBluetooth final : public QObject, public BluetoothHost {
    Q_OBJECT
public:
    // `bus` is normally the system bus; tests hand it a private one.
    explicit BlueZBluetooth(QDBusConnection bus = QDBusConnection::systemBus());
    ~BlueZBluetooth() override;

    State state() const override { return m_state; }
    void advertise(const std::string& service) override;
    void stopAdvertising() override;
    bool advertising() const override { return m_advertising; }
    void scan(const std::vector<std::string>& services) override;
    void stopScan() override;

    // The adapter in use ("/org/bluez/hci0"), empty before it is known.
    const QString& adapter() const { return m_adapter; }
    // The path the advertisement is exported at.
    static constexpr const char* kAdvertisementPath = "/org/pelmora/beacon/advertisement";

private Q_SLOTS:
    // BlueZ's signals.
    void interfacesAdded(const QDBusMessage& message);
    void interfacesRemoved(const QDBusMessage& message);
    void propertiesChanged(const QDBusMessage& message);

private:
    class Advertisement;
    struct Device {
        std::set<std::string> services;
    };

    void refresh();
    void objectsArrived(const QDBusMessage& reply);
    void setState(State state);
    void failed(const QDBusMessage& error);
    void deviceProperties(const QString& path, const QVariantMap& properties);
    void registerAdvertisement();
    void startDiscovery();
    void call(const QString& interface, const QString& method, const QList<QVariant>& arguments,
              std::function<void(const QDBusMessage&)> done = nullptr);

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_watcher = nullptr;
    State m_state = State::unknown;
    QString m_adapter;
    bool m_advertisingManager = false;
    // What is asked for; what BlueZ has is only known from its replies.
    std::string m_service;
    bool m_advertising = false;
    bool m_registered = false;
    std::unique_ptr<Advertisement> m_advertisement;
    std::vector<std::string> m_scanned;
    bool m_scanning = false;
    bool m_discovering = false;
    // bluetoothd said discovery runs: only then are readings answers to this scan.
    bool m_discoveryStarted = false;
    std::map<QString, Device> m_devices;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
