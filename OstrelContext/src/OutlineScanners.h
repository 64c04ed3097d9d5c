// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelContext/CodeOutline.h>

#include "OutlineRules.h"

#include <string>
#include <string_view>
#include <vector>

// The line-by-line outliners behind CodeOutline::symbols. Each takes the text's lines and
// returns symbols in line order.
namespace ostrel::outline {

using Lines = std::vector<std::string_view>;
using Symbols = std::vector<CodeOutline::Symbol>;

Symbols python(const Lines& lines);
Symbols markdown(const Lines& lines);
Symbols ruby(const Lines& lines);
Symbols make(const Lines& lines);
Symbols braces(const Lines& lines, const OutlineRules& rules);

// Blanks comments and string contents line by line for the brace outliner: a string becomes
// two double quotes, a comment vanishes. Block comments and multi-line strings carry over.
class Scanner {
public:
    explicit Scanner(const OutlineRules::Flags& flags) : m_flags(flags) {}
    std::string clean(std::string_view line);

private:
    OutlineRules::Flags m_flags;
    bool m_inBlockComment = false;
    bool m_inTripleString = false;
    bool m_inBacktickString = false;
};

} // namespace ostrel::outline
