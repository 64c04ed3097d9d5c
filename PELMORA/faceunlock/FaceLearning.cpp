// SPDX-License-Identifier: MIT
#include "faceunlock/FaceLearning.h"

#include "faceunlock/FaceMath.h"

#include <algorithm>

namespace pelmora {

std::vector<FacePrint> FaceLearning::learn(std::vector<FacePrint> learned,
                                           const std::vector<FacePrint>& strong,
                                           const std::vector<FacePrint>& enrolled) {
    const std::size_t take = std::min<std::size_t>(2, strong.size());
    for (std::size_t i = 0; i < take; ++i) {
        const FacePrint& candidate = strong[strong.size() - 1 - i];
        std::vector<FacePrint> known = enrolled;
        known.insert(known.end(), learned.begin(), learned.end());
        if (FaceMath::best(candidate, known) < 0.95f)
            learned.push_back(candidate);
    }
    if (learned.size() > cap)
        learned.erase(learned.begin(), learned.end() - static_cast<std::ptrdiff_t>(cap));
    return learned;
}

} // namespace pelmora
