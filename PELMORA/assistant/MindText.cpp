// SPDX-License-Identifier: MIT
#include "assistant/MindText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace pelmora::MindText {

std::string firstCharacters(std::string_view text, std::size_t count) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::string out;
    if (U_FAILURE(status) || !clusters) {
        unicode.tempSubString(0, unicode.moveIndex32(0, static_cast<int32_t>(count))).toUTF8String(out);
        return out;
    }
    clusters->setText(unicode);
    int32_t end = clusters->first();
    for (std::size_t i = 0; i < count; ++i) {
        int32_t next = clusters->next();
        if (next == icu::BreakIterator::DONE)
            break;
        end = next;
    }
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::size_t characters(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !clusters)
        return static_cast<std::size_t>(unicode.countChar32());
    clusters->setText(unicode);
    std::size_t n = 0;
    clusters->first();
    while (clusters->next() != icu::BreakIterator::DONE)
        ++n;
    return n;
}

std::size_t scalars(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string_view firstScalars(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == count)
                return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

} // namespace pelmora::MindText
