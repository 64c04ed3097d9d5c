// SPDX-License-Identifier: MIT
#include "LinePattern.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <atomic>
#include <unordered_map>

namespace ostrel {
namespace {

std::atomic<std::uint64_t> nextSerial{1};

// Heap given to one matcher's backtracking stack.
constexpr std::int32_t kStackLimitBytes = 4 * 1024 * 1024;

bool prepare(icu::RegexMatcher& matcher)
{
    UErrorCode status = U_ZERO_ERROR;
    matcher.setTimeLimit(LinePattern::stepLimit, status);
    matcher.setStackLimit(kStackLimitBytes, status);
    return U_SUCCESS(status);
}

} // namespace

LinePattern::LinePattern(std::unique_ptr<icu::RegexPattern> pattern, bool shared)
    : m_pattern(std::move(pattern)), m_shared(shared), m_serial(nextSerial.fetch_add(1))
{
}

LinePattern::~LinePattern() = default;

std::unique_ptr<LinePattern> LinePattern::compile(std::string_view expression, bool shared)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    UText text = UTEXT_INITIALIZER;
    utext_openUTF8(&text, expression.data(), static_cast<int64_t>(expression.size()), &status);
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(&text, 0, parseError, status));
    utext_close(&text);
    if (U_FAILURE(status) || !pattern)
        return nullptr;
    return std::unique_ptr<LinePattern>(new LinePattern(std::move(pattern), shared));
}

bool LinePattern::find(std::string_view line, std::vector<std::string_view>* groups) const
{
    UErrorCode status = U_ZERO_ERROR;
    UText text = UTEXT_INITIALIZER;
    utext_openUTF8(&text, line.data(), static_cast<int64_t>(line.size()), &status);
    if (U_FAILURE(status))
        return false;

    std::unique_ptr<icu::RegexMatcher> own;
    icu::RegexMatcher* matcher = nullptr;
    if (m_shared) {
        // Keyed by serial, not address: shared patterns are never freed, but a serial cannot be
        // reused even if one were.
        thread_local std::unordered_map<std::uint64_t, std::unique_ptr<icu::RegexMatcher>> matchers;
        auto& slot = matchers[m_serial];
        if (!slot) {
            slot.reset(m_pattern->matcher(status));
            if (U_FAILURE(status) || !slot || !prepare(*slot)) {
                slot.reset();
                utext_close(&text);
                return false;
            }
        }
        matcher = slot.get();
        matcher->reset(&text);
    } else {
        own.reset(m_pattern->matcher(status));
        if (U_FAILURE(status) || !own || !prepare(*own)) {
            utext_close(&text);
            return false;
        }
        own->reset(&text);
        matcher = own.get();
    }

    const bool found = matcher->find(status) && U_SUCCESS(status);
    if (found && groups) {
        groups->clear();
        const int32_t count = matcher->groupCount();
        for (int32_t g = 0; g <= count; ++g) {
            const int64_t start = matcher->start64(g, status);
            const int64_t end = matcher->end64(g, status);
            if (U_FAILURE(status) || start < 0 || end < start || static_cast<std::size_t>(end) > line.size())
                groups->emplace_back();
            else
                groups->push_back(line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
            status = U_ZERO_ERROR;
        }
    }
    // The kept matcher holds a shallow copy of this text; it is not read again before the next
    // reset points it at another line.
    utext_close(&text);
    return found;
}

} // namespace ostrel
