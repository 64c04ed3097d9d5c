// SPDX-License-Identifier: MIT
#pragma once

#include "faceunlock/FaceFrame.h"
#include "faceunlock/FaceMath.h"
#include "faceunlock/FaceNetwork.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace pelmora {

// Judges one unlock scan from its frames: recognised on enough frames while looking (and, when
// asked, after a blink), or a stranger.
struct FaceMatch {
    // The face-print network's own measure: the cosine of two unit prints.
    static constexpr float threshold = FaceNetwork::sameFace;
    static constexpr int framesNeeded = 3;
    static constexpr double openEyes = 0.12;
    static constexpr std::size_t strongKept = 6;

    // `enrolled`: how many leading prints come from the set-up (absent: all of them).
    FaceMatch(std::vector<FacePrint> prints, std::optional<int> enrolled, bool needsBlink,
              int needed);

    std::vector<FacePrint> prints;
    int enrolled = 0;
    bool needsBlink = false;
    int needed = 1;
    int seen = 0;
    int matched = 0;
    float best = -1;
    BlinkTracker blink;
    std::vector<FacePrint> strong;
    int unlike = 0;
    int notLooking = 0;
    std::vector<double> sizes;
    double widestEyes = 0;

    void add(const FaceFrame& frame);
    bool accepted() const { return matched >= needed && (!needsBlink || blink.blinked); }
    bool waitingForBlink() const { return needsBlink && matched >= needed && !blink.blinked; }
    bool stranger() const { return seen > 4 && best < threshold; }
    double typicalSize() const;
};

} // namespace pelmora
