// SPDX-License-Identifier: MIT
#pragma once

namespace pelmora {

// A damped spring given by its response (period of the undamped oscillation, seconds)
// and damping fraction (ratio to critical damping), for unit mass.
struct Spring {
    double response = 0.5;
    double dampingFraction = 1.0;
    double blendDuration = 0;

    double stiffness() const; // (2π / response)²
    double damping() const;   // 4π × dampingFraction / response

    // Offset from the target and its velocity t seconds after release from offset x0 at velocity
    // v0.
    struct State {
        double offset;
        double velocity;
    };
    State at(double x0, double v0, double t) const;
    // Time after which an offset of 1 stays within 0.1 % of the target.
    double settleTime() const;
};

// The two springs of all views.
struct Animation {
    static const Spring& panelSpring(); // 0.34 s, 0.86
    static const Spring& quickSpring(); // 0.24 s, 0.8
};

} // namespace pelmora
