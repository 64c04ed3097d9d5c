// SPDX-License-Identifier: MIT
#include "phonelink/BeamBeacon.h"

#include "phonelink/PairCrypto.h"

#include "host/ManualRunLoop.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono_literals;
using State = BluetoothHost::State;

namespace {

SyncKey key(std::uint8_t fill) {
    SyncKey::Data data{};
    data.fill(fill);
    return SyncKey(data, 1);
}

struct Beacon : testing::Test {
    ManualRunLoop loop;
    std::shared_ptr<MemoryBluetooth> radio = std::make_shared<MemoryBluetooth>(State::poweredOn);
    std::vector<double> heard;
    std::unique_ptr<BeamBeacon> beacon;

    void SetUp() override {
        beacon = std::make_unique<BeamBeacon>(loop, radio);
        beacon->heard = [this](double x) { heard.push_back(x); };
    }
    void run(Duration d) {
        loop.advance(d);
        loop.runPending();
    }
    std::int64_t window() const { return PairCrypto::window(loop.now()); }
    // Seconds left until the next window begins.
    double untilNext() const {
        const double at = std::chrono::duration<double>(loop.now().time_since_epoch()).count();
        return PairCrypto::beaconWindow * double(window() + 1) - at;
    }
};

TEST_F(Beacon, AdvertisesTheWindowsIdentifierAndMovesOnInTime) {
    const SyncKey k = key(7);
    beacon->update(k);
    EXPECT_EQ(radio->advertised, PairCrypto::beacon(k, window(), false).text());
    EXPECT_EQ(radio->advertiseCount, 1);
    // The same key again changes nothing.
    beacon->update(k);
    EXPECT_EQ(radio->advertiseCount, 1);
    const std::int64_t first = window();
    run(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(untilNext() + 1)));
    EXPECT_EQ(window(), first + 1);
    EXPECT_EQ(radio->advertised, PairCrypto::beacon(k, first + 1, false).text());
    EXPECT_EQ(radio->advertiseCount, 2);
    // Off: nothing on the air.
    beacon->update(std::nullopt);
    EXPECT_FALSE(radio->advertising());
}

TEST_F(Beacon, ScansThePhonesThreeIdentifiersAndJudgesCloseness) {
    const SyncKey k = key(9);
    beacon->update(k);
    beacon->setListening(true);
    const std::int64_t w = window();
    EXPECT_EQ(radio->scanned, (std::vector<std::string>{PairCrypto::beacon(k, w - 1, true).text(),
                                                          PairCrypto::beacon(k, w, true).text(),
                                                          PairCrypto::beacon(k, w + 1, true).text()}));
    // Out of range or no reading: dropped.
    for (double rssi : {0.0, -110.0, 127.0, -200.0})
        radio->hear(rssi);
    EXPECT_EQ(beacon->readings(), 0u);
    radio->hear(-100);
    radio->hear(-90);
    radio->hear(-70);
    EXPECT_DOUBLE_EQ(heard.back(), 0.3);
    run(2s);
    loop.runPending();
    // Only old readings: the newest counts.
    EXPECT_DOUBLE_EQ(heard.back(), BeamBeacon::closeness(-70));
    run(1500ms);
    EXPECT_DOUBLE_EQ(heard.back(), 0);
    EXPECT_EQ(beacon->readings(), 0u);
    // Stopping reports 0 and forgets.
    radio->hear(-50);
    EXPECT_DOUBLE_EQ(heard.back(), 0.8);
    beacon->setListening(false);
    EXPECT_DOUBLE_EQ(heard.back(), 0);
    EXPECT_FALSE(radio->scanning);
    radio->hear(-50);
    EXPECT_EQ(beacon->readings(), 0u);
}

TEST_F(Beacon, TheScanMovesWithTheWindow) {
    const SyncKey k = key(3);
    beacon->update(k);
    beacon->setListening(true);
    const std::int64_t w = window();
    run(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(untilNext() + 0.5)));
    EXPECT_EQ(radio->scanned.back(), PairCrypto::beacon(k, w + 2, true).text());
}

TEST_F(Beacon, SilentWithoutBluetoothAndStartsWhenItComesOn) {
    radio->setState(State::poweredOff);
    beacon->update(key(1));
    beacon->setListening(true);
    EXPECT_EQ(radio->advertiseCount, 0);
    EXPECT_EQ(radio->scanCount, 0);
    run(10s);
    EXPECT_EQ(radio->advertiseCount, 0);
    radio->setState(State::poweredOn);
    EXPECT_TRUE(radio->advertising());
    EXPECT_TRUE(radio->scanning);
}

TEST_F(Beacon, TheKeyGoingStopsTheScanOnceAndTheNextKeyResumesIt) {
    beacon->update(key(1));
    beacon->setListening(true);
    heard.clear();
    beacon->update(std::nullopt);
    EXPECT_EQ(heard, std::vector<double>{0});
    EXPECT_FALSE(radio->scanning);
    EXPECT_TRUE(beacon->listening());
    beacon->update(key(2));
    EXPECT_TRUE(radio->scanning);
}

TEST_F(Beacon, TheWindowTimerWaitsAtLeastFiveSeconds) {
    run(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(untilNext() - 2)));
    const SyncKey k = key(5);
    beacon->update(k);
    const std::int64_t w = window();
    run(4900ms);
    EXPECT_EQ(window(), w + 1);
    EXPECT_EQ(radio->advertised, PairCrypto::beacon(k, w, false).text());
    run(100ms);
    EXPECT_EQ(radio->advertised, PairCrypto::beacon(k, w + 1, false).text());
}

} // namespace
