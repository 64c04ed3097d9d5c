// SPDX-License-Identifier: MIT
#include "faceunlock/FaceMatch.h"

#include "faceunlock/FaceEngine.h"

#include <algorithm>

namespace pelmora {

FaceMatch::FaceMatch(std::vector<FacePrint> prints, std::optional<int> enrolled, bool needsBlink,
                     int needed)
    : prints(std::move(prints)), needsBlink(needsBlink), needed(std::max(needed, 1)) {
    const int count = static_cast<int>(this->prints.size());
    this->enrolled = enrolled ? std::clamp(*enrolled, 0, count) : count;
}

void FaceMatch::add(const FaceFrame& frame) {
    const auto& e = frame.eyes;
    if (e) {
        blink.add(*e);
        widestEyes = std::max(widestEyes, *e);
    }
    if (!frame.print)
        return;
    const FacePrint& p = *frame.print;
    ++seen;
    sizes.push_back(frame.size);
    const float b = FaceMath::best(p, prints);
    best = std::max(best, b);
    if (b < threshold) {
        ++unlike;
        return;
    }
    const bool looking = frame.size >= FaceEngine::farFace
                             ? e && *e >= openEyes && *e >= 0.6 * widestEyes
                             : !e || (*e >= 0.08 && *e >= 0.45 * widestEyes);
    if (!looking) {
        ++notLooking;
        return;
    }
    ++matched;
    const std::vector<FacePrint> enrolledPrints(prints.begin(), prints.begin() + enrolled);
    if (FaceMath::best(p, enrolledPrints) < threshold)
        return;
    strong.push_back(p);
    if (strong.size() > strongKept)
        strong.erase(strong.begin(), strong.end() - static_cast<std::ptrdiff_t>(strongKept));
}

double FaceMatch::typicalSize() const {
    if (sizes.empty())
        return 0;
    auto sorted = sizes;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}

} // namespace pelmora
