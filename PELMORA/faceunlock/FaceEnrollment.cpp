// SPDX-License-Identifier: MIT
#include "faceunlock/FaceEnrollment.h"

#include "faceunlock/FaceMath.h"

#include <algorithm>

namespace pelmora {

double FaceEnrollment::progress() const {
    return std::min(1.0, static_cast<double>(prints.size()) / (nearTarget + farTarget));
}

double FaceEnrollment::farSize() const {
    if (nearSizes.empty())
        return 0.15;
    auto sorted = nearSizes;
    std::sort(sorted.begin(), sorted.end());
    return std::max(0.75 * sorted[sorted.size() / 2], 0.15);
}

bool FaceEnrollment::add(const FacePrint& print, bool isFar, std::optional<double> size) {
    if (isFar ? !(near() >= nearTarget && far < farTarget) : near() >= nearTarget)
        return false;
    if (!prints.empty()) {
        const FacePrint& first = prints.front();
        if (print.size() != first.size())
            return false;
        if (FaceMath::similarity(print, first) < (isFar ? 0.75f : 0.8f))
            return false;
        if (!(FaceMath::best(print, prints) < 0.97f))
            return false;
    } else if (!FaceMath::unit(print)) {
        return false; // a print of nothing, or of NaN, never starts an enrolment
    }
    prints.push_back(print);
    if (isFar)
        ++far;
    else if (size)
        nearSizes.push_back(*size);
    return true;
}

bool FaceEnrollment::finished(double scanning, double sinceNew,
                              std::optional<double> farPhase) const {
    if (complete())
        return true;
    if (static_cast<int>(prints.size()) >= enough && sinceNew > (nearDone() ? 10.0 : 8.0))
        return true;
    if (farPhase && *farPhase > 20)
        return true;
    return scanning > 30 && prints.size() >= 6;
}

} // namespace pelmora
