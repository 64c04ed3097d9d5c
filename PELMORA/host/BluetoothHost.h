// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pelmora {

// Bluetooth LE as the proximity beacon needs it: advertise one service identifier, scan for a
// few, hear each advertisement's signal strength. Identifiers are 128-bit UUIDs in text
// ("8-4-4-4-12", lower case). Main thread only; callbacks arrive on the main thread.
class BluetoothHost {
public:
    enum class State { unknown, poweredOn, poweredOff, unsupported, unauthorized, resetting };

    virtual ~BluetoothHost() = default;

    virtual State state() const = 0;
    // An advertisement that holds only this service identifier; replaces one in progress.
    virtual void advertise(const std::string& service) = 0;
    virtual void stopAdvertising() = 0;
    virtual bool advertising() const = 0;
    // Every advertisement packet of these services is reported (duplicates included); a new
    // scan replaces the one in progress.
    virtual void scan(const std::vector<std::string>& services) = 0;
    virtual void stopScan() = 0;

    // The adapter's state changed.
    std::function<void(State)> onState;
    // An advertisement of a scanned service was heard at this strength (dBm).
    std::function<void(double rssi)> onDiscovered;
};

// Bluetooth on a machine without it, or driven by hand in tests: the state and what is heard
// are set from outside; what is advertised and scanned is recorded.
class MemoryBluetooth final : public BluetoothHost {
public:
    explicit MemoryBluetooth(State state = State::unsupported) : m_state(state) {}

    State state() const override { return m_state; }
    void advertise(const std::string& service) override {
        advertised = service;
        ++advertiseCount;
        m_advertising = true;
    }
    void stopAdvertising() override { m_advertising = false; }
    bool advertising() const override { return m_advertising; }
    void scan(const std::vector<std::string>& services) override {
        scanned = services;
        scanning = true;
        ++scanCount;
    }
    void stopScan() override { scanning = false; }

    void setState(State state) {
        m_state = state;
        if (state != State::poweredOn) {
            m_advertising = false;
            scanning = false;
        }
        if (onState)
            onState(state);
    }
    // An advertisement heard; only while a scan runs, as a radio would.
    void hear(double rssi) {
        if (scanning && onDiscovered)
            onDiscovered(rssi);
    }

    std::string advertised;
    int advertiseCount = 0;
    std::vector<std::string> scanned;
    bool scanning = false;
    int scanCount = 0;

private:
    State m_state;
    bool m_advertising = false;
};

} // namespace pelmora
