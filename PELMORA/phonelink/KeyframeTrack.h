// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

namespace pelmora {

// One animated value as a list of keyframes: from its initial value it reaches each keyframe's
// value over that keyframe's duration with its timing curve, then holds the last one.
class KeyframeTrack {
public:
    enum class Curve { linear, easeIn, easeOut, easeInOut };
    struct Key {
        double value;
        double duration; // seconds
        Curve curve;
    };

    KeyframeTrack(double initial, std::vector<Key> keys);

    // The value t seconds after the start: the initial value before it.
    double at(double t) const;
    double duration() const;

    // The standard timing curves as cubic Béziers, at a fraction 0…1 of a segment.
    static double ease(Curve curve, double fraction);

private:
    double m_initial;
    std::vector<Key> m_keys;
};

} // namespace pelmora
