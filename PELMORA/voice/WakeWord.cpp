// SPDX-License-Identifier: MIT
#include "voice/WakeWord.h"

#include "voice/VoiceLetters.h"

#include <algorithm>
#include <map>

namespace pelmora {

namespace wakeword {

const std::map<std::string, std::string_view>& cyrillic() {
    static const std::map<std::string, std::string_view> table = {
        {"а", "a"},  {"б", "b"}, {"в", "v"},  {"г", "g"},  {"ґ", "g"},  {"д", "d"},  {"е", "e"}, {"ё", "e"},
        {"є", "e"},  {"ж", "zh"}, {"з", "z"}, {"и", "i"},  {"ç", "s"},  {"й", "i"},  {"к", "k"}, {"л", "l"},
        {"м", "m"},  {"н", "n"}, {"о", "o"},  {"п", "p"},  {"р", "r"},  {"с", "s"},  {"т", "t"}, {"у", "u"},
        {"і", "i"},  {"ї", "i"}, {"ф", "f"},  {"х", "h"},  {"ц", "c"},  {"ч", "ch"}, {"ш", "sh"}, {"щ", "sh"},
        {"ъ", ""},   {"ы", "y"}, {"ь", ""},   {"э", "e"},  {"ю", "yu"}, {"я", "ya"},
    };
    return table;
}

bool isApostrophe(std::string_view c) { return c == "'" || c == "\u2019" || c == "\u02BC"; }

std::size_t length(std::string_view text) { return voiceletters::characters(text).size(); }

// The heard forms of ws[from...] joined by single spaces.
std::string heardAfter(const std::vector<WakeWord::Word>& ws, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < ws.size(); ++i) {
        if (i > from)
            out += ' ';
        out += ws[i].heard;
    }
    return out;
}

} // namespace wakeword

const std::set<std::string>& WakeWord::extraWords() {
    static const std::set<std::string> set = {"belmora", "belmoro", "bolmora", "palmaura"};
    return set;
}

const std::set<std::string>& WakeWord::leadAliases() {
    static const std::set<std::string> set = {"pellmoral", "pillmorrow", "belmorayu", "belmorla"};
    return set;
}

std::vector<WakeWord::Word> WakeWord::words(std::string_view text) {
    std::vector<Word> out;
    std::string current;
    const auto finish = [&] {
        if (current.empty())
            return;
        Word word;
        for (const std::string& c : voiceletters::characters(current))
            word.heard += wakeword::isApostrophe(c) ? std::string("'") : c;
        std::string plain = word.heard;
        if (plain.size() >= 2 && plain.ends_with("'s"))
            plain.resize(plain.size() - 2);
        std::erase(plain, '\'');
        word.latin = latin(plain);
        out.push_back(std::move(word));
        current.clear();
    };
    for (const std::string& c : voiceletters::characters(voiceletters::lowered(text))) {
        if (voiceletters::isLetterOrNumber(c) || wakeword::isApostrophe(c))
            current += c;
        else
            finish();
    }
    finish();
    return out;
}

std::string WakeWord::latin(std::string_view text) {
    const auto& table = wakeword::cyrillic();
    std::string out;
    for (const std::string& c : voiceletters::characters(text)) {
        const auto found = table.find(c);
        if (found != table.end())
            out += found->second;
        else
            out += c;
    }
    return out;
}

int WakeWord::distance(std::string_view a, std::string_view b) {
    const std::vector<std::string> x = voiceletters::characters(a), y = voiceletters::characters(b);
    if (x.empty())
        return int(y.size());
    if (y.empty())
        return int(x.size());
    std::vector<int> previous(y.size() + 1), current(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j)
        previous[j] = int(j);
    for (std::size_t i = 1; i <= x.size(); ++i) {
        current[0] = int(i);
        for (std::size_t j = 1; j <= y.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
        std::swap(previous, current);
    }
    return previous[y.size()];
}

std::string WakeWord::squeeze(std::string_view text) {
    std::string out;
    std::string last;
    bool first = true;
    for (const std::string& c : voiceletters::characters(text)) {
        if (!first && c == last)
            continue;
        out += c;
        last = c;
        first = false;
    }
    return out;
}

bool WakeWord::matches(std::string_view form) {
    if (extraWords().contains(std::string(form)))
        return true;
    std::vector<std::string> w = voiceletters::characters(form);
    // A case ending after the name's last letter: pelmoru, pelmorae.
    if (w.size() > 7) {
        const std::string& last = w.back();
        if ((last == "a" || last == "u" || last == "e" || last == "y") && w[w.size() - 2] == "a")
            w.pop_back();
    }
    if (w.size() < 6 || w.size() > 9)
        return false;
    if (w.front() != "p" || w.back() != "a")
        return false;
    if (std::find(w.begin(), w.end(), "m") == w.end() && std::find(w.begin(), w.end(), "n") == w.end())
        return false;
    std::string joined;
    for (const std::string& c : w)
        joined += c;
    if (distance(joined, name) <= 2)
        return true;
    const std::string s = squeeze(joined);
    const std::size_t n = wakeword::length(s);
    return n >= 6 && n <= 8 && distance(s, name) < 3;
}

std::optional<std::string> WakeWord::match(std::string_view text, const std::set<std::string>& extra) {
    const std::vector<Word> ws = words(text);
    for (std::size_t i = 0; i < ws.size(); ++i) {
        std::string joined;
        for (std::size_t k = i; k < i + 3 && k < ws.size(); ++k) {
            joined += ws[k].latin;
            if (wakeword::length(joined) > 11)
                break;
            if (extra.contains(joined) || matches(joined))
                return wakeword::heardAfter(ws, k + 1);
        }
    }
    return std::nullopt;
}

std::optional<std::string> WakeWord::leadRequest(std::string_view text,
                                                 const std::function<bool(const std::string&)>& accept) {
    if (auto found = match(text, extraWords()))
        return found;
    const std::vector<Word> ws = words(text);
    if (ws.empty())
        return std::nullopt;
    const std::size_t limit = std::min<std::size_t>(ws.size(), 3);
    std::string joined = ws[0].latin;
    std::size_t n = 1;
    if (wakeword::length(joined) > 11)
        return std::nullopt;
    for (;;) {
        if (leadAliases().contains(joined) || matches(joined)) {
            const std::string rest = wakeword::heardAfter(ws, n);
            if (!rest.empty() && accept && accept(rest))
                return rest;
        }
        if (n == limit)
            return std::nullopt;
        joined += ws[n].latin;
        ++n;
        if (wakeword::length(joined) >= 12)
            return std::nullopt;
    }
}

} // namespace pelmora
