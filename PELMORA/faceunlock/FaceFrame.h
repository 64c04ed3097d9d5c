// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <vector>

namespace pelmora {

// A face print: unit-length 32-bit floats from the recognition network.
using FacePrint = std::vector<float>;

// What one camera picture showed of the chosen (widest) face.
struct FaceFrame {
    std::optional<FacePrint> print; // absent when none was asked for or none could be made
    std::optional<double> eyes;     // eye openness; absent when neither eye could be measured
    double size = 0;                // face width as a fraction of the picture width
};

} // namespace pelmora
