// SPDX-License-Identifier: MIT
#include "system/SystemSnapshot.h"

#include <gtest/gtest.h>

using namespace pelmora;

TEST(SystemSnapshot, StartsEmptyButKnowsTheMachinesMemory) {
    SystemSnapshot snapshot;
    EXPECT_FALSE(snapshot.cpuReady);
    EXPECT_FALSE(snapshot.fansRead);
    EXPECT_FALSE(snapshot.power.has_value());
    EXPECT_FALSE(snapshot.battery.present);
    EXPECT_TRUE(snapshot.battery.onAdapter);
    EXPECT_EQ(snapshot.pressure, MemoryPressure::normal);
    EXPECT_GT(snapshot.memoryTotal, 0);
    EXPECT_EQ(snapshot.memoryTotal, physicalMemoryBytes());
}

TEST(SystemSnapshot, MemoryFractionIsCappedAndNeedsATotal) {
    struct Case {
        double used, total, fraction;
    };
    for (const Case& c : {Case{1, 0, 0}, Case{1, -5, 0}, Case{3, 2, 1}, Case{1, 4, 0.25}}) {
        SystemSnapshot snapshot;
        snapshot.memoryUsed = c.used;
        snapshot.memoryTotal = c.total;
        EXPECT_DOUBLE_EQ(snapshot.memoryFraction(), c.fraction) << c.used << " of " << c.total;
    }
}

TEST(SystemSnapshot, ComparesEveryField) {
    SystemSnapshot a, b;
    a.fans = {FanReading{0, 1200, 1000, 5000}};
    b.fans = {FanReading{0, 1200, 1000, 5200}};
    EXPECT_NE(a, b);
    b.fans[0].maximum = 5000;
    EXPECT_EQ(a, b); // both without a power reading
    a.power = PowerReading{};
    EXPECT_NE(a, b);
    b.power = PowerReading{};
    EXPECT_EQ(a, b);
    b.battery.health = 90;
    EXPECT_NE(a, b);
}
