// SPDX-License-Identifier: MIT
#pragma once

#include "island/PandaMood.h"

namespace pelmora {

// Where the mascot is and what it does at a moment: one timeline that the flat pictures and
// the 3D renderer both follow. Lengths are units of the 100 × 100 design box (y down),
// angles degrees, times seconds; left and right as the viewer sees them.
struct PandaPose {
    bool runIn = false;     // the mood's entry runs in from the left (else it pops in)
    bool running = false;   // still running in
    double offset = 0;      // horizontal shift of the whole mascot
    double settle = 0;      // s: seconds since landing (run-in moods), else since shown
    double landing = 0;     // 0…1 squash bump just after landing
    double pop = 1;         // overall scale while popping in
    double lift = 0;        // upward
    double lean = 0;        // whole body, about the feet
    double legSwing = 0;    // left leg +, right leg −
    double breathing = 1;   // vertical scale
    bool cheering = false;
    bool waving = false;
    double armLeft = 36;    // from hanging straight down; the left arm positive
    double armRight = -36;  // the right arm negative
    double headTilt = 0;
    double earWiggle = 0;   // left ear turned by minus it, right ear by plus
    bool blink = false;
    bool happyEyes = false;
    bool sleepyEyes = false;
    bool lookAside = false;
    bool tired = false;     // heavy lids and frown
    bool openMouth = false;
};

// The seated typing pose of `working`, in the flat picture's terms.
struct PandaWorkPose {
    double bob = 0;         // head offset downward is negative: 1.4 sin 4t
    bool blink = false;
    double leftLift = 0;    // paws type in turn
    double rightLift = 0;
};

struct PandaTimeline {
    // A time that is not a finite number, or negative, counts as 0.
    static double clean(double t);
    static bool runsIn(PandaMood mood);
    // The pop-in scale: grows with a slight overshoot over the first 0.45 s.
    static double popScale(double t);
    static PandaPose at(PandaMood mood, double t);
    static PandaWorkPose working(double t);
    // Whether the mood's extra may show: run-in moods only once landed.
    static bool settled(double t) { return clean(t) >= 0.7; }
};

} // namespace pelmora
