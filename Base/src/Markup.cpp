// SPDX-License-Identifier: MIT
#include "Base/Markup.h"

namespace base {

namespace {

std::string escaped(std::string_view text, bool quote) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += quote ? "&quot;" : "\""; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

std::string escapedMarkupText(std::string_view text) { return escaped(text, false); }

std::string escapedMarkup(std::string_view text) { return escaped(text, true); }

} // namespace base
