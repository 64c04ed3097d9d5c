// SPDX-License-Identifier: MIT
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pelmora {

// A keyword list: Russian and Ukrainian stems as prefixes, English mostly as whole words.
struct Stems {
    std::vector<std::string> prefixes;
    std::unordered_set<std::string> words;

    Stems(std::initializer_list<const char*> prefixList, std::initializer_list<const char*> wordList = {})
        : prefixes(prefixList.begin(), prefixList.end()), words(wordList.begin(), wordList.end()) {}

    // Whether the token is one of the words or begins with one of the prefixes.
    bool matches(std::string_view token) const {
        if (words.contains(std::string(token)))
            return true;
        for (const auto& prefix : prefixes)
            if (token.starts_with(prefix))
                return true;
        return false;
    }

    // Whether any of the already lower-cased tokens matches.
    bool any(const std::vector<std::string>& tokens) const {
        for (const auto& token : tokens)
            if (matches(token))
                return true;
        return false;
    }
};

} // namespace pelmora
