// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/SyncKey.h"

#include "host/BluetoothHost.h"
#include "host/RunLoop.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// Lets the Mac and the person's paired phones notice they are close, over Bluetooth LE,
// without telling anyone else anything: the Mac advertises an identifier only holders of the
// sync key can compute, changing every window, and while Beam waits it scans for the phone's
// and turns what it hears into a closeness 0…1. With Bluetooth off, absent or refused it stays
// silent. Main thread only.
class BeamBeacon {
public:
    BeamBeacon(RunLoop& loop, std::shared_ptr<BluetoothHost> radio);
    ~BeamBeacon();
    BeamBeacon(const BeamBeacon&) = delete;
    BeamBeacon& operator=(const BeamBeacon&) = delete;

    // The key advertising and scanning use; none switches the beacon off. The same key again
    // changes nothing.
    void update(const std::optional<SyncKey>& key);
    bool listening() const { return m_listening; }
    void setListening(bool listening);
    // Receives each closeness.
    std::function<void(double)> heard;

    // Closeness from the readings of the last 3 s: the strongest of the last 0.8 s, else the
    // newest, mapped from -82 dBm (0) to -42 dBm (1).
    static double closeness(double rssi);

    std::int64_t window() const { return m_window; }
    std::size_t readings() const { return m_readings.size(); }

private:
    struct Reading {
        base::WallTime at;
        double rssi;
    };

    void advertise();
    void listen();
    void stopListening();
    void scan();
    void check();
    void judge(base::WallTime now);
    void stateChanged(BluetoothHost::State state);
    void discovered(double rssi);
    std::vector<std::string> phoneServices(std::int64_t window) const;

    RunLoop& m_loop;
    std::shared_ptr<BluetoothHost> m_radio;
    std::optional<SyncKey> m_key;
    std::int64_t m_window = -1;
    Timer m_timer;
    std::vector<std::string> m_services;
    std::deque<Reading> m_readings;
    Timer m_quiet;
    bool m_listening = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
