// SPDX-License-Identifier: MIT
#include "island/DownloadWatcher.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

std::optional<double> DownloadWatcher::Active::progress() const {
    if (!total || *total <= 0)
        return std::nullopt;
    return std::clamp(double(bytes) / double(*total), 0.0, 1.0);
}

std::optional<double> DownloadWatcher::Active::remaining() const {
    if (!total || !std::isfinite(speed) || speed <= 1)
        return std::nullopt;
    return double(std::max<std::int64_t>(*total - bytes, 0)) / speed;
}

} // namespace pelmora
