// SPDX-License-Identifier: MIT
#include "photos/PhotoCharacters.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace pelmora::photo_characters {

namespace {

bool plainAsciiText(std::string_view word) {
    return std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
}

} // namespace

std::vector<std::size_t> ends(std::string_view word) {
    std::vector<std::size_t> out;
    if (plainAsciiText(word)) {
        for (std::size_t i = 1; i <= word.size(); ++i)
            out.push_back(i);
        return out;
    }
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !clusters) {
        out.push_back(word.size());
        return out;
    }
    clusters->setText(text);
    // Offsets come in UTF-16 units; walk the UTF-8 bytes alongside.
    std::size_t byte = 0;
    int32_t unit = 0;
    for (int32_t end = clusters->next(); end != icu::BreakIterator::DONE; end = clusters->next()) {
        while (unit < end) {
            const UChar32 c = text.char32At(unit);
            unit += U16_LENGTH(c);
            byte += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        }
        out.push_back(std::min(byte, word.size()));
    }
    return out;
}

std::size_t count(std::string_view word) {
    return word.empty() ? 0 : ends(word).size();
}

bool beginsWith(std::string_view word, const std::vector<std::size_t>& wordEnds, std::string_view start) {
    if (start.empty())
        return true;
    if (!word.starts_with(start))
        return false;
    return std::binary_search(wordEnds.begin(), wordEnds.end(), start.size());
}

bool beginsWith(std::string_view word, std::string_view start) {
    if (!word.starts_with(start))
        return false;
    return beginsWith(word, ends(word), start);
}

} // namespace pelmora::photo_characters
