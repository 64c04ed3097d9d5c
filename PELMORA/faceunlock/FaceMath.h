// SPDX-License-Identifier: MIT
#pragma once

#include "faceunlock/FaceFrame.h"

#include <optional>
#include <vector>

namespace pelmora {

struct FacePoint {
    double x = 0;
    double y = 0;
};

// The arithmetic of face unlock; every threshold elsewhere is a similarity of unit prints.
// Pure functions, any thread.
namespace FaceMath {

// The mean height-to-width ratio of the eye outlines given (points relative to the face box);
// an eye with fewer than 4 points or no width is left out; absent when every eye was.
std::optional<double> eyeOpenness(const std::vector<std::optional<std::vector<FacePoint>>>& eyes);
// The print scaled to length 1; absent when its length is 0 or not finite.
std::optional<FacePrint> unit(const std::vector<float>& values);
// The dot product; -1 when the first is empty or the lengths differ.
float similarity(const std::vector<float>& a, const std::vector<float>& b);
// The largest similarity against the list; -1 for an empty list.
float best(const std::vector<float>& print, const std::vector<FacePrint>& among);

} // namespace FaceMath

// Notices one blink in the eye openness of successive frames.
struct BlinkTracker {
    static constexpr int longestBlink = 12;

    bool blinked = false;
    double open = 0;    // the running level of open eyes
    int openFrames = 0; // frames that fed it
    int closedRun = 0;  // frames in a row judged closed

    void add(std::optional<double> eyes);
};

} // namespace pelmora
