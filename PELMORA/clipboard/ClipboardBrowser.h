// SPDX-License-Identifier: MIT
#pragma once

#include "clipboard/ClipItem.h"

#include "spine/Phrase.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelmora {

class ClipboardHistory;

// The clipboard panel's list state: the search text, the kind filter and the highlighted row, and
// the list they give over the history. The panel's keys act on it through key(). Main thread.
class ClipboardBrowser {
public:
    enum class Filter { all, text, images, files, links, pinned };
    static constexpr std::array<Filter, 6> filters{Filter::all,   Filter::text,  Filter::images,
                                                   Filter::files, Filter::links, Filter::pinned};
    static constexpr std::size_t maxRows = 400;

    static std::string_view name(Filter filter);
    static const Phrase& title(Filter filter);
    static bool keeps(Filter filter, const ClipItem& item);

    // A key press as the panel sees it; Ctrl stands where other desktops have Command.
    struct Key {
        enum class Code { up, down, enter, tab, escape, backspace, other };
        Code code = Code::other;
        bool shift = false, control = false, alt = false, meta = false;
        // The key's characters without modifiers ("p", "1").
        std::string text;
        bool controlAlone() const { return control && !shift && !alt && !meta; }
    };
    // What the panel does after a key: close, then paste `paste` when set.
    struct KeyResult {
        bool consumed = false;
        bool close = false;
        std::optional<ClipItem> paste;
        bool plain = false;
    };

    explicit ClipboardBrowser(ClipboardHistory& history) : m_history(history) {}

    ClipboardHistory& history() const { return m_history; }
    const std::string& query() const { return m_query; }
    Filter filter() const { return m_filter; }
    int selection() const { return m_selection; }
    // Each change, also to the same value, moves the highlight to the first row.
    void setQuery(std::string query);
    void setFilter(Filter filter);
    // Highlights the row, and so its entry, which the highlight then follows.
    void setSelection(int selection);
    // After the history changed: the highlight goes to where its entry now is; an entry gone
    // leaves the highlight on the row that took its place.
    void keepChosen();
    // Empty search, every kind, first row.
    void reset();

    // The entries shown, at most 400: the filter's kinds, then every word of the search (split at
    // spaces, case-insensitive) somewhere in the text, paths or application name; with neither,
    // pinned entries first. Computed from the history's items on every call.
    std::vector<ClipItem> visible();
    // The highlighted entry, else the first one shown; none when nothing is shown.
    std::optional<ClipItem> current();
    static std::optional<ClipItem> currentIn(const std::vector<ClipItem>& visible, int selection);

    // The panel's key map: moves, filters, pins, removes, clears the search or asks to close and
    // paste. Keys it does not consume go on to the search field.
    KeyResult key(const Key& key);

    // The search words of a query: lower-case, split at U+0020 only, without empty ones.
    static std::vector<std::string> words(std::string_view query);
    // Lower case through ICU's root locale.
    static std::string lowered(std::string_view text);

private:
    const std::string& searchText(const ClipItem& item);

    ClipboardHistory& m_history;
    std::string m_query;
    Filter m_filter = Filter::all;
    int m_selection = 0;
    // The highlighted entry once the person moved the highlight; none: the first row.
    std::optional<std::string> m_chosen;
    void choose(const std::vector<ClipItem>& rows);
    // The lowered search text of each entry by id, kept while its content stays the same, so a
    // keystroke does not lower the whole history again.
    struct Lowered {
        std::string signature, appName;
        std::size_t textSize = 0;
        std::string text;
    };
    std::unordered_map<std::string, Lowered> m_lowered;
};

} // namespace pelmora
