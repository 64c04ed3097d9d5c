// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The small header a rule file may open with: a line "---", lines "key: value" (a value may be
// a bracketed, comma-separated list) or "- item" under the last key, and a closing "---".
struct FrontMatter {
    // Keys lower-cased (ASCII letters). "description" holds its one whole value; other keys the
    // value split at commas, each piece cleaned; an empty value is an empty list.
    std::map<std::string, std::vector<std::string>> values;
    std::string body;

    // Lines are split at line feeds with one trailing carriage return removed, so CR LF files
    // read alike. Without an opening and a closing marker there is no header: no values, and the
    // body is the whole text unchanged. Otherwise the body is the lines after the closing marker,
    // joined by "\n", trimmed of white space and line ends. Never fails.
    static FrontMatter split(std::string_view text);

    // White space (not line ends) trimmed; then one pair of matching enclosing double or single
    // quotes removed. No other unescaping.
    static std::string clean(std::string_view value);

    bool operator==(const FrontMatter&) const = default;
};

} // namespace ostrel
