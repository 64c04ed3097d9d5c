// SPDX-License-Identifier: MIT
#pragma once

#include "faceunlock/FaceFrame.h"

#include <optional>
#include <vector>

namespace pelmora {

// The prints of a set-up: close-up ones from varied head positions, then a few from farther
// away, each the same person as the first and no near copy of one taken.
struct FaceEnrollment {
    static constexpr int nearTarget = 12;
    static constexpr int farTarget = 4;
    static constexpr int enough = 8;

    std::vector<FacePrint> prints;
    int far = 0;
    std::vector<double> nearSizes;

    int near() const { return static_cast<int>(prints.size()) - far; }
    bool nearDone() const { return near() >= nearTarget; }
    bool complete() const { return far >= farTarget && near() >= nearTarget; }
    double progress() const;
    // The largest face size a far print may have.
    double farSize() const;

    bool add(const FacePrint& print, bool isFar, std::optional<double> size);
    // `far`: seconds since the far phase began, when it has.
    bool finished(double scanning, double sinceNew, std::optional<double> farPhase) const;
};

} // namespace pelmora
