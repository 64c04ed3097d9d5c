// SPDX-License-Identifier: MIT
// How demanding a request is, from its text alone (NeuralRouter::complexity and files).
#include <OstrelRouter/NeuralRouter.h>

#include <OstrelCore/JSONSchema.h>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <set>

namespace ostrel {

namespace {

constexpr std::array<std::string_view, 17> taskStems{
    "then", "step", "plan", "organiz", "sort", "compar", "analy", "refactor", "потом",
    "затем", "шаг", "план", "разбер", "отсорт", "сравн", "анализ", "проанализ",
};
constexpr std::array<std::string_view, 12> taskPhrases{
    "after that", "and also", "write code", "explain why", "после этого", "и ещё",
    "объясни почему", "напиши код", "race condition", "memory leak", "step by step", "по шагам",
};
constexpr std::array<std::string_view, 22> hardStems{
    "fix", "bug", "debug", "implement", "migrat", "optimi", "architect", "deadlock", "crash", "test", "почини",
    "исправ", "баг", "отлад", "реализ", "мигр", "оптимиз", "архитект", "гонк", "падает", "утечк", "тест",
};
constexpr std::array<std::string_view, 5> errorMarkers{"error:", "exception", "traceback", "fatal", "ошибка:"};
constexpr std::array<std::string_view, 10> simpleStems{
    "translate", "summar", "переведи", "кратко", "перескажи", "сколько", "rename", "переименуй", "typo", "опечат",
};
constexpr std::array<std::string_view, 3> simplePhrases{"what time", "what is", "что такое"};

constexpr std::array<std::string_view, 30> sourceExtensions{
    "swift", "ts", "tsx", "js", "jsx", "py", "rb", "go", "rs", "java", "kt", "c", "cc", "cpp", "h",
    "m", "mm", "cs", "php", "html", "css", "scss", "json", "yml", "yaml", "toml", "sql", "sh", "vue", "svelte",
};

icu::UnicodeString wide(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Lower case without a locale, in composed form, so that phrases compare as a person reads them.
std::string lowered(std::string_view text)
{
    icu::UnicodeString value = wide(text);
    value.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString composed = nfc->normalize(value, status);
        if (U_SUCCESS(status))
            value = composed;
    }
    std::string out;
    value.toUTF8String(out);
    return out;
}

// The longest runs of letters (with the marks that belong to them); everything else separates.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = -1;
    for (int32_t i = 0; i < length;) {
        const int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        const auto category = U_GET_GC_MASK(c);
        const bool letter = c >= 0 && (category & U_GC_L_MASK) != 0;
        const bool mark = c >= 0 && (category & U_GC_M_MASK) != 0;
        if (letter || (mark && start >= 0)) {
            if (start < 0)
                start = at;
        } else if (start >= 0) {
            out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
            start = -1;
        }
    }
    if (start >= 0)
        out.push_back(text.substr(static_cast<std::size_t>(start)));
    return out;
}

template <std::size_t N>
int stemHits(const std::array<std::string_view, N>& stems, const std::vector<std::string_view>& words)
{
    int hits = 0;
    for (std::string_view stem : stems)
        if (std::any_of(words.begin(), words.end(), [stem](std::string_view word) { return word.starts_with(stem); }))
            ++hits;
    return hits;
}

template <std::size_t N>
int phraseHits(const std::array<std::string_view, N>& phrases, std::string_view text)
{
    int hits = 0;
    for (std::string_view phrase : phrases)
        if (text.find(phrase) != std::string_view::npos)
            ++hits;
    return hits;
}

bool separatesTokens(UChar32 c)
{
    switch (c) {
    case ',': case ';': case ':': case '(': case ')': case '[': case ']': case '{': case '}': case '\'': case '"':
    case '`':
        return true;
    default:
        return c < 0 ? false : u_isUWhiteSpace(c) != 0;
    }
}

bool namesFile(std::string_view token)
{
    if (token.ends_with('.'))
        token.remove_suffix(1);
    const std::size_t dot = token.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    const std::string extension = lowered(token.substr(dot + 1));
    return std::find(sourceExtensions.begin(), sourceExtensions.end(), extension) != sourceExtensions.end();
}

} // namespace

std::int64_t NeuralRouter::files(std::string_view text)
{
    std::set<std::string_view> named;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    auto take = [&](int32_t end) {
        if (end > start) {
            const std::string_view token = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
            if (namesFile(token)) {
                std::string_view name = token;
                if (name.ends_with('.'))
                    name.remove_suffix(1);
                named.insert(name);
            }
        }
    };
    for (int32_t i = 0; i < length;) {
        const int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (separatesTokens(c)) {
            take(at);
            start = i;
        }
    }
    take(length);
    return static_cast<std::int64_t>(named.size());
}

double NeuralRouter::complexity(std::string_view prompt, std::int64_t attachedCharacters, std::int64_t tools)
{
    const std::string low = lowered(prompt);
    const std::vector<std::string_view> lowWords = words(low);

    const int hits = stemHits(taskStems, lowWords) + phraseHits(taskPhrases, low) + stemHits(hardStems, lowWords);
    double value = 0.2 + 0.12 * hits;
    if (prompt.find("```") != std::string_view::npos || phraseHits(errorMarkers, low) > 0)
        value += 0.1;

    // Negative counts are meaningless and count as none.
    const double attached = static_cast<double>(std::max<std::int64_t>(attachedCharacters, 0));
    const double offered = static_cast<double>(std::max<std::int64_t>(tools, 0));
    value += std::min(0.04 * static_cast<double>(files(prompt)), 0.16);
    value += std::min(static_cast<double>(characterCount(prompt)) / 2000, 0.2);
    value += std::min(attached / 40000, 0.2);
    value += std::min(0.01 * offered, 0.15);

    if (stemHits(simpleStems, lowWords) > 0 || phraseHits(simplePhrases, low) > 0)
        value -= 0.1;
    return std::clamp(value, 0.05, 0.95);
}

} // namespace ostrel
