// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace ostrel {

// An ICU regular expression compiled without options and run over one line of UTF-8 text at a
// time, under a step limit: a match that runs past it counts as no match, so a hostile line
// costs a bounded time. Thread-safe; matching never changes the pattern.
class LinePattern {
public:
    // Nothing when the expression does not compile. A `shared` pattern lives for the whole run
    // and keeps one matcher per thread; others build a matcher for each search.
    static std::unique_ptr<LinePattern> compile(std::string_view expression, bool shared = false);
    ~LinePattern();
    LinePattern(const LinePattern&) = delete;
    LinePattern& operator=(const LinePattern&) = delete;

    // Whether the expression matches somewhere in `text`. With `groups`, it receives the whole
    // match and then every capture group as views into `text` (empty for a group that took no
    // part). False on no match, at the step limit and on any failure of the engine.
    bool find(std::string_view text, std::vector<std::string_view>* groups = nullptr) const;

    // ICU's unit of the step limit is about a millisecond of matching on a current machine.
    static constexpr std::int32_t stepLimit = 20;

private:
    explicit LinePattern(std::unique_ptr<icu::RegexPattern> pattern, bool shared);

    std::unique_ptr<icu::RegexPattern> m_pattern;
    bool m_shared;
    std::uint64_t m_serial;
};

} // namespace ostrel
