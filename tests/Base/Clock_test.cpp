// SPDX-License-Identifier: MIT
#include <Base/Clock.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(ManualClock, MovesOnlyWhenAdvancedAndNeverBackwards) {
    base::ManualClock clock;
    const auto wall = clock.now();
    const auto mono = clock.monotonic();
    clock.advance(1500ms);
    EXPECT_EQ(clock.now() - wall, 1500ms);
    EXPECT_EQ(clock.monotonic() - mono, 1500ms);
    clock.advance(-5s);
    EXPECT_EQ(clock.monotonic() - mono, 1500ms);
    clock.set(wall - 1h);
    EXPECT_EQ(clock.now(), wall - 1h);
    EXPECT_EQ(clock.monotonic() - mono, 1500ms);
}
