// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <vector>

namespace pelmora {

// Words set into rows no wider than the card: each row takes words while they fit with the
// spaces between them; a word wider than the card stands alone on its row.
struct WordFlow {
    // The first word of each row, in order; empty for no words.
    static std::vector<std::size_t> rows(const std::vector<double>& widths, double space, double width);
};

} // namespace pelmora
