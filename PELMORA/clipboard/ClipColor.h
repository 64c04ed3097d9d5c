// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string_view>

namespace pelmora {

// The lenient reader of a colour entry's text, for drawing it: "#RGB", "#RRGGBB", "#RRGGBBAA" (with
// or without "#") and anything starting with "rgb" that holds three or four numbers. Numbers are
// passed on unclamped. Callers draw a neutral grey when it gives none.
struct ClipColor {
    struct RGBA {
        double red = 0, green = 0, blue = 0, alpha = 1;
        friend bool operator==(const RGBA&, const RGBA&) = default;
    };
    static std::optional<RGBA> parse(std::string_view text);
};

// Whether a text reads as program code: at least two distinct markers among braces, semicolons,
// arrows, closing tags and a few keywords.
bool looksLikeCode(std::string_view text);

} // namespace pelmora
