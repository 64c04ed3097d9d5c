// SPDX-License-Identifier: MIT
#pragma once

// Finds the product's name in a transcript of the speech recogniser, in Latin or Cyrillic
// letters, split into two or three words, with a case ending, doubled letters or misheard, and
// cuts out the request that follows it. Pure functions over constant tables: any thread.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

struct WakeWord {
    // The name every distance test measures against.
    static constexpr std::string_view name = "pelmora";

    struct Word {
        // Lower case, the typographic apostrophes made plain; handed on as the request.
        std::string heard;
        // The comparison form: heard without a trailing "'s" and any "'", in Latin letters.
        std::string latin;
        friend bool operator==(const Word&, const Word&) = default;
    };

    // Renderings of the name that count wherever they stand.
    static const std::set<std::string>& extraWords();
    // Run-together renderings that count only at the very start and only before an accepted request.
    static const std::set<std::string>& leadAliases();

    // The words of a transcript: runs of letters, numbers and apostrophes.
    static std::vector<Word> words(std::string_view text);
    // The text with its Cyrillic letters (and "ç") in Latin letters.
    static std::string latin(std::string_view text);
    // Levenshtein distance counted in user-perceived characters.
    static int distance(std::string_view a, std::string_view b);
    // Repeated characters collapsed: "ppeellmora" gives "pelmora".
    static std::string squeeze(std::string_view text);
    // Whether one comparison form (or several joined) is the name.
    static bool matches(std::string_view form);
    // The scan: the heard words after the leftmost name found (empty when it was said last), or none.
    static std::optional<std::string> match(std::string_view text, const std::set<std::string>& extra);
    // The request after the name as the assistant takes it: the scan first, then the lead
    // aliases at the start of the text when `accept` takes what follows them.
    static std::optional<std::string> leadRequest(std::string_view text,
                                                  const std::function<bool(const std::string&)>& accept);
};

} // namespace pelmora
