// SPDX-License-Identifier: MIT
#include "island/PandaTimeline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelmora {

namespace {
constexpr double kTimelinePi = std::numbers::pi;
constexpr double kRunIn = 0.7;
} // namespace

double PandaTimeline::clean(double t) {
    return std::isfinite(t) && t > 0 ? t : 0.0;
}

bool PandaTimeline::runsIn(PandaMood mood) {
    return mood == PandaMood::done || mood == PandaMood::ask || mood == PandaMood::limit ||
           mood == PandaMood::alarm;
}

double PandaTimeline::popScale(double t) {
    t = clean(t);
    return t < 0.45 ? 0.55 + 0.53 * std::sin(0.62 * kTimelinePi * t / 0.45) : 1.0;
}

PandaPose PandaTimeline::at(PandaMood mood, double t) {
    t = clean(t);
    PandaPose pose;
    pose.runIn = runsIn(mood);
    double& s = pose.settle;
    if (pose.runIn) {
        const double p = std::clamp(t / kRunIn, 0.0, 1.0);
        pose.running = p < 1;
        pose.offset = -125 * std::pow(1 - p, 3);
        s = std::max(0.0, t - kRunIn);
        pose.landing = s < 0.28 ? std::sin(kTimelinePi * s / 0.28) : 0.0;
    } else {
        s = t;
        pose.pop = popScale(t);
    }
    const bool running = pose.running;
    pose.cheering = !running && mood == PandaMood::done && s < 1.9;

    if (running)
        pose.lift = 4 * std::abs(std::sin(15 * t));
    else if (pose.cheering)
        pose.lift = 12 * std::max(0.0, std::sin(7.2 * s));
    else if (mood == PandaMood::hello)
        pose.lift = 6 * std::max(0.0, std::sin(2 * kTimelinePi * std::min(t, 0.5)));
    else if (mood == PandaMood::dance)
        pose.lift = 4 * std::abs(std::sin(4.2 * t));

    if (running)
        pose.lean = 9;
    else if (mood == PandaMood::ask)
        pose.lean = 2.5 * std::sin(2.1 * s);
    else if (mood == PandaMood::limit)
        pose.lean = -6;
    else if (mood == PandaMood::alarm)
        pose.lean = s < 1.4 ? 3.5 * std::sin(38 * s) : 0.0;
    else if (mood == PandaMood::sleepy)
        pose.lean = 3 * std::sin(0.9 * t);
    else if (mood == PandaMood::dance)
        pose.lean = 9 * std::sin(4.2 * t);

    pose.legSwing = running ? 32 * std::sin(30 * t) : 0.0;
    pose.breathing = (1 + 0.018 * std::sin(2.6 * t)) * (1 - 0.11 * pose.landing);

    if (running) {
        pose.armLeft = 34;
        pose.armRight = -34;
    } else if (pose.cheering) {
        const double a = 128 + 10 * std::sin(14 * s);
        pose.armLeft = a;
        pose.armRight = -a;
    } else if (mood == PandaMood::sleepy) {
        pose.armLeft = 24;
        pose.armRight = -24;
    } else if (mood == PandaMood::dance) {
        pose.armLeft = 70 + 62 * std::sin(8.4 * t);
        pose.armRight = 62 * std::sin(8.4 * t) - 70;
    }
    pose.waving = !running && (mood == PandaMood::ask || mood == PandaMood::alarm ||
                               (mood == PandaMood::hello && s < 2.6));
    if (pose.waving)
        pose.armRight = 18 * std::sin((mood == PandaMood::alarm ? 16 : 9.5) * s) - 122;

    if (running)
        pose.headTilt = -4;
    else if (mood == PandaMood::ask)
        pose.headTilt = 7;
    else if (mood == PandaMood::limit)
        pose.headTilt = -9;

    pose.earWiggle = running ? 7 * std::sin(30 * t) : 1.5 * std::sin(1.3 * t);
    pose.blink = std::fmod(t, 3.6) > 3.47;
    pose.happyEyes = (pose.cheering && pose.lift > 4) || (mood == PandaMood::dance && std::sin(2.1 * t) > 0.3);
    pose.sleepyEyes = mood == PandaMood::sleepy;
    pose.lookAside = mood == PandaMood::ask && settled(t);
    pose.tired = mood == PandaMood::limit && settled(t);
    pose.openMouth = pose.cheering;
    return pose;
}

PandaWorkPose PandaTimeline::working(double t) {
    t = clean(t);
    PandaWorkPose pose;
    pose.bob = 1.4 * std::sin(4 * t);
    pose.blink = std::fmod(t, 4.0) > 3.86;
    pose.leftLift = 5 * std::max(0.0, std::sin(15 * t));
    pose.rightLift = 5 * std::max(0.0, -std::sin(15 * t));
    return pose;
}

} // namespace pelmora
