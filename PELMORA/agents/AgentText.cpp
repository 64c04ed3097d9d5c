// SPDX-License-Identifier: MIT
#include "agents/AgentText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace pelmora::AgentText {

namespace {

bool isNewline(UChar32 c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isBlank(UChar32 c) { return u_isblank(c) && !isNewline(c); }

bool isSpaceOrNewline(UChar32 c) { return u_isUWhiteSpace(c) || isNewline(c); }

icu::UnicodeString trim(const icu::UnicodeString& text, bool (*drop)(UChar32)) {
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end && drop(text.char32At(start)))
        start += U16_LENGTH(text.char32At(start));
    while (end > start) {
        const int32_t before = text.moveIndex32(end, -1);
        if (!drop(text.char32At(before)))
            break;
        end = before;
    }
    return icu::UnicodeString(text, start, end - start);
}

// Every "<" followed by 1 to 80 characters other than ">" and then ">" becomes one blank.
icu::UnicodeString blankTags(const icu::UnicodeString& text) {
    icu::UnicodeString out;
    int32_t i = 0;
    while (i < text.length()) {
        const UChar32 c = text.char32At(i);
        if (c == '<') {
            int32_t j = i + 1;
            int count = 0;
            while (j < text.length() && text.char32At(j) != '>' && count <= 80) {
                ++count;
                j += U16_LENGTH(text.char32At(j));
            }
            if (j < text.length() && text.char32At(j) == '>' && count >= 1 && count <= 80) {
                out.append(UChar(' '));
                i = j + 1;
                continue;
            }
        }
        out.append(c);
        i += U16_LENGTH(c);
    }
    return out;
}

// One character iterator per thread: making one costs far more than the short texts it walks.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_FAILURE(status) ? nullptr : std::move(made);
    }();
    return iterator.get();
}

std::vector<int32_t> graphemeBounds(const icu::UnicodeString& text) {
    std::vector<int32_t> bounds;
    // In ASCII text without a carriage return before a line feed, every character stands alone:
    // most prompts, which then need no walk by the iterator.
    const UChar* units = text.getBuffer();
    const int32_t length = text.length();
    bool plain = units != nullptr;
    for (int32_t i = 0; plain && i < length; ++i)
        plain = units[i] < 0x80 && !(units[i] == 0x0D && i + 1 < length && units[i + 1] == 0x0A);
    if (plain) {
        bounds.resize(static_cast<std::size_t>(length) + 1);
        for (int32_t i = 0; i <= length; ++i)
            bounds[static_cast<std::size_t>(i)] = i;
        return bounds;
    }
    icu::BreakIterator* it = characterIterator();
    if (!it) {
        for (int32_t i = 0; i <= text.length(); i = text.moveIndex32(i, 1)) {
            bounds.push_back(i);
            if (i == text.length())
                break;
        }
        return bounds;
    }
    it->setText(text);
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next())
        bounds.push_back(b);
    return bounds;
}

} // namespace

std::optional<std::string> snippet(std::string_view raw, std::int64_t limit) {
    std::string_view view = raw;
    if (auto at = view.find("<user_query>"); at != std::string_view::npos)
        view = view.substr(at + 12);
    if (auto at = view.find("</user_query>"); at != std::string_view::npos)
        view = view.substr(0, at);
    // Only a bounded start of a long prompt is converted: far more than the snippet can show,
    // whatever tags and blank lines it drops.
    const std::size_t bound = static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 0, 1'000'000)) * 256 + 65'536;
    const bool cut = view.size() > bound;
    if (cut) {
        std::size_t end = bound;
        while (end > 0 && (static_cast<unsigned char>(view[end]) & 0xC0) == 0x80)
            --end; // not inside a UTF-8 sequence
        view = view.substr(0, end);
    }
    const icu::UnicodeString text = blankTags(icu::UnicodeString::fromUTF8(icu::StringPiece(view.data(), static_cast<int32_t>(view.size()))));

    icu::UnicodeString joined;
    int32_t pieceStart = 0;
    auto takePiece = [&](int32_t end) {
        icu::UnicodeString piece = trim(icu::UnicodeString(text, pieceStart, end - pieceStart), isBlank);
        if (piece.isEmpty())
            return;
        if (!joined.isEmpty())
            joined.append(UChar(' '));
        joined.append(piece);
    };
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        const int32_t next = i + U16_LENGTH(c);
        if (isNewline(c)) {
            takePiece(i);
            pieceStart = next;
        }
        i = next;
    }
    takePiece(text.length());
    joined = trim(joined, isSpaceOrNewline);
    if (joined.isEmpty())
        return std::nullopt;

    const std::vector<int32_t> bounds = graphemeBounds(joined);
    const auto characters = static_cast<std::int64_t>(bounds.size()) - 1;
    std::string out;
    if (!cut && characters <= limit) {
        joined.toUTF8String(out);
        return out;
    }
    // Where the text was cut its last character may be incomplete: it is never kept.
    const std::int64_t keep = std::clamp<std::int64_t>(limit - 1, 0, cut ? std::max<std::int64_t>(characters - 1, 0) : characters);
    icu::UnicodeString head(joined, 0, bounds[static_cast<std::size_t>(keep)]);
    head = trim(head, isBlank);
    head.append(UChar32(0x2026));
    head.toUTF8String(out);
    return out;
}

std::optional<std::string> project(const std::optional<std::string>& path, const std::string& home) {
    if (!path || path->empty())
        return std::nullopt;
    std::string_view p = *path;
    while (p.size() > 1 && p.ends_with('/'))
        p.remove_suffix(1);
    const auto slash = p.rfind('/');
    std::string name(slash == std::string_view::npos ? p : p.substr(slash + 1));
    if (name.empty())
        return std::nullopt;
    if (*path == home)
        return std::nullopt;
    return name;
}

} // namespace pelmora::AgentText
