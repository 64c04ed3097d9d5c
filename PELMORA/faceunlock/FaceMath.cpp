// SPDX-License-Identifier: MIT
#include "faceunlock/FaceMath.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

std::optional<double>
FaceMath::eyeOpenness(const std::vector<std::optional<std::vector<FacePoint>>>& eyes) {
    double sum = 0;
    int counted = 0;
    for (const auto& eye : eyes) {
        if (!eye || eye->size() < 4)
            continue;
        const auto [left, right] =
            std::minmax_element(eye->begin(), eye->end(),
                                [](const FacePoint& a, const FacePoint& b) { return a.x < b.x; });
        const auto [top, bottom] =
            std::minmax_element(eye->begin(), eye->end(),
                                [](const FacePoint& a, const FacePoint& b) { return a.y < b.y; });
        const double width = right->x - left->x;
        if (!(width > 0))
            continue;
        const double ratio = (bottom->y - top->y) / width;
        if (!std::isfinite(ratio))
            continue;
        sum += ratio;
        ++counted;
    }
    if (counted == 0)
        return std::nullopt;
    return sum / counted;
}

std::optional<FacePrint> FaceMath::unit(const std::vector<float>& values) {
    float squares = 0;
    for (float value : values)
        squares += value * value;
    const float length = std::sqrt(squares);
    if (!(length > 0) || !std::isfinite(length))
        return std::nullopt;
    FacePrint scaled(values.size());
    std::transform(values.begin(), values.end(), scaled.begin(),
                   [length](float v) { return v / length; });
    return scaled;
}

float FaceMath::similarity(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.empty() || a.size() != b.size())
        return -1;
    float dot = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        dot += a[i] * b[i];
    // A print holding a NaN is like nothing.
    return std::isfinite(dot) ? dot : -1.0f;
}

float FaceMath::best(const std::vector<float>& print, const std::vector<FacePrint>& among) {
    float top = -1;
    for (const auto& other : among)
        top = std::max(top, similarity(print, other));
    return top;
}

void BlinkTracker::add(std::optional<double> eyes) {
    if (!eyes || !(*eyes > 0))
        return;
    const double e = *eyes;
    if (openFrames >= 3) {
        if (e < 0.65 * open) {
            ++closedRun;
            return;
        }
        if (e < 0.8 * open)
            return;
    }
    if (closedRun >= 1 && closedRun <= longestBlink)
        blinked = true;
    closedRun = 0;
    open = openFrames == 0 ? e : 0.8 * open + 0.2 * e;
    ++openFrames;
}

} // namespace pelmora
