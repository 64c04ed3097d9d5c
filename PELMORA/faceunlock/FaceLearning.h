// SPDX-License-Identifier: MIT
#pragma once

#include "faceunlock/FaceFrame.h"

#include <vector>

namespace pelmora {

// Extra prints of the person taken from accepted scans, compared with the enrolled ones later.
namespace FaceLearning {

inline constexpr std::size_t cap = 16;

// The newest two strong prints, newest first, each kept when it is new enough (below 0.95
// against every enrolled and learned print so far); the newest 16 learned prints remain.
std::vector<FacePrint> learn(std::vector<FacePrint> learned, const std::vector<FacePrint>& strong,
                             const std::vector<FacePrint>& enrolled);

} // namespace FaceLearning

} // namespace pelmora
