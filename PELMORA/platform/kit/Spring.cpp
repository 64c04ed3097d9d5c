// SPDX-License-Identifier: MIT
#include "platform/kit/Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelmora {

namespace {
double omega(const Spring& s) {
    return 2 * std::numbers::pi / std::max(s.response, 1e-6);
}
} // namespace

double Spring::stiffness() const {
    return omega(*this) * omega(*this);
}

double Spring::damping() const {
    return 4 * std::numbers::pi * dampingFraction / std::max(response, 1e-6);
}

Spring::State Spring::at(double x0, double v0, double t) const {
    const double w0 = omega(*this);
    const double z = std::max(dampingFraction, 0.0);
    if (t <= 0)
        return {x0, v0};
    if (z < 1) {
        const double wd = w0 * std::sqrt(1 - z * z);
        const double decay = std::exp(-z * w0 * t);
        const double b = (v0 + z * w0 * x0) / wd;
        const double c = std::cos(wd * t), s = std::sin(wd * t);
        const double x = decay * (x0 * c + b * s);
        const double v = decay * ((b * wd - z * w0 * x0) * c - (x0 * wd + z * w0 * b) * s);
        return {x, v};
    }
    // Critically damped (an over-damped spring is treated alike; none is used).
    const double decay = std::exp(-w0 * t);
    const double b = v0 + w0 * x0;
    return {(x0 + b * t) * decay, (b - w0 * (x0 + b * t)) * decay};
}

double Spring::settleTime() const {
    const double z = std::clamp(dampingFraction, 0.05, 1.0);
    return std::log(1000.0) / (z * omega(*this)) + 0.05;
}

const Spring& Animation::panelSpring() {
    static const Spring s{0.34, 0.86, 0};
    return s;
}

const Spring& Animation::quickSpring() {
    static const Spring s{0.24, 0.8, 0};
    return s;
}

} // namespace pelmora
