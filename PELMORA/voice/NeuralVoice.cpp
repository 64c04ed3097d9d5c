// SPDX-License-Identifier: MIT
#include "voice/NeuralVoice.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace pelmora {

namespace {

// A text as its characters (grapheme clusters), each held as its scalars.
using Chars = std::vector<std::u32string>;

Chars charsOf(const icu::UnicodeString& text) {
    Chars out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
            out.push_back(std::u32string(1, char32_t(text.char32At(i))));
        return out;
    }
    iterator->setText(text);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
        std::u32string cluster;
        for (int32_t i = start; i < end; i = text.moveIndex32(i, 1))
            cluster.push_back(char32_t(text.char32At(i)));
        out.push_back(std::move(cluster));
    }
    return out;
}

std::string utf8(const Chars& chars) {
    icu::UnicodeString text;
    for (const std::u32string& cluster : chars)
        for (char32_t c : cluster)
            text.append(UChar32(c));
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Lengths are counted as scalars of the compatibility decomposition, which adds up character by character.
std::size_t lengthOf(const Chars& chars) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKDInstance(status);
    std::size_t length = 0;
    for (const std::u32string& cluster : chars) {
        icu::UnicodeString text;
        for (char32_t c : cluster)
            text.append(UChar32(c));
        UErrorCode step = U_ZERO_ERROR;
        const icu::UnicodeString decomposed = U_SUCCESS(status) && normalizer ? normalizer->normalize(text, step) : text;
        length += std::size_t(U_SUCCESS(step) ? decomposed.countChar32() : text.countChar32());
    }
    return length;
}

bool lineBreak(char32_t c) { return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029 || c == 0x0B || c == 0x0C; }
bool space(const std::u32string& cluster) {
    return !cluster.empty() && u_isUWhiteSpace(UChar32(cluster[0])) && !lineBreak(cluster[0]);
}
bool whiteOrBreak(const std::u32string& cluster) { return !cluster.empty() && u_isUWhiteSpace(UChar32(cluster[0])); }

Chars trimmed(const Chars& s, bool (*drop)(const std::u32string&)) {
    std::size_t begin = 0, end = s.size();
    while (begin < end && drop(s[begin]))
        ++begin;
    while (end > begin && drop(s[end - 1]))
        --end;
    return Chars(s.begin() + std::ptrdiff_t(begin), s.begin() + std::ptrdiff_t(end));
}

Chars slice(const Chars& s, std::size_t begin, std::size_t end) {
    return Chars(s.begin() + std::ptrdiff_t(begin), s.begin() + std::ptrdiff_t(end));
}

bool breakMark(const std::u32string& cluster) {
    if (cluster.empty())
        return false;
    const char32_t c = cluster[0];
    return c == ',' || c == ';' || c == ':' || c == 0x2014 || c == 0x2013;
}

void split(const Chars& text, std::vector<Chars>& out) {
    const std::size_t count = text.size();
    if (lengthOf(text) <= NeuralVoice::pieceLength || count < 2) {
        out.push_back(text);
        return;
    }
    std::vector<std::size_t> candidates;
    for (std::size_t i = 1; i + 2 <= count; ++i)
        if (breakMark(text[i]) && space(text[i + 1]))
            candidates.push_back(i);
    if (candidates.empty())
        for (std::size_t i = 1; i + 2 <= count; ++i)
            if (space(text[i]))
                candidates.push_back(i);
    if (!candidates.empty()) {
        const std::size_t middle = count / 2;
        std::size_t cut = candidates.front();
        for (std::size_t candidate : candidates) {
            const auto distance = [&](std::size_t i) { return i > middle ? i - middle : middle - i; };
            if (distance(candidate) < distance(cut))
                cut = candidate;
        }
        const Chars left = trimmed(slice(text, 0, cut + 1), &whiteOrBreak);
        const Chars right = trimmed(slice(text, cut + 1, count), &whiteOrBreak);
        if (!left.empty())
            split(left, out);
        if (!right.empty())
            split(right, out);
        return;
    }
    const std::size_t e = std::min<std::size_t>(count / 2, 55);
    const Chars left = slice(text, 0, e);
    const Chars right = slice(text, e, count);
    split(left, out);
    if (!right.empty())
        split(right, out);
}

} // namespace

bool NeuralVoice::known(std::string_view voice) {
    return std::find(voices.begin(), voices.end(), voice) != voices.end();
}

std::vector<NeuralVoice::Piece> NeuralVoice::pieces(std::string_view text) {
    const icu::UnicodeString whole = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    std::vector<Chars> sentences;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status) && iterator) {
        iterator->setText(whole);
        int32_t start = iterator->first();
        for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
            icu::UnicodeString sentence;
            whole.extractBetween(start, end, sentence);
            Chars s = trimmed(charsOf(sentence), &whiteOrBreak);
            if (!s.empty())
                sentences.push_back(std::move(s));
        }
    }
    if (sentences.empty()) {
        Chars all = trimmed(charsOf(whole), &space);
        if (!all.empty())
            sentences.push_back(std::move(all));
    }

    std::vector<Piece> out;
    Chars buffer;
    std::size_t buffered = 0;
    auto flush = [&] {
        if (!buffer.empty()) {
            out.push_back({utf8(buffer), 0.16});
            buffer.clear();
            buffered = 0;
        }
    };
    for (const Chars& sentence : sentences) {
        const std::size_t length = lengthOf(sentence);
        if (length <= pieceLength) {
            if (buffer.empty()) {
                buffer = sentence;
                buffered = length;
            } else if (buffered + 1 + length > pieceLength) {
                flush();
                buffer = sentence;
                buffered = length;
            } else {
                buffer.push_back(U" ");
                buffer.insert(buffer.end(), sentence.begin(), sentence.end());
                buffered += 1 + length;
            }
            continue;
        }
        flush();
        std::vector<Chars> parts;
        split(sentence, parts);
        for (std::size_t i = 0; i < parts.size(); ++i)
            out.push_back({utf8(parts[i]), i + 1 == parts.size() ? 0.16 : 0.05});
    }
    flush();
    if (!out.empty())
        out.back().pause = 0;
    return out;
}

std::string_view rawValue(VoiceStyle style) {
    switch (style) {
    case VoiceStyle::deep:
        return "deep";
    case VoiceStyle::calm:
        return "calm";
    case VoiceStyle::lively:
        return "lively";
    }
    return "deep";
}

std::optional<VoiceStyle> voiceStyleFromRaw(std::string_view raw) {
    for (VoiceStyle style : {VoiceStyle::deep, VoiceStyle::calm, VoiceStyle::lively})
        if (rawValue(style) == raw)
            return style;
    return std::nullopt;
}

VoiceStyle voiceStyleOrDeep(std::string_view raw) { return voiceStyleFromRaw(raw).value_or(VoiceStyle::deep); }

const Phrase& title(VoiceStyle style) {
    static constexpr Phrase deep{"Unhurried", "Размеренно", "Розмірено", "Posé"};
    static constexpr Phrase calm{"Calm", "Спокойно", "Спокійно", "Calme"};
    static constexpr Phrase lively{"Lively", "Живо", "Жваво", "Vif"};
    switch (style) {
    case VoiceStyle::deep:
        return deep;
    case VoiceStyle::calm:
        return calm;
    case VoiceStyle::lively:
        return lively;
    }
    return deep;
}

double speed(VoiceStyle style) {
    switch (style) {
    case VoiceStyle::deep:
        return 0.95;
    case VoiceStyle::calm:
        return 1.04;
    case VoiceStyle::lively:
        return 1.14;
    }
    return 0.95;
}

float rateFactor(VoiceStyle style) {
    switch (style) {
    case VoiceStyle::deep:
        return 0.92F;
    case VoiceStyle::calm:
        return 0.98F;
    case VoiceStyle::lively:
        return 1.06F;
    }
    return 0.92F;
}

} // namespace pelmora
