// SPDX-License-Identifier: MIT
#include "voice/VoiceLetters.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace pelmora::voiceletters {

std::string lowered(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    if (text.empty())
        return out;
    // One break iterator per thread: an ICU iterator must not be shared while in use.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    if (!iterator) {
        // Without ICU's break data every code point stands alone.
        for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
            std::string one;
            unicode.tempSubStringBetween(i, unicode.moveIndex32(i, 1)).toUTF8String(one);
            out.push_back(std::move(one));
        }
        return out;
    }
    iterator->setText(unicode);
    for (int32_t start = iterator->first(), end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next()) {
        std::string one;
        unicode.tempSubStringBetween(start, end).toUTF8String(one);
        out.push_back(std::move(one));
    }
    return out;
}

namespace {

UChar32 firstCodePoint(std::string_view character) {
    if (character.empty())
        return U_SENTINEL;
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), i, int32_t(character.size()), c);
    return c;
}

} // namespace

bool isLetterOrNumber(std::string_view character) {
    const UChar32 c = firstCodePoint(character);
    if (c < 0)
        return false;
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isBlank(std::string_view character, bool lineBreaks) {
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(character.data(), int32_t(character.size())));
    if (unicode.isEmpty())
        return false;
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        const UChar32 c = unicode.char32At(i);
        const bool lineBreak = c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (lineBreak ? !lineBreaks : !u_isUWhiteSpace(c))
            return false;
    }
    return true;
}

std::string trimmed(std::string_view text, bool lineBreaks) {
    const std::vector<std::string> chars = characters(text);
    std::size_t start = 0, end = chars.size();
    while (start < end && isBlank(chars[start], lineBreaks))
        ++start;
    while (end > start && isBlank(chars[end - 1], lineBreaks))
        --end;
    std::string out;
    for (std::size_t i = start; i < end; ++i)
        out += chars[i];
    return out;
}

} // namespace pelmora::voiceletters
