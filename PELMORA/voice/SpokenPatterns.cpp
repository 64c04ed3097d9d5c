// SPDX-License-Identifier: MIT
#include "voice/SpokenPatterns.h"

#include "spine/Phrase.h"

#include <map>
#include <memory>
#include <mutex>

namespace pelmora::spokenpass {

namespace {

// Steps of the matcher, in units of ten thousand, one search may take. Replies are short and
// the patterns plain, so only a pathological text reaches it; the search restarts at every
// match, so a long text of many matches does not add up to it.
constexpr int32_t kPatternStepLimit = 200;

struct PatternCache {
    std::mutex lock;
    std::map<icu::UnicodeString, std::unique_ptr<icu::RegexPattern>> known;
};

PatternCache& patternCache() {
    static PatternCache* cache = new PatternCache; // lives to the end; passes may run at exit
    return *cache;
}

icu::UnicodeString patternKey(const icu::UnicodeString& pattern, bool caseInsensitive) {
    icu::UnicodeString key(caseInsensitive ? u"1|" : u"0|");
    key += pattern;
    return key;
}

} // namespace

const icu::RegexPattern* regex(const icu::UnicodeString& pattern, bool caseInsensitive) {
    PatternCache& cache = patternCache();
    const icu::UnicodeString key = patternKey(pattern, caseInsensitive);
    const std::lock_guard guard(cache.lock);
    if (const auto found = cache.known.find(key); found != cache.known.end())
        return found->second.get();
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(pattern, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, error, status));
    if (U_FAILURE(status) || !compiled)
        return nullptr;
    const icu::RegexPattern* result = compiled.get();
    cache.known.emplace(key, std::move(compiled));
    return result;
}

bool regexKnown(const icu::UnicodeString& pattern, bool caseInsensitive) {
    PatternCache& cache = patternCache();
    const icu::UnicodeString key = patternKey(pattern, caseInsensitive);
    const std::lock_guard guard(cache.lock);
    return cache.known.contains(key);
}

std::optional<icu::UnicodeString> replaced(const icu::UnicodeString& text, const icu::RegexPattern& expression,
                                           const Replacement& replacement) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(expression.matcher(text, status));
    if (U_FAILURE(status) || !matcher)
        return std::nullopt;
    icu::UnicodeString out;
    int32_t position = 0; // copied up to here
    int32_t from = 0;     // the next search starts here
    const int32_t groupCount = matcher->groupCount();
    while (from <= text.length()) {
        // A search from a position resets the matcher, and with it the step count.
        matcher->setTimeLimit(kPatternStepLimit, status);
        const bool found = matcher->find(from, status);
        if (U_FAILURE(status))
            return std::nullopt;
        if (!found)
            break;
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        Groups groups;
        groups.reserve(static_cast<std::size_t>(groupCount) + 1);
        for (int32_t g = 0; g <= groupCount; ++g) {
            const int32_t groupStart = matcher->start(g, status);
            if (groupStart < 0)
                groups.emplace_back(std::nullopt);
            else
                groups.emplace_back(matcher->group(g, status));
        }
        if (U_FAILURE(status))
            return std::nullopt;
        if (std::optional<icu::UnicodeString> with = replacement(groups)) {
            out.append(text, position, start - position);
            out += *with;
            position = end;
        }
        from = end > start ? end : end + 1;
    }
    out.append(text, position, text.length() - position);
    return out;
}

bool replaceIn(icu::UnicodeString& text, const icu::UnicodeString& pattern, bool caseInsensitive,
               const Replacement& replacement) {
    const icu::RegexPattern* expression = regex(pattern, caseInsensitive);
    if (!expression)
        return false;
    std::optional<icu::UnicodeString> out = replaced(text, *expression, replacement);
    if (!out)
        return false;
    text = std::move(*out);
    return true;
}

icu::UnicodeString unicode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string_view dotWord(Language language) {
    static constexpr Phrase dot{"dot", "точка", "крапка", "point"};
    return dot.text(language);
}

} // namespace pelmora::spokenpass
