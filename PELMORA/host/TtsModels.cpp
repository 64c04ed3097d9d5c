// SPDX-License-Identifier: MIT
#include "host/TtsModels.h"

#include <algorithm>

namespace pelmora {

std::size_t TtsArray::count() const {
    std::size_t n = 1;
    for (std::int64_t d : shape)
        n *= std::size_t(std::max<std::int64_t>(d, 0));
    return n;
}

TtsArray TtsArray::zeros(std::vector<std::int64_t> shape) {
    TtsArray out;
    out.shape = std::move(shape);
    out.floats.assign(out.count(), 0.0F);
    return out;
}

TtsArray TtsArray::scalar(float value) {
    TtsArray out;
    out.shape = {1};
    out.floats = {value};
    return out;
}

} // namespace pelmora
