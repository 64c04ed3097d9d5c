// SPDX-License-Identifier: MIT
#include "faceunlock/UnlockPolicy.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

const base::WallTime lockTime = base::WallTime{} + std::chrono::hours(24 * 400);

base::WallTime at(std::chrono::duration<double> offset) {
    return lockTime + std::chrono::duration_cast<base::WallTime::duration>(offset);
}

struct ScanCase {
    const char* name;
    bool locked;
    bool asleep;
    int failures;
    std::optional<double> passwordAgo; // seconds before the check; none: never
    double activity;                   // seconds after the lock
    double now;                        // seconds after the lock
    bool scan;
    bool passwordNeeded;
};

TEST(UnlockPolicy, AnswersItsOrderedTestsAtTheirBoundaries) {
    const ScanCase cases[] = {
        {"an ordinary touch", true, false, 0, 3600, 2, 2, true, false},
        {"not locked", false, false, 0, 3600, 2, 2, false, false},
        {"display asleep", true, true, 0, 3600, 2, 2, false, false},
        {"four strangers still scan", true, false, 4, 3600, 2, 2, true, false},
        {"five strangers want the password", true, false, 5, 3600, 2, 2, false, true},
        {"no password unlock yet", true, false, 0, std::nullopt, 2, 2, false, true},
        {"password just under the age", true, false, 0, 561599.5, 2, 2, true, false},
        {"password exactly the age", true, false, 0, 561600, 2, 2, false, true},
        {"input of the locking gesture", true, false, 0, 3600, 0.49, 2, false, false},
        {"input exactly at the gesture's end", true, false, 0, 3600, 0.5, 2, true, false},
        {"inside the grace", true, false, 0, 3600, 0.6, 0.99, false, false},
        {"exactly at the grace", true, false, 0, 3600, 1.0, 1.0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnlockPolicy policy;
        if (c.locked)
            policy.lockedAt = lockTime;
        policy.displayAsleep = c.asleep;
        policy.failures = c.failures;
        const base::WallTime now = at(std::chrono::duration<double>(c.now));
        if (c.passwordAgo)
            policy.lastPasswordUnlock =
                now - std::chrono::duration_cast<base::WallTime::duration>(
                          std::chrono::duration<double>(*c.passwordAgo));
        EXPECT_EQ(policy.shouldScan(at(std::chrono::duration<double>(c.activity)), now), c.scan);
        EXPECT_EQ(policy.passwordNeeded(now), c.passwordNeeded);
    }
}

TEST(UnlockPolicy, CountsAnUnlockAsByTheFaceOnlyJustAfterASoundTyping) {
    const struct {
        const char* name;
        std::optional<double> typedAgo;
        bool failed;
        bool byFace;
    } cases[] = {
        {"typed a moment ago", 2, false, true},
        {"typed just under ten seconds ago", 9.99, false, true},
        {"typed ten seconds ago", 10, false, false},
        {"typing marked failed", 2, true, false},
        {"nothing typed", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<base::WallTime> typed;
        if (c.typedAgo)
            typed = at(-std::chrono::duration<double>(*c.typedAgo));
        EXPECT_EQ(UnlockPolicy::openedByFace(typed, c.failed, lockTime), c.byFace);
    }
}

TEST(UnlockPolicy, StartsWithNothingKnown) {
    const UnlockPolicy policy;
    EXPECT_FALSE(policy.lockedAt);
    EXPECT_FALSE(policy.lastPasswordUnlock);
    EXPECT_EQ(policy.failures, 0);
    EXPECT_FALSE(policy.displayAsleep);
    EXPECT_TRUE(policy.passwordNeeded(lockTime));
}

} // namespace
