// SPDX-License-Identifier: MIT
#include "phonelink/KeyframeTrack.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

// y of the Bézier (0,0) (x1,y1) (x2,y2) (1,1) where its x is `x`.
double bezier(double x1, double y1, double x2, double y2, double x) {
    const auto coordinate = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    double lo = 0, hi = 1, s = x;
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (coordinate(x1, x2, s) < x)
            lo = s;
        else
            hi = s;
    }
    return coordinate(y1, y2, s);
}

} // namespace

KeyframeTrack::KeyframeTrack(double initial, std::vector<Key> keys) : m_initial(initial), m_keys(std::move(keys)) {}

double KeyframeTrack::ease(Curve curve, double f) {
    f = std::clamp(f, 0.0, 1.0);
    switch (curve) {
    case Curve::linear: return f;
    case Curve::easeIn: return bezier(0.42, 0, 1, 1, f);
    case Curve::easeOut: return bezier(0, 0, 0.58, 1, f);
    case Curve::easeInOut: return bezier(0.42, 0, 0.58, 1, f);
    }
    return f;
}

double KeyframeTrack::duration() const {
    double total = 0;
    for (const Key& key : m_keys)
        total += key.duration;
    return total;
}

double KeyframeTrack::at(double t) const {
    if (!std::isfinite(t) || t <= 0)
        return m_initial;
    double from = m_initial;
    for (const Key& key : m_keys) {
        if (t < key.duration)
            return from + (key.value - from) * ease(key.curve, key.duration > 0 ? t / key.duration : 1);
        t -= key.duration;
        from = key.value;
    }
    return from;
}

} // namespace pelmora
