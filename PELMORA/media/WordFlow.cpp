// SPDX-License-Identifier: MIT
#include "media/WordFlow.h"

namespace pelmora {

std::vector<std::size_t> WordFlow::rows(const std::vector<double>& widths, double space, double width) {
    std::vector<std::size_t> starts;
    double used = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (starts.empty() || used + space + widths[i] > width) {
            starts.push_back(i);
            used = widths[i];
        } else {
            used += space + widths[i];
        }
    }
    return starts;
}

} // namespace pelmora
