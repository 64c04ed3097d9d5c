// SPDX-License-Identifier: MIT
#include "media/LyricsText.h"

#include "spine/TextTrim.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

namespace pelmora {

using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

constexpr double kLyricsLead = 0.25;
constexpr std::string_view kLyricsNote = "♪";

bool lyricsNewline(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool lyricsDigit(char c) { return c >= '0' && c <= '9'; }

// A time tag at `at` in the form open mm:ss[.xxx] close, as the leftmost match of
// "\[(\d{1,2}):(\d{2})(?:[.:](\d{1,3}))?\]" would take it.
struct LyricsTag {
    std::size_t begin = 0;
    std::size_t end = 0;
    double seconds = 0;
};

std::optional<LyricsTag> lyricsTagAt(std::string_view s, std::size_t at, char open, char close) {
    if (at >= s.size() || s[at] != open)
        return std::nullopt;
    const auto digit = [&](std::size_t i) { return i < s.size() && lyricsDigit(s[i]); };
    const auto is = [&](std::size_t i, char c) { return i < s.size() && s[i] == c; };
    std::size_t i = at + 1;
    std::size_t minuteDigits = 0;
    if (digit(i) && digit(i + 1) && is(i + 2, ':'))
        minuteDigits = 2;
    else if (digit(i) && is(i + 1, ':'))
        minuteDigits = 1;
    else
        return std::nullopt;
    int minutes = 0;
    for (std::size_t k = 0; k < minuteDigits; ++k)
        minutes = minutes * 10 + (s[i + k] - '0');
    i += minuteDigits + 1;
    if (!digit(i) || !digit(i + 1))
        return std::nullopt;
    const int seconds = (s[i] - '0') * 10 + (s[i + 1] - '0');
    i += 2;
    double fraction = 0;
    if (is(i, '.') || is(i, ':')) {
        std::size_t run = 0;
        while (digit(i + 1 + run))
            ++run;
        if (run < 1 || run > 3 || !is(i + 1 + run, close))
            return std::nullopt;
        int value = 0;
        for (std::size_t k = 0; k < run; ++k)
            value = value * 10 + (s[i + 1 + k] - '0');
        fraction = value / std::pow(10.0, static_cast<double>(run));
        i += 1 + run;
    }
    if (!is(i, close))
        return std::nullopt;
    return LyricsTag{at, i + 1, minutes * 60.0 + seconds + fraction};
}

std::vector<LyricsTag> lyricsTags(std::string_view s, char open, char close) {
    std::vector<LyricsTag> tags;
    std::size_t i = 0;
    while (i < s.size()) {
        if (auto tag = lyricsTagAt(s, i, open, close)) {
            tags.push_back(*tag);
            i = tag->end;
        } else {
            ++i;
        }
    }
    return tags;
}

// Pieces between single spaces; empty ones kept.
std::vector<std::string_view> lyricsSplitSpaces(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = text.find(' ', start);
        if (space == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, space - start));
        start = space + 1;
    }
}

std::string lyricsLower(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

// The vowels of Latin (with accented forms), Russian and Ukrainian, one code point each.
const std::vector<UChar32>& lyricsVowels() {
    static const std::vector<UChar32> vowels = [] {
        std::vector<UChar32> list;
        const icu::UnicodeString all =
            icu::UnicodeString::fromUTF8("aeiouyáéíóúàèìòùâêîôûäëïöüæœåøаеёиоуыэюяіїє");
        for (int32_t i = 0; i < all.length(); i = all.moveIndex32(i, 1))
            list.push_back(all.char32At(i));
        return list;
    }();
    return vowels;
}

bool lyricsVowel(const icu::UnicodeString& cluster) {
    if (cluster.countChar32() != 1)
        return false;
    const auto& vowels = lyricsVowels();
    return std::find(vowels.begin(), vowels.end(), cluster.char32At(0)) != vowels.end();
}

} // namespace

std::string LyricsPayload::encoded() const {
    JSONObject object;
    if (synced)
        object.set("synced", JSONValue(*synced));
    if (plain)
        object.set("plain", JSONValue(*plain));
    return JSONValue(std::move(object)).serialized();
}

std::optional<LyricsPayload> LyricsPayload::decoded(std::string_view text) {
    auto parsed = JSONValue::parse(text);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    LyricsPayload payload;
    for (auto [key, field] : {std::pair{"synced", &payload.synced}, std::pair{"plain", &payload.plain}}) {
        const JSONValue& value = (*parsed)[key];
        if (value.isNull())
            continue;
        if (!value.isString())
            return std::nullopt;
        *field = *value.asString();
    }
    return payload;
}

std::optional<LyricsPayload> LyricsPayload::fromAnswer(const JSONValue& answer) {
    if (!answer.isObject())
        return std::nullopt;
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const std::string* value = answer[key].asString();
        if (!value || value->empty())
            return std::nullopt;
        return *value;
    };
    LyricsPayload payload{text("syncedLyrics"), text("plainLyrics")};
    if (payload.empty())
        return std::nullopt;
    return payload;
}

namespace LyricsText {

std::pair<std::string, std::optional<std::vector<double>>> wordMarks(std::string_view text) {
    const std::vector<LyricsTag> marks = lyricsTags(text, '<', '>');
    if (marks.empty())
        return {trimBlanks(text), std::nullopt};
    struct Segment {
        std::optional<double> time;
        std::string_view text;
    };
    std::vector<Segment> segments{{std::nullopt, text.substr(0, marks.front().begin)}};
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const std::size_t end = i + 1 < marks.size() ? marks[i + 1].begin : text.size();
        segments.push_back({marks[i].seconds, text.substr(marks[i].end, end - marks[i].end)});
    }
    std::vector<std::string> words;
    std::vector<double> times;
    bool glue = false;
    for (const Segment& segment : segments) {
        if (segment.text.empty())
            continue;
        const auto pieces = lyricsSplitSpaces(segment.text);
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const bool startsWord = k > 0 || !glue || segment.text.front() == ' ';
            if (pieces[k].empty())
                continue;
            if (!startsWord && !words.empty()) {
                words.back() += pieces[k];
            } else {
                words.emplace_back(pieces[k]);
                // Text before the first mark has no time of its own: the line's.
                times.push_back(segment.time.value_or(-1));
            }
            glue = true;
        }
        glue = glue && segment.text.back() != ' ';
    }
    std::string joined;
    for (const auto& word : words) {
        if (!joined.empty())
            joined += ' ';
        joined += word;
    }
    if (words.empty())
        return {joined, std::nullopt};
    return {joined, times};
}

std::vector<LyricsLine> parse(std::string_view lrc) {
    std::vector<LyricsLine> lines;
    const auto* bytes = reinterpret_cast<const uint8_t*>(lrc.data());
    const auto length = static_cast<int32_t>(lrc.size());
    const auto take = [&](std::string_view line) {
        const std::vector<LyricsTag> tags = lyricsTags(line, '[', ']');
        if (tags.empty())
            return;
        auto [text, marks] = wordMarks(line.substr(tags.back().end));
        if (text.empty())
            text = std::string(kLyricsNote);
        for (const LyricsTag& tag : tags)
            lines.push_back({tag.seconds, text, marks});
    };
    int32_t start = 0;
    int32_t i = 0;
    while (i < length) {
        const int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && lyricsNewline(c)) {
            take(lrc.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
            start = i;
        }
    }
    take(lrc.substr(static_cast<std::size_t>(start)));
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LyricsLine& a, const LyricsLine& b) { return a.time < b.time; });
    return lines;
}

int syllables(std::string_view word) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
    text.toLower(icu::Locale::getRoot());
    // Composed, so "é" written as e and an accent is one vowel too.
    if (const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status); U_SUCCESS(status))
        text = nfc->normalize(text, status);
    if (U_FAILURE(status))
        return 1;
    thread_local std::unique_ptr<icu::BreakIterator> clusters = [] {
        UErrorCode made = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), made));
        return U_SUCCESS(made) ? std::move(iterator) : nullptr;
    }();
    if (!clusters)
        return 1;
    clusters->setText(text);
    int runs = 0;
    bool inRun = false;
    for (int32_t begin = clusters->first(), end = clusters->next(); end != icu::BreakIterator::DONE;
         begin = end, end = clusters->next()) {
        const bool vowel = lyricsVowel(icu::UnicodeString(text, begin, end - begin));
        if (vowel && !inRun)
            ++runs;
        inRun = vowel;
    }
    return std::max(runs, 1);
}

std::vector<LyricsWord> words(const LyricsLine& line, const LyricsLine* next) {
    std::vector<std::string_view> pieces;
    for (std::string_view piece : lyricsSplitSpaces(line.text))
        if (!piece.empty())
            pieces.push_back(piece);
    std::vector<LyricsWord> out;
    if (pieces.empty())
        return out;
    const double t = line.time;
    const double span = std::clamp((next ? next->time : t + 5) - t, 0.4, 30.0);
    if (line.marks && line.marks->size() == pieces.size()) {
        std::vector<double> starts = *line.marks;
        for (double& start : starts)
            if (start < 0)
                start = t;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const double start = starts[i];
            double end = i + 1 < pieces.size() ? starts[i + 1] : std::min(t + span, start + 1.2);
            if (end < start + 0.05)
                end = start + 0.05;
            out.push_back({std::string(pieces[i]), start, end});
        }
        return out;
    }
    std::vector<double> weights, pauses;
    double total = 0;
    for (std::string_view piece : pieces) {
        const double weight = syllables(piece);
        double pause = 0;
        for (std::string_view end : {".", "!", "?", "…"})
            if (piece.ends_with(end))
                pause = 0.7;
        for (std::string_view end : {",", ";", ":", "—"})
            if (piece.ends_with(end))
                pause = 0.4;
        weights.push_back(weight);
        pauses.push_back(pause);
        total += weight + pause;
    }
    const double length = std::min(0.94 * span, std::max(0.3 * total, 0.8));
    const double unit = length / std::max(total, 1.0);
    double at = t;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const double end = at + weights[i] * unit;
        out.push_back({std::string(pieces[i]), at, end});
        at = end + pauses[i] * unit;
    }
    return out;
}

std::optional<std::size_t> index(const std::vector<LyricsLine>& lines, double position) {
    const double ahead = position + kLyricsLead;
    const auto after = std::upper_bound(lines.begin(), lines.end(), ahead,
                                        [](double at, const LyricsLine& line) { return at < line.time; });
    if (after == lines.begin())
        return std::nullopt;
    return static_cast<std::size_t>(after - lines.begin()) - 1;
}

LyricsSung sung(const std::vector<LyricsLine>& lines, double position) {
    if (lines.empty())
        return {};
    const auto current = index(lines, position);
    if (!current)
        return {std::nullopt, lines.front().text, 0};
    const LyricsLine& line = lines[*current];
    const bool last = *current + 1 >= lines.size();
    const double end = last ? line.time + 4 : lines[*current + 1].time;
    const double progress = std::clamp((position - line.time) / std::max(end - line.time, 0.5), 0.0, 1.0);
    return {line.text, last ? std::nullopt : std::optional<std::string>(lines[*current + 1].text), progress};
}

std::string cleanTitle(std::string_view title) {
    static constexpr std::array<std::string_view, 8> markers = {
        " - remaster", " (remaster", " [remaster", " - live", " (feat.", " [feat.", " (official", " [official"};
    std::string cut(title);
    for (std::string_view marker : markers) {
        // Folded code points with the byte offset each starts at, so a match cuts the original.
        std::vector<std::pair<UChar32, std::size_t>> points;
        const auto* bytes = reinterpret_cast<const uint8_t*>(cut.data());
        const auto length = static_cast<int32_t>(cut.size());
        for (int32_t i = 0; i < length;) {
            const auto at = static_cast<std::size_t>(i);
            UChar32 c = 0;
            U8_NEXT(bytes, i, length, c);
            points.push_back({c < 0 ? c : u_foldCase(c, U_FOLD_CASE_DEFAULT), at});
        }
        for (std::size_t start = 0; start + marker.size() <= points.size(); ++start) {
            bool same = true;
            for (std::size_t k = 0; k < marker.size() && same; ++k)
                same = points[start + k].first == static_cast<UChar32>(marker[k]);
            if (same) {
                cut.resize(points[start].second);
                break;
            }
        }
    }
    return trimBlanks(cut);
}

std::string cacheName(std::string_view title, std::string_view artist) {
    const std::string key = lyricsLower(artist) + "|" + lyricsLower(title);
    std::uint64_t hash = 1469598103934665603ULL;
    for (unsigned char byte : key) {
        hash ^= byte;
        hash *= 0x100000001B3ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(hash));
    return std::string(hex) + ".json";
}

} // namespace LyricsText

} // namespace pelmora
