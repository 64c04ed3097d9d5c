// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>

#include <chrono>
#include <optional>

namespace pelmora {

// Whether a face scan may start now or the login password is wanted instead: the facts of the
// current lock and the password history, answered without side effects.
struct UnlockPolicy {
    using Seconds = std::chrono::duration<double>;
    static constexpr Seconds passwordEvery{561600}; // six and a half days
    static constexpr int strangersBeforePassword = 5;
    static constexpr Seconds lockGesture{0.5};
    static constexpr Seconds graceAfterLock{1.0};
    static constexpr Seconds typingSettles{8.0};
    static constexpr Seconds openedByFaceWithin{10.0};

    std::optional<base::WallTime> lockedAt;
    std::optional<base::WallTime> lastPasswordUnlock;
    int failures = 0;
    bool displayAsleep = false;

    bool passwordNeeded(base::WallTime now) const;
    // `activityAt`: the input or wake that asks for the scan.
    bool shouldScan(base::WallTime activityAt, base::WallTime now) const;
    static bool openedByFace(std::optional<base::WallTime> typedAt, bool typingFailed,
                             base::WallTime now);
};

} // namespace pelmora
