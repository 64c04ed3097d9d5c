// SPDX-License-Identifier: MIT
#pragma once

#include "faceunlock/FaceFrame.h"

#include <cmath>

namespace pelmora::test {

// A unit print of 64 values at similarity `toFirst` from axis 0, turned towards axis `side`.
inline FacePrint printAt(float toFirst, int side = 1, std::size_t length = 64) {
    FacePrint print(length, 0.0f);
    print[0] = toFirst;
    print[static_cast<std::size_t>(side)] = std::sqrt(1.0f - toFirst * toFirst);
    return print;
}

inline FacePrint axis(int index, std::size_t length = 64) {
    FacePrint print(length, 0.0f);
    print[static_cast<std::size_t>(index)] = 1.0f;
    return print;
}

} // namespace pelmora::test
