// SPDX-License-Identifier: MIT
#include "phonelink/Graphemes.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace pelmora {
namespace {

// Walks the boundaries of `text` and gives the byte offset after `limit` characters
// (or the end), and how many characters were passed.
std::pair<std::size_t, std::size_t> walk(std::string_view text, std::size_t limit) {
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<UText, decltype(&utext_close)> guard(ut, &utext_close);
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it)
        return {text.size(), 0};
    it->setText(ut, status);
    if (U_FAILURE(status))
        return {text.size(), 0};
    std::size_t passed = 0;
    int32_t end = it->first();
    while (passed < limit) {
        const int32_t next = it->next();
        if (next == icu::BreakIterator::DONE)
            break;
        end = next;
        ++passed;
    }
    return {static_cast<std::size_t>(end), passed};
}

} // namespace

std::string Graphemes::prefix(std::string_view text, std::size_t count) {
    if (text.size() <= count)
        return std::string(text); // each character takes at least one byte
    return std::string(text.substr(0, walk(text, count).first));
}

std::size_t Graphemes::count(std::string_view text) {
    return walk(text, text.size()).second;
}

bool Graphemes::validUTF8(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

} // namespace pelmora
