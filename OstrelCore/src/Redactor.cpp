// SPDX-License-Identifier: MIT
#include <OstrelCore/Redactor.h>

#include "PrivateKeyScan.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <vector>

namespace ostrel {
namespace {

// ICU counts match steps, not wall time, so the bound is the same on every
// machine; one unit is a few tenths of a millisecond here. A clean pass over five
// megabytes of ordinary text takes a fraction of this.
constexpr int32_t kTimeLimit = 1000;
// Heap given to one matcher's backtracking stack, in kilobytes.
constexpr int32_t kStackLimitKB = 8 * 1024;

struct Pattern {
    std::string kind;
    std::unique_ptr<icu::RegexPattern> expression;
    bool keepsName = false;
    bool luhn = false;
    std::vector<icu::UnicodeString> hints;
    bool caseless = false;
};

std::unique_ptr<icu::RegexPattern> compile(const char* source)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, parseError, status));
    if (U_FAILURE(status))
        return nullptr; // fixed texts; a failure here would be a programming error caught by tests
    return pattern;
}

Pattern make(const char* kind, const char* expression, std::vector<const char*> hints,
             bool caseless = false, bool keepsName = false, bool luhn = false)
{
    Pattern p;
    p.kind = kind;
    p.expression = compile(expression);
    p.keepsName = keepsName;
    p.luhn = luhn;
    p.caseless = caseless;
    for (const char* h : hints)
        p.hints.push_back(icu::UnicodeString::fromUTF8(h));
    return p;
}

const std::vector<Pattern>& patterns()
{
    static const std::vector<Pattern> table = [] {
        std::vector<Pattern> t;
        t.push_back(make("api-key", R"(\bsk-(?:ant-|proj-|or-)?[A-Za-z0-9_\-]{20,})", {"sk-"}));
        t.push_back(make("api-key", R"(\bAIza[A-Za-z0-9_\-]{35}\b)", {"AIza"}));
        t.push_back(make("aws-key", R"(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)", {"AKIA", "ASIA"}));
        t.push_back(make("github-token",
                         R"(\b(?:(?:ghp|gho|ghu|ghs|ghr)_[A-Za-z0-9]{30,}|github_pat_[A-Za-z0-9_]{40,})\b)",
                         {"ghp_", "gho_", "ghu_", "ghs_", "ghr_", "github_pat_"}));
        t.push_back(make("slack-token", R"(\bxox[abeprs]-[A-Za-z0-9\-]{10,}\b)", {"xox"}));
        t.push_back(make("jwt",
                         R"(\beyJ[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,}\b)",
                         {"eyJ"}));
        t.push_back(make("bearer", R"((?i)\bbearer\s+[A-Za-z0-9\-._~+/]{20,}=*)", {"bearer"}, true));
        t.push_back(make("secret",
                         "(?i)\\b(password|passwd|passcode|pwd|secret|token"
                         "|api[_\\-]?key|access[_\\-]?key|client[_\\-]?secret|\u043f\u0430\u0440\u043e\u043b\u044c)\\b"
                         "(\\s*[:=]\\s*)(\"[^\"]*\"|'[^']*'|\\S+)",
                         {"pass", "pwd", "secret", "token", "key", "\u043f\u0430\u0440\u043e\u043b\u044c"},
                         true, true));
        t.push_back(make("card", R"(\b(?:\d[ \-]?){12,18}\d\b)", {}, false, false, true));
        return t;
    }();
    return table;
}

bool luhnValid(const icu::UnicodeString& match)
{
    std::vector<int> digits;
    for (int32_t i = 0; i < match.length();) {
        UChar32 c = match.char32At(i);
        i += U16_LENGTH(c);
        if (c == ' ' || c == '-')
            continue;
        int32_t value = u_charDigitValue(c);
        if (value >= 0)
            digits.push_back(value);
    }
    if (digits.size() < 13 || digits.size() > 19)
        return false;
    bool allSame = true;
    for (int d : digits)
        allSame = allSame && d == digits.front();
    if (allSame)
        return false;
    int sum = 0;
    bool doubleIt = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        int d = *it;
        if (doubleIt) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        doubleIt = !doubleIt;
    }
    return sum % 10 == 0;
}

bool hintsAllow(const Pattern& p, const icu::UnicodeString& input, const icu::UnicodeString& lowered)
{
    if (p.hints.empty())
        return true;
    const icu::UnicodeString& haystack = p.caseless ? lowered : input;
    for (const auto& hint : p.hints) {
        if (haystack.indexOf(hint) >= 0)
            return true;
    }
    return false;
}

struct Replacement {
    int32_t start;
    int32_t end;
    icu::UnicodeString text;
};

// Runs one pattern over the working text. Returns false when the matcher could not
// finish (step or stack limit, or any other engine failure).
bool applyPattern(const Pattern& p, icu::UnicodeString& working, bool& changed)
{
    if (!p.expression)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(p.expression->matcher(working, status));
    if (U_FAILURE(status))
        return false;
    matcher->setTimeLimit(kTimeLimit, status);
    matcher->setStackLimit(kStackLimitKB * 1024, status);
    if (U_FAILURE(status))
        return false;

    std::vector<Replacement> replacements;
    while (matcher->find(status)) {
        int32_t start = matcher->start(status);
        int32_t end = matcher->end(status);
        if (U_FAILURE(status))
            return false;
        if (p.luhn && !luhnValid(working.tempSubStringBetween(start, end)))
            continue;
        icu::UnicodeString mask;
        if (p.keepsName && matcher->start(1, status) >= 0 && matcher->start(2, status) >= 0) {
            mask = matcher->group(1, status);
            mask += matcher->group(2, status);
            mask += icu::UnicodeString::fromUTF8("[redacted]");
        } else {
            mask = icu::UnicodeString::fromUTF8("[redacted " + p.kind + "]");
        }
        if (U_FAILURE(status))
            return false;
        replacements.push_back({start, end, mask});
    }
    if (U_FAILURE(status))
        return false;
    if (replacements.empty())
        return true;

    // One forward pass keeps the cost linear however many matches there are.
    icu::UnicodeString out;
    int32_t copied = 0;
    for (const auto& r : replacements) {
        out.append(working, copied, r.start - copied);
        out.append(r.text);
        copied = r.end;
    }
    out.append(working, copied, working.length() - copied);
    working = std::move(out);
    changed = true;
    return true;
}

} // namespace

std::string Redactor::redact(std::string_view text)
{
    if (text.empty())
        return std::string();

    std::optional<std::string> keysMasked = redactPrivateKeyBlocks(text);
    const std::string_view afterKeys = keysMasked ? std::string_view(*keysMasked) : text;

    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    icu::UnicodeString lowered(input);
    lowered.toLower(icu::Locale::getRoot());
    size_t asciiDigits = 0;
    for (char c : text)
        asciiDigits += (c >= '0' && c <= '9') ? 1 : 0;

    icu::UnicodeString working = keysMasked
        ? icu::UnicodeString::fromUTF8(icu::StringPiece(afterKeys.data(), int32_t(afterKeys.size())))
        : input;
    bool changed = keysMasked.has_value();
    for (const Pattern& p : patterns()) {
        if (p.luhn && asciiDigits <= 12)
            continue;
        if (!hintsAllow(p, input, lowered))
            continue;
        if (!applyPattern(p, working, changed))
            return std::string(wholeMask);
    }
    if (!changed)
        return std::string(text);
    std::string out;
    working.toUTF8String(out);
    return out;
}

bool Redactor::containsSecret(std::string_view text)
{
    return redact(text) != text;
}

} // namespace ostrel
