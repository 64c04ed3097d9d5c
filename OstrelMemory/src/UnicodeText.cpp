// SPDX-License-Identifier: MIT
#include "UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace ostrel::unicodetext {

namespace {

icu::UnicodeString fromUTF8(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Opening a break iterator loads its rules; each thread keeps one.
icu::BreakIterator* characters()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    return iterator.get();
}

bool isAscii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool isBlank(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

bool isWordCharacter(UChar32 c)
{
    const auto mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0;
}

template <typename Drop>
std::string trim(std::string_view text, Drop drop)
{
    const icu::UnicodeString wide = fromUTF8(text);
    int32_t start = 0;
    int32_t end = wide.length();
    while (start < end && drop(wide.char32At(start)))
        start = wide.moveIndex32(start, 1);
    while (end > start) {
        const int32_t before = wide.moveIndex32(end, -1);
        if (!drop(wide.char32At(before)))
            break;
        end = before;
    }
    return toUTF8(wide.tempSubStringBetween(start, end));
}

} // namespace

std::string prefix(std::string_view text, std::size_t count)
{
    if (text.size() <= count)
        return std::string(text); // never more characters than bytes
    const icu::UnicodeString wide = fromUTF8(text);
    icu::BreakIterator* iterator = characters();
    if (!iterator) {
        // Without the rules, cut at code points: still never inside a UTF-8 sequence.
        const int32_t units = wide.moveIndex32(0, static_cast<int32_t>(count));
        return toUTF8(wide.tempSubString(0, units));
    }
    iterator->setText(wide);
    int32_t end = iterator->first();
    for (std::size_t taken = 0; taken < count; ++taken) {
        const int32_t next = iterator->next();
        if (next == icu::BreakIterator::DONE)
            return toUTF8(wide);
        end = next;
    }
    return toUTF8(wide.tempSubString(0, end));
}

std::size_t length(std::string_view text)
{
    if (isAscii(text) && text.find('\r') == std::string_view::npos)
        return text.size();
    const icu::UnicodeString wide = fromUTF8(text);
    icu::BreakIterator* iterator = characters();
    if (!iterator)
        return static_cast<std::size_t>(wide.countChar32());
    iterator->setText(wide);
    std::size_t count = 0;
    iterator->first();
    while (iterator->next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

std::string lowercase(std::string_view text)
{
    icu::UnicodeString wide = fromUTF8(text);
    wide.toLower(icu::Locale::getRoot());
    return toUTF8(wide);
}

std::string normalForm(std::string_view text)
{
    icu::UnicodeString wide = fromUTF8(text);
    wide.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decompose = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* compose = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString decomposed = decompose->normalize(wide, status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString bare;
            for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
                const UChar32 c = decomposed.char32At(i);
                if (u_charType(c) != U_NON_SPACING_MARK)
                    bare.append(c);
            }
            icu::UnicodeString composed = compose->normalize(bare, status);
            if (U_SUCCESS(status))
                wide = std::move(composed);
        }
    }
    icu::UnicodeString joined;
    bool inWord = false;
    for (int32_t i = 0; i < wide.length(); i = wide.moveIndex32(i, 1)) {
        const UChar32 c = wide.char32At(i);
        if (u_isUWhiteSpace(c)) {
            inWord = false;
            continue;
        }
        if (!inWord && !joined.isEmpty())
            joined.append(UChar(' '));
        inWord = true;
        joined.append(c);
    }
    return toUTF8(joined);
}

std::string trimWhiteSpace(std::string_view text)
{
    return trim(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

std::string trimBlanks(std::string_view text) { return trim(text, isBlank); }

std::vector<std::string> wordPieces(std::string_view text)
{
    icu::UnicodeString wide = fromUTF8(text);
    wide.toLower(icu::Locale::getRoot());
    std::vector<std::string> pieces;
    int32_t start = -1;
    auto close = [&](int32_t end) {
        if (start >= 0)
            pieces.push_back(toUTF8(wide.tempSubStringBetween(start, end)));
        start = -1;
    };
    for (int32_t i = 0; i < wide.length(); i = wide.moveIndex32(i, 1)) {
        if (!isWordCharacter(wide.char32At(i)))
            close(i);
        else if (start < 0)
            start = i;
    }
    close(wide.length());
    return pieces;
}

std::vector<std::string> lines(std::string_view text)
{
    const icu::UnicodeString wide = fromUTF8(text);
    std::vector<std::string> out;
    int32_t start = 0;
    auto close = [&](int32_t end) {
        if (end > start)
            out.push_back(toUTF8(wide.tempSubStringBetween(start, end)));
    };
    for (int32_t i = 0; i < wide.length(); ++i) {
        const UChar c = wide.charAt(i);
        if (c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029) {
            close(i);
            if (c == 0x0D && i + 1 < wide.length() && wide.charAt(i + 1) == 0x0A)
                ++i;
            start = i + 1;
        }
    }
    close(wide.length());
    return out;
}

} // namespace ostrel::unicodetext
