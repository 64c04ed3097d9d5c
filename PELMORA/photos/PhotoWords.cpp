// SPDX-License-Identifier: MIT
#include "photos/PhotoWords.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace pelmora {

namespace {

bool isApostrophe(UChar32 c) { return c == 0x27 || c == 0x2019 || c == 0x02BC || c == 0x60; }

bool isLetterOrNumber(UChar32 c) {
    const auto mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

} // namespace

std::string PhotoWords::normalize(std::string_view text) {
    icu::UnicodeString lower = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    lower.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    // Composed first, so that a decomposed "ё" is one character like the composed one.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status))
        lower = nfc->normalize(lower, status);
    if (U_FAILURE(status))
        return {};

    icu::UnicodeString out;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !clusters)
        return {};
    clusters->setText(lower);
    int32_t start = clusters->first();
    for (int32_t end = clusters->next(); end != icu::BreakIterator::DONE; start = end, end = clusters->next()) {
        const UChar32 first = lower.char32At(start);
        const bool single = lower.moveIndex32(start, 1) == end;
        if (single && first == 0x0451) {
            out.append(static_cast<UChar32>(0x0435));
        } else if (single && isApostrophe(first)) {
            continue;
        } else if (isLetterOrNumber(first)) {
            out.append(lower, start, end - start);
        } else {
            out.append(static_cast<UChar>(' '));
        }
    }
    std::string result;
    out.toUTF8String(result);
    return result;
}

std::vector<std::string> PhotoWords::tokens(std::string_view text) {
    const std::string normal = normalize(text);
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < normal.size()) {
        while (i < normal.size() && normal[i] == ' ')
            ++i;
        std::size_t end = normal.find(' ', i);
        if (end == std::string::npos)
            end = normal.size();
        if (end > i)
            words.emplace_back(normal.substr(i, end - i));
        i = end;
    }
    return words;
}

} // namespace pelmora
