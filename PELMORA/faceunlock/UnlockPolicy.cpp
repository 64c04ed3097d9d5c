// SPDX-License-Identifier: MIT
#include "faceunlock/UnlockPolicy.h"

namespace pelmora {

bool UnlockPolicy::passwordNeeded(base::WallTime now) const {
    if (failures > strangersBeforePassword - 1)
        return true;
    if (!lastPasswordUnlock)
        return true;
    return now - *lastPasswordUnlock >= passwordEvery;
}

bool UnlockPolicy::shouldScan(base::WallTime activityAt, base::WallTime now) const {
    if (!lockedAt || displayAsleep || passwordNeeded(now))
        return false;
    if (activityAt < *lockedAt + std::chrono::duration_cast<base::WallTime::duration>(lockGesture))
        return false;
    return now >= *lockedAt + std::chrono::duration_cast<base::WallTime::duration>(graceAfterLock);
}

bool UnlockPolicy::openedByFace(std::optional<base::WallTime> typedAt, bool typingFailed,
                                base::WallTime now) {
    return typedAt && !typingFailed && now - *typedAt < openedByFaceWithin;
}

} // namespace pelmora
