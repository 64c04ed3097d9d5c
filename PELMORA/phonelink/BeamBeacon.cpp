// SPDX-License-Identifier: MIT
#include "phonelink/BeamBeacon.h"

#include "phonelink/PairCrypto.h"

#include <algorithm>
#include <chrono>

namespace pelmora {

namespace {

Duration seconds(double s) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

double age(base::WallTime at, base::WallTime now) {
    return std::chrono::duration<double>(now - at).count();
}

} // namespace

BeamBeacon::BeamBeacon(RunLoop& loop, std::shared_ptr<BluetoothHost> radio) : m_loop(loop), m_radio(std::move(radio)) {
    std::weak_ptr<int> alive = m_alive;
    m_radio->onState = [this, alive](BluetoothHost::State state) {
        if (!alive.expired())
            stateChanged(state);
    };
    m_radio->onDiscovered = [this, alive](double rssi) {
        if (!alive.expired())
            discovered(rssi);
    };
}

BeamBeacon::~BeamBeacon() {
    m_radio->onState = nullptr;
    m_radio->onDiscovered = nullptr;
    m_radio->stopScan();
    m_radio->stopAdvertising();
}

double BeamBeacon::closeness(double rssi) {
    return std::clamp((rssi + 82) / 40, 0.0, 1.0);
}

void BeamBeacon::update(const std::optional<SyncKey>& key) {
    if (key == m_key)
        return;
    m_key = key;
    if (m_listening) {
        stopListening();
        listen();
    }
    if (m_key) {
        m_window = -1;
        advertise();
    } else {
        m_timer.cancel();
        m_radio->stopAdvertising();
        m_window = -1;
    }
}

void BeamBeacon::setListening(bool listening) {
    if (listening == m_listening)
        return;
    m_listening = listening;
    if (listening)
        listen();
    else
        stopListening();
}

std::vector<std::string> BeamBeacon::phoneServices(std::int64_t window) const {
    return {PairCrypto::beacon(*m_key, window - 1, true).text(), PairCrypto::beacon(*m_key, window, true).text(),
            PairCrypto::beacon(*m_key, window + 1, true).text()};
}

void BeamBeacon::advertise() {
    if (!m_key || m_radio->state() != BluetoothHost::State::poweredOn)
        return;
    const std::int64_t w = PairCrypto::window(m_loop.now());
    // A clock set back: the window has not moved, so nothing changes.
    if (m_radio->advertising() && m_window == w)
        return;
    m_radio->stopAdvertising();
    m_window = w;
    m_radio->advertise(PairCrypto::beacon(*m_key, w, false).text());
    const auto nextStart = base::WallTime(std::chrono::duration_cast<base::WallTime::duration>(
        std::chrono::duration<double>(PairCrypto::beaconWindow * double(w + 1))));
    const double d = std::chrono::duration<double>(nextStart - m_loop.now()).count();
    std::weak_ptr<int> alive = m_alive;
    m_timer = Timer(m_loop, m_loop.after(seconds(std::max(d + 1, 5.0)), [this, alive] {
                        if (alive.expired())
                            return;
                        m_timer = Timer();
                        advertise();
                    }));
}

void BeamBeacon::listen() {
    if (!m_key)
        return;
    scan();
    std::weak_ptr<int> alive = m_alive;
    m_quiet = Timer(m_loop, m_loop.every(seconds(0.5), [this, alive] {
                        if (!alive.expired())
                            check();
                    }));
}

void BeamBeacon::stopListening() {
    m_quiet.cancel();
    m_radio->stopScan();
    m_services.clear();
    m_readings.clear();
    if (heard)
        heard(0);
}

void BeamBeacon::scan() {
    if (!m_key || m_radio->state() != BluetoothHost::State::poweredOn)
        return;
    m_services = phoneServices(PairCrypto::window(m_loop.now()));
    m_radio->scan(m_services);
}

void BeamBeacon::check() {
    if (!m_readings.empty())
        judge(m_loop.now());
    if (!m_key)
        return;
    if (m_radio->state() != BluetoothHost::State::poweredOn)
        return;
    const std::string ahead = PairCrypto::beacon(*m_key, PairCrypto::window(m_loop.now()) + 1, true).text();
    if (std::find(m_services.begin(), m_services.end(), ahead) == m_services.end())
        scan();
}

void BeamBeacon::discovered(double rssi) {
    // 127 is a radio's "no reading"; 0 and beyond are no real signal either.
    if (!m_listening || !(rssi > -110 && rssi < 0))
        return;
    m_readings.push_back({m_loop.now(), rssi});
    judge(m_loop.now());
}

void BeamBeacon::judge(base::WallTime now) {
    // A clock set back leaves readings "from the future": they count as fresh until they age.
    while (!m_readings.empty() && age(m_readings.front().at, now) > 3)
        m_readings.pop_front();
    if (m_readings.empty()) {
        if (heard)
            heard(0);
        return;
    }
    std::optional<double> best;
    for (const Reading& reading : m_readings)
        if (age(reading.at, now) <= 0.8)
            best = std::max(best.value_or(reading.rssi), reading.rssi);
    const double x = closeness(best.value_or(m_readings.back().rssi));
    if (heard)
        heard(x);
}

void BeamBeacon::stateChanged(BluetoothHost::State state) {
    if (state != BluetoothHost::State::poweredOn)
        return;
    m_window = -1;
    advertise();
    if (m_listening)
        scan();
}

} // namespace pelmora
