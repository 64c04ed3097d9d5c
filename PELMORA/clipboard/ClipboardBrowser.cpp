// SPDX-License-Identifier: MIT
#include "clipboard/ClipboardBrowser.h"

#include "clipboard/ClipboardHistory.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pelmora {

namespace {

constexpr Phrase kFilterAll{"All", "Всё", "Усе", "Tout"};
constexpr Phrase kFilterText{"Text", "Текст", "Текст", "Texte"};
constexpr Phrase kFilterImages{"Images", "Картинки", "Зображення", "Images"};
constexpr Phrase kFilterFiles{"Files", "Файлы", "Файли", "Fichiers"};
constexpr Phrase kFilterLinks{"Links", "Ссылки", "Посилання", "Liens"};
constexpr Phrase kFilterPinned{"Pinned", "Закреплённые", "Закріплені", "Épinglés"};

// Substring search over many bytes at a time: a place is tried only where both the word's first
// and last byte sit, which keeps a keystroke over a long history within a frame. The wide form
// runs where the processor has it.
#if defined(__x86_64__)
__attribute__((target("avx2"))) bool browserContainsWide(const char* data, std::size_t size, const std::string& word) {
    const std::size_t n = word.size();
    const __m256i first = _mm256_set1_epi8(word.front());
    const __m256i last = _mm256_set1_epi8(word.back());
    std::size_t at = 0;
    for (; at + n - 1 + 32 <= size; at += 32) {
        const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + n - 1));
        auto mask = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(head, first), _mm256_cmpeq_epi8(tail, last))));
        while (mask != 0) {
            const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(data + at + bit + 1, word.data() + 1, n - 1) == 0)
                return true;
            mask &= mask - 1;
        }
    }
    return ::memmem(data + at, size - at, word.data(), n) != nullptr;
}

bool browserContainsNarrow(const char* data, std::size_t size, const std::string& word) {
    const std::size_t n = word.size();
    const __m128i first = _mm_set1_epi8(word.front());
    const __m128i last = _mm_set1_epi8(word.back());
    std::size_t at = 0;
    for (; at + n - 1 + 16 <= size; at += 16) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + n - 1));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, last))));
        while (mask != 0) {
            const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(data + at + bit + 1, word.data() + 1, n - 1) == 0)
                return true;
            mask &= mask - 1;
        }
    }
    return ::memmem(data + at, size - at, word.data(), n) != nullptr;
}

const bool kBrowserHasAVX2 = __builtin_cpu_supports("avx2");
#endif

bool browserContains(const std::string& haystack, const std::string& word) {
    const std::size_t n = word.size();
    const std::size_t size = haystack.size();
    if (n == 0)
        return true;
    if (n > size)
        return false;
#if defined(__x86_64__)
    return kBrowserHasAVX2 ? browserContainsWide(haystack.data(), size, word)
                           : browserContainsNarrow(haystack.data(), size, word);
#else
    return ::memmem(haystack.data(), size, word.data(), n) != nullptr;
#endif
}

std::string browserRawSearchText(const ClipItem& item) {
    std::string joined = item.text.value_or("");
    joined += ' ';
    if (item.files) {
        for (std::size_t i = 0; i < item.files->size(); ++i) {
            if (i > 0)
                joined += ' ';
            joined += (*item.files)[i];
        }
    }
    joined += ' ';
    joined += item.appName.value_or("");
    return joined;
}

} // namespace

std::string_view ClipboardBrowser::name(Filter filter) {
    switch (filter) {
    case Filter::all: return "all";
    case Filter::text: return "text";
    case Filter::images: return "images";
    case Filter::files: return "files";
    case Filter::links: return "links";
    case Filter::pinned: return "pinned";
    }
    return "all";
}

const Phrase& ClipboardBrowser::title(Filter filter) {
    switch (filter) {
    case Filter::all: return kFilterAll;
    case Filter::text: return kFilterText;
    case Filter::images: return kFilterImages;
    case Filter::files: return kFilterFiles;
    case Filter::links: return kFilterLinks;
    case Filter::pinned: return kFilterPinned;
    }
    return kFilterAll;
}

bool ClipboardBrowser::keeps(Filter filter, const ClipItem& item) {
    using Kind = ClipItem::Kind;
    switch (filter) {
    case Filter::all: return true;
    case Filter::text: return item.kind == Kind::text || item.kind == Kind::color;
    case Filter::images: return item.kind == Kind::image;
    case Filter::files: return item.kind == Kind::files;
    case Filter::links: return item.kind == Kind::link;
    case Filter::pinned: return item.pinned;
    }
    return false;
}

void ClipboardBrowser::setQuery(std::string query) {
    m_query = std::move(query);
    m_selection = 0;
    m_chosen.reset();
}

void ClipboardBrowser::setFilter(Filter filter) {
    m_filter = filter;
    m_selection = 0;
    m_chosen.reset();
}

void ClipboardBrowser::reset() {
    m_query.clear();
    m_filter = Filter::all;
    m_selection = 0;
    m_chosen.reset();
}

std::string ClipboardBrowser::lowered(std::string_view text) {
    // Plain ASCII lowers the same way without the round trip through UTF-16.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::vector<std::string> ClipboardBrowser::words(std::string_view query) {
    const std::string lower = lowered(query);
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= lower.size()) {
        std::size_t end = lower.find(' ', start);
        if (end == std::string::npos)
            end = lower.size();
        if (end > start)
            out.push_back(lower.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

const std::string& ClipboardBrowser::searchText(const ClipItem& item) {
    Lowered& entry = m_lowered[item.id];
    const std::size_t textSize = item.text ? item.text->size() : 0;
    const std::string appName = item.appName.value_or("");
    if (item.signature.empty() || entry.signature != item.signature || entry.appName != appName ||
        entry.textSize != textSize || entry.text.empty()) {
        entry.signature = item.signature;
        entry.appName = appName;
        entry.textSize = textSize;
        entry.text = lowered(browserRawSearchText(item));
    }
    return entry.text;
}

std::vector<ClipItem> ClipboardBrowser::visible() {
    const std::vector<std::string> searchWords = words(m_query);
    const std::vector<ClipItem>& items = m_history.items();
    std::vector<ClipItem> out;
    if (searchWords.empty()) {
        std::vector<const ClipItem*> kept;
        for (const ClipItem& item : items)
            if (keeps(m_filter, item))
                kept.push_back(&item);
        if (m_filter == Filter::all)
            std::stable_partition(kept.begin(), kept.end(), [](const ClipItem* item) { return item->pinned; });
        for (const ClipItem* item : kept) {
            if (out.size() == maxRows)
                break;
            out.push_back(*item);
        }
        return out;
    }
    for (const ClipItem& item : items) {
        if (!keeps(m_filter, item))
            continue;
        const std::string& text = searchText(item);
        if (std::all_of(searchWords.begin(), searchWords.end(),
                        [&](const std::string& word) { return browserContains(text, word); })) {
            out.push_back(item);
            if (out.size() == maxRows)
                break;
        }
    }
    // Entries that left the history take their lowered text with them.
    if (m_lowered.size() > items.size() * 2 + 64) {
        std::unordered_map<std::string, Lowered> kept;
        for (const ClipItem& item : items)
            if (auto found = m_lowered.find(item.id); found != m_lowered.end())
                kept.emplace(item.id, std::move(found->second));
        m_lowered = std::move(kept);
    }
    return out;
}

void ClipboardBrowser::setSelection(int selection) {
    m_selection = selection;
    choose(visible());
}

void ClipboardBrowser::choose(const std::vector<ClipItem>& rows) {
    if (m_selection >= 0 && static_cast<std::size_t>(m_selection) < rows.size())
        m_chosen = rows[static_cast<std::size_t>(m_selection)].id;
    else
        m_chosen.reset();
}

void ClipboardBrowser::keepChosen() {
    if (!m_chosen)
        return;
    const std::vector<ClipItem> rows = visible();
    const auto found = std::find_if(rows.begin(), rows.end(), [this](const ClipItem& item) { return item.id == *m_chosen; });
    if (found != rows.end())
        m_selection = static_cast<int>(found - rows.begin());
    else
        m_selection = std::clamp(m_selection, 0, std::max(static_cast<int>(rows.size()) - 1, 0));
    choose(rows);
}

std::optional<ClipItem> ClipboardBrowser::currentIn(const std::vector<ClipItem>& visible, int selection) {
    if (visible.empty())
        return std::nullopt;
    if (selection >= 0 && static_cast<std::size_t>(selection) < visible.size())
        return visible[static_cast<std::size_t>(selection)];
    return visible.front();
}

std::optional<ClipItem> ClipboardBrowser::current() { return currentIn(visible(), m_selection); }

ClipboardBrowser::KeyResult ClipboardBrowser::key(const Key& key) {
    using Code = Key::Code;
    KeyResult result;
    const std::vector<ClipItem> rows = visible();
    const std::optional<ClipItem> chosen = currentIn(rows, m_selection);
    switch (key.code) {
    case Code::up:
        m_selection = std::max(m_selection - 1, 0);
        choose(rows);
        result.consumed = true;
        return result;
    case Code::down:
        m_selection = std::min(m_selection + 1, std::max(static_cast<int>(rows.size()) - 1, 0));
        choose(rows);
        result.consumed = true;
        return result;
    case Code::enter:
        result.consumed = true;
        if (chosen) {
            result.close = true;
            result.paste = chosen;
            result.plain = key.shift;
        }
        return result;
    case Code::tab: {
        const auto at = static_cast<int>(std::find(filters.begin(), filters.end(), m_filter) - filters.begin());
        const int count = static_cast<int>(filters.size());
        setFilter(filters[static_cast<std::size_t>((at + (key.shift ? count - 1 : 1)) % count)]);
        result.consumed = true;
        return result;
    }
    case Code::escape:
        if (!m_query.empty())
            setQuery("");
        else
            result.close = true;
        result.consumed = true;
        return result;
    case Code::backspace:
        if (!key.controlAlone())
            return result;
        if (chosen) {
            m_history.remove(chosen->id);
            // The row below takes the highlight.
            m_chosen.reset();
            m_selection = std::clamp(m_selection, 0, std::max(static_cast<int>(visible().size()) - 1, 0));
            choose(visible());
        }
        result.consumed = true;
        return result;
    case Code::other:
        break;
    }
    if (!key.controlAlone())
        return result;
    if (key.text == "p" || key.text == "P") {
        if (chosen) {
            // Pinning moves the entry; the highlight goes with it.
            m_chosen = chosen->id;
            m_history.togglePin(chosen->id);
            keepChosen();
        }
        result.consumed = true;
        return result;
    }
    if (key.text.size() == 1 && key.text[0] >= '1' && key.text[0] <= '9') {
        const auto n = static_cast<std::size_t>(key.text[0] - '0');
        if (n <= rows.size()) {
            result.consumed = true;
            result.close = true;
            result.paste = rows[n - 1];
        }
    }
    return result;
}

} // namespace pelmora
