// SPDX-License-Identifier: MIT
#include "voice/NeuralVoice.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace pelmora {

namespace {

using Scalars = std::u32string;

Scalars scalarsOf(const icu::UnicodeString& text) {
    Scalars out;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
        out.push_back(char32_t(text.char32At(i)));
    return out;
}

std::string utf8(const Scalars& scalars) {
    icu::UnicodeString text;
    for (char32_t c : scalars)
        text.append(UChar32(c));
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool lineBreak(char32_t c) { return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029 || c == 0x0B || c == 0x0C; }
bool space(char32_t c) { return u_isUWhiteSpace(UChar32(c)) && !lineBreak(c); }
bool whiteOrBreak(char32_t c) { return u_isUWhiteSpace(UChar32(c)) != 0; }

Scalars trimmed(const Scalars& s, bool (*drop)(char32_t)) {
    std::size_t begin = 0, end = s.size();
    while (begin < end && drop(s[begin]))
        ++begin;
    while (end > begin && drop(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

bool breakMark(char32_t c) { return c == ',' || c == ';' || c == ':' || c == 0x2014 || c == 0x2013; }

void split(const Scalars& text, std::vector<Scalars>& out) {
    const std::size_t count = text.size();
    if (count <= NeuralVoice::pieceLength || count < 2) {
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
        const Scalars left = trimmed(text.substr(0, cut + 1), &whiteOrBreak);
        const Scalars right = trimmed(text.substr(cut + 1), &whiteOrBreak);
        if (!left.empty())
            split(left, out);
        if (!right.empty())
            split(right, out);
        return;
    }
    const std::size_t e = std::min<std::size_t>(count / 2, 55);
    const Scalars left = text.substr(0, e);
    const Scalars right = text.substr(e);
    split(left, out);
    if (!right.empty())
        split(right, out);
}

} // namespace

bool NeuralVoice::known(std::string_view voice) {
    return std::find(voices.begin(), voices.end(), voice) != voices.end();
}

std::shared_ptr<NeuralVoice> NeuralVoice::loaded() { return nullptr; }

std::vector<NeuralVoice::Piece> NeuralVoice::pieces(std::string_view text) {
    const icu::UnicodeString whole = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    std::vector<Scalars> sentences;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status) && iterator) {
        iterator->setText(whole);
        int32_t start = iterator->first();
        for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
            icu::UnicodeString sentence;
            whole.extractBetween(start, end, sentence);
            Scalars s = trimmed(scalarsOf(sentence), &whiteOrBreak);
            if (!s.empty())
                sentences.push_back(std::move(s));
        }
    }
    if (sentences.empty()) {
        Scalars all = trimmed(scalarsOf(whole), &space);
        if (!all.empty())
            sentences.push_back(std::move(all));
    }

    std::vector<Piece> out;
    Scalars buffer;
    auto flush = [&] {
        if (!buffer.empty()) {
            out.push_back({utf8(buffer), 0.16});
            buffer.clear();
        }
    };
    for (const Scalars& sentence : sentences) {
        if (sentence.size() <= pieceLength) {
            if (buffer.empty())
                buffer = sentence;
            else if (buffer.size() + 1 + sentence.size() > pieceLength) {
                flush();
                buffer = sentence;
            } else {
                buffer += U' ';
                buffer += sentence;
            }
            continue;
        }
        flush();
        std::vector<Scalars> parts;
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
