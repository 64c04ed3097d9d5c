// SPDX-License-Identifier: MIT
#include "commands/Fuzzy.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace pelmora {

namespace {

// One character (grapheme cluster) of a lower-cased, composed text: its code point when it is
// one, else a number of its own that every cluster of the same units shares.
struct FuzzyChar {
    std::uint32_t key = 0;
    bool wordPart = false;
    bool operator==(const FuzzyChar& other) const { return key == other.key; }
};
using FuzzyText = std::vector<FuzzyChar>;

bool fuzzyWordPart(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

bool fuzzyPlainAscii(std::string_view text) {
    // A carriage return joins the next line feed into one character, so it takes the slow road.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && c != '\r';
    });
}

std::uint32_t fuzzyClusterKey(const char16_t* units, std::size_t length) {
    thread_local std::map<std::u16string, std::uint32_t, std::less<>> clusters;
    const std::u16string_view cluster(units, length);
    auto found = clusters.find(cluster);
    if (found == clusters.end())
        found = clusters.emplace(std::u16string(cluster), 0x110000u + static_cast<std::uint32_t>(clusters.size())).first;
    return found->second;
}

FuzzyText fuzzyFold(std::string_view text) {
    FuzzyText out;
    if (fuzzyPlainAscii(text)) {
        out.reserve(text.size());
        for (char c : text) {
            const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            out.push_back({static_cast<std::uint32_t>(static_cast<unsigned char>(lower)),
                           fuzzyWordPart(static_cast<UChar32>(lower))});
        }
        return out;
    }
    icu::UnicodeString lower =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    lower.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    // Composed, so that a decomposed letter equals its composed form.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status))
        lower = nfc->normalize(lower, status);
    if (U_FAILURE(status))
        return out;

    // A character iterator is costly to make, and the bar scores many candidates per keystroke.
    thread_local std::unique_ptr<icu::BreakIterator> clusters;
    if (!clusters) {
        clusters.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !clusters) {
            clusters.reset();
            return out;
        }
    }
    clusters->setText(lower);
    int32_t start = clusters->first();
    for (int32_t end = clusters->next(); end != icu::BreakIterator::DONE; start = end, end = clusters->next()) {
        FuzzyChar c;
        const UChar32 first = lower.char32At(start);
        const int32_t firstLength = U16_LENGTH(first);
        c.key = end - start == firstLength
                    ? static_cast<std::uint32_t>(first)
                    : fuzzyClusterKey(reinterpret_cast<const char16_t*>(lower.getBuffer()) + start,
                                      static_cast<std::size_t>(end - start));
        c.wordPart = fuzzyWordPart(first);
        out.push_back(c);
    }
    clusters->setText(icu::UnicodeString()); // drop the reference to this call's text
    return out;
}

struct FuzzyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// The folded form of a text, kept: a keystroke scores the same few thousand names again, and
// folding them through ICU is what a search would spend its time on. Dropped whole when full.
const FuzzyText& fuzzyCharacters(std::string_view text) {
    thread_local std::unordered_map<std::string, FuzzyText, FuzzyHash, std::equal_to<>> folded;
    if (auto found = folded.find(text); found != folded.end())
        return found->second;
    if (folded.size() >= 65536)
        folded.clear();
    return folded.emplace(std::string(text), fuzzyFold(text)).first->second;
}

bool fuzzyStartsWith(const FuzzyText& text, std::size_t from, std::size_t to, const FuzzyText& query) {
    return to - from >= query.size() && std::equal(query.begin(), query.end(), text.begin() + static_cast<std::ptrdiff_t>(from));
}

std::vector<UChar32> fuzzyCodePoints(std::string_view text) {
    const icu::UnicodeString string =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::vector<UChar32> out;
    for (int32_t i = 0; i < string.length(); i = string.moveIndex32(i, 1))
        out.push_back(string.char32At(i));
    return out;
}

struct LayoutMaps {
    std::map<UChar32, UChar32> toLatin;
    std::map<UChar32, UChar32> toCyrillic;
};

const LayoutMaps& layoutMaps() {
    static const LayoutMaps maps = [] {
        LayoutMaps built;
        const auto latin = fuzzyCodePoints(Fuzzy::kLatinKeys);
        const auto cyrillic = fuzzyCodePoints(Fuzzy::kCyrillicKeys);
        for (std::size_t i = 0; i < latin.size() && i < cyrillic.size(); ++i) {
            built.toLatin[cyrillic[i]] = latin[i];
            built.toCyrillic[latin[i]] = cyrillic[i];
        }
        return built;
    }();
    return maps;
}

} // namespace

std::optional<double> Fuzzy::score(std::string_view rawText, std::string_view rawQuery) {
    if (rawQuery.empty())
        return std::nullopt;
    // One query is scored against every candidate of a keystroke: its folded form is kept apart
    // from the texts', whose cache may be emptied while this call holds it.
    thread_local std::string lastQuery;
    thread_local FuzzyText query;
    if (rawQuery != lastQuery) {
        lastQuery.assign(rawQuery);
        query = fuzzyFold(rawQuery);
    }
    const FuzzyText& text = fuzzyCharacters(rawText);
    if (query.empty())
        return std::nullopt;

    if (text == query)
        return 100.0;
    if (fuzzyStartsWith(text, 0, text.size(), query))
        return std::max(84.0, 92.0 - 0.15 * static_cast<double>(text.size() - query.size()));

    std::vector<std::pair<std::size_t, std::size_t>> words; // [start, end)
    for (std::size_t i = 0; i < text.size();) {
        if (!text[i].wordPart) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && text[end].wordPart)
            ++end;
        words.emplace_back(i, end);
        i = end;
    }
    for (const auto& [from, to] : words)
        if (fuzzyStartsWith(text, from, to, query))
            return 78.0;

    if (query.size() > 1) {
        FuzzyText initials;
        for (const auto& word : words)
            initials.push_back(text[word.first]);
        if (fuzzyStartsWith(initials, 0, initials.size(), query))
            return 72.0;
    }

    if (std::search(text.begin(), text.end(), query.begin(), query.end()) != text.end())
        return 62.0;

    if (query.size() > 1) {
        std::size_t at = 0;
        std::size_t gaps = 0;
        for (const FuzzyChar& wanted : query) {
            while (at < text.size() && !(text[at] == wanted)) {
                ++gaps;
                ++at;
            }
            if (at == text.size())
                return std::nullopt;
            ++at;
        }
        return std::max(12.0, 40.0 - 0.6 * static_cast<double>(gaps));
    }
    return std::nullopt;
}

std::optional<std::string> Fuzzy::otherLayout(std::string_view text) {
    const LayoutMaps& maps = layoutMaps();
    const auto points = fuzzyCodePoints(text);
    const bool fromCyrillic = std::any_of(points.begin(), points.end(),
                                          [&](UChar32 c) { return maps.toLatin.count(c) != 0; });
    const auto& map = fromCyrillic ? maps.toLatin : maps.toCyrillic;
    icu::UnicodeString converted;
    bool changed = false;
    for (UChar32 c : points) {
        const auto found = map.find(c);
        if (found != map.end() && found->second != c) {
            converted.append(found->second);
            changed = true;
        } else {
            converted.append(c);
        }
    }
    if (!changed)
        return std::nullopt;
    std::string out;
    converted.toUTF8String(out);
    return out;
}

} // namespace pelmora
