// SPDX-License-Identifier: MIT
#include <OstrelCore/JSONSchema.h>

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace ostrel {

namespace {

struct BreakIteratorClose {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

// Opening a break iterator loads rules; one per thread is kept and reused.
UBreakIterator* characterIterator()
{
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorClose> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UBreakIterator, BreakIteratorClose> opened(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        if (U_FAILURE(status))
            opened.reset();
        return opened;
    }();
    return iterator.get();
}

} // namespace

std::size_t characterCount(std::string_view text)
{
    std::size_t total = 0;
    characterPrefix(text, text.size(), &total);
    return total;
}

std::size_t characterPrefix(std::string_view text, std::size_t limit, std::size_t* total)
{
    // Plain ASCII needs no rules: every byte is a character except that CR LF is one.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && text.find('\r') == std::string_view::npos) {
        if (total)
            *total = text.size();
        return std::min(limit, text.size());
    }
    if (ascii) {
        std::size_t bytes = limit == 0 ? 0 : text.size();
        std::size_t count = 0;
        for (std::size_t i = 0; i < text.size();) {
            i += text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            if (++count == limit) {
                bytes = i;
                if (!total)
                    break;
            }
        }
        if (total)
            *total = count;
        return bytes;
    }
    UBreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (!iterator || U_FAILURE(status)) {
        utext_close(utext);
        // Bytes as characters: still bounded.
        if (total)
            *total = text.size();
        return std::min(limit, text.size());
    }
    ubrk_setUText(iterator, utext, &status);
    std::size_t bytes = text.size();
    std::size_t count = 0;
    if (U_SUCCESS(status)) {
        ubrk_first(iterator);
        for (int32_t end = ubrk_next(iterator); end != UBRK_DONE; end = ubrk_next(iterator)) {
            if (++count == limit) {
                bytes = static_cast<std::size_t>(end);
                if (!total)
                    break;
            }
        }
    }
    utext_close(utext);
    if (limit == 0)
        bytes = 0;
    if (total)
        *total = count;
    return bytes;
}

} // namespace ostrel
