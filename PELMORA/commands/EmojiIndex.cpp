// SPDX-License-Identifier: MIT
#include "commands/EmojiIndex.h"

#include "commands/Fuzzy.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace pelmora {

namespace {

constexpr std::array<std::pair<UChar32, UChar32>, 7> kEmojiBlocks = {{
    {0x1F300, 0x1F5FF}, // Miscellaneous Symbols and Pictographs
    {0x1F600, 0x1F64F}, // Emoticons
    {0x1F680, 0x1F6FF}, // Transport and Map Symbols
    {0x1F900, 0x1F9FF}, // Supplemental Symbols and Pictographs
    {0x1FA70, 0x1FAFF}, // Symbols and Pictographs Extended-A
    {0x2600, 0x26FF},   // Miscellaneous Symbols
    {0x2700, 0x27BF},   // Dingbats
}};

// Below this a name matched only by scattered letters.
constexpr double kEmojiMinimumScore = 60;

std::string emojiLower(std::string_view text) {
    icu::UnicodeString lower =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    lower.toLower(icu::Locale::getRoot());
    std::string out;
    lower.toUTF8String(out);
    return out;
}

} // namespace

const std::vector<EmojiIndex::Entry>& EmojiIndex::all() {
    static const std::vector<Entry> list = [] {
        std::vector<Entry> built;
        for (const auto& [first, last] : kEmojiBlocks) {
            for (UChar32 c = first; c <= last; ++c) {
                if (U_IS_SURROGATE(c) || !u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION))
                    continue;
                char name[256];
                UErrorCode status = U_ZERO_ERROR;
                const int32_t length = u_charName(c, U_UNICODE_CHAR_NAME, name, sizeof name, &status);
                if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(sizeof name))
                    continue;
                Entry entry;
                icu::UnicodeString(c).toUTF8String(entry.emoji);
                entry.name = emojiLower(std::string_view(name, static_cast<std::size_t>(length)));
                built.push_back(std::move(entry));
            }
        }
        return built;
    }();
    return list;
}

std::vector<EmojiIndex::Entry> EmojiIndex::search(std::string_view query, std::size_t limit) {
    std::string wanted = emojiLower(query);
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!wanted.empty() && blank(wanted.back()))
        wanted.pop_back();
    const auto start = std::find_if_not(wanted.begin(), wanted.end(), blank);
    wanted.erase(wanted.begin(), start);

    const auto& list = all();
    std::vector<Entry> found;
    if (wanted.empty()) {
        found.assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(limit, list.size())));
        return found;
    }
    std::vector<std::pair<double, const Entry*>> scored;
    for (const Entry& entry : list) {
        const std::optional<double> score = Fuzzy::score(entry.name, wanted);
        if (score && *score >= kEmojiMinimumScore)
            scored.emplace_back(*score, &entry);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < scored.size() && i < limit; ++i)
        found.push_back(*scored[i].second);
    return found;
}

} // namespace pelmora
