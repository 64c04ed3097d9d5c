// SPDX-License-Identifier: MIT
#pragma once

// The compiled expressions and the replacement loop that every spoken-text pass shares. Not
// part of the voice library's public face: the passes and their tests use it.

#include "spine/Language.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::spokenpass {

// The compiled expression for a pattern in ICU syntax, or null when it does not compile. One
// compilation per pattern and options per process; a pattern that failed is compiled again on
// its next use. Safe from any thread; the expression is shared read-only.
const icu::RegexPattern* regex(const icu::UnicodeString& pattern, bool caseInsensitive);
// Whether the cache holds a compiled expression for the pattern.
bool regexKnown(const icu::UnicodeString& pattern, bool caseInsensitive);

// The groups of one match, the whole match first; a group that took no part is empty.
using Groups = std::vector<std::optional<icu::UnicodeString>>;
// The replacement of one match, or nothing to leave the match as written.
using Replacement = std::function<std::optional<icu::UnicodeString>(const Groups&)>;

// Every match, left to right, replaced; null when a match runs out of its time limit, so that
// the caller leaves the whole pass out rather than apply half of it.
std::optional<icu::UnicodeString> replaced(const icu::UnicodeString& text, const icu::RegexPattern& expression,
                                           const Replacement& replacement);
// The same over `text` in place; false, with the text as it was, when the pattern does not
// compile or runs out of time.
bool replaceIn(icu::UnicodeString& text, const icu::UnicodeString& pattern, bool caseInsensitive,
               const Replacement& replacement);

// The working copy of one pass. Once one of its patterns does not compile or runs out of time,
// its later steps are skipped and the pass gives back the text it started from: a pass is left
// out whole, never applied in part.
class PassRewrite {
public:
    explicit PassRewrite(const icu::UnicodeString& text) : original_(text), text_(text) {}

    void replace(const icu::UnicodeString& pattern, bool caseInsensitive, const Replacement& replacement) {
        if (!failed_)
            failed_ = !replaceIn(text_, pattern, caseInsensitive, replacement);
    }
    // The copy as it stands, for the steps that need no pattern.
    icu::UnicodeString& text() { return text_; }
    bool failed() const { return failed_; }
    const icu::UnicodeString& result() const { return failed_ ? original_ : text_; }

private:
    icu::UnicodeString original_;
    icu::UnicodeString text_;
    bool failed_ = false;
};

icu::UnicodeString unicode(std::string_view utf8);
std::string utf8(const icu::UnicodeString& text);

// The one of four values that belongs to the language; the values are the passes' static
// tables, which outlive every use of the result.
template <typename T> const T& inLanguage(Language language, const T& en, const T& ru, const T& uk, const T& fr) {
    switch (language) {
    case Language::ru:
        return ru;
    case Language::uk:
        return uk;
    case Language::fr:
        return fr;
    case Language::en:
        break;
    }
    return en;
}

// The word said for the dot of a version number or a web address.
std::string_view dotWord(Language language);

// The passes on text already checked to be UTF-8, in the order the preparation runs them.
icu::UnicodeString dates(const icu::UnicodeString& text, Language language);
icu::UnicodeString versions(const icu::UnicodeString& text, Language language);
icu::UnicodeString numbers(const icu::UnicodeString& text, Language language);

} // namespace pelmora::spokenpass
