// SPDX-License-Identifier: MIT
#pragma once

#include "Base/Result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace pelmora {

// The byte-level byte-pair tokenizer of the meaning model's text encoder: a description becomes
// exactly 77 token ids, `start`, at most 75 word ids, `end`, then zeros. Built from the model
// package's "vocab.json" and "merges.txt"; read-only afterwards, so any thread may encode.
class CLIPTokens {
public:
    static constexpr std::int32_t start = 49406;
    static constexpr std::int32_t end = 49407;
    static constexpr std::size_t length = 77;
    using Ids = std::array<std::int32_t, length>;

    struct Error {
        std::string description;
    };

    // From the two files; an unreadable file, a vocabulary that is not a JSON object of 32-bit
    // integers, or merges that are not UTF-8 give the error.
    static base::Result<CLIPTokens, Error> load(const std::filesystem::path& vocabulary,
                                                const std::filesystem::path& merges);
    static base::Result<CLIPTokens, Error> make(std::string_view vocabularyJson, std::string_view mergesText);

    Ids encode(std::string_view text) const;

private:
    CLIPTokens() = default;
    std::vector<std::string> merged(std::vector<std::string> symbols) const;

    std::unordered_map<std::string, std::int32_t> m_vocabulary;
    // A merge line ("a b") and its priority, lower first.
    std::unordered_map<std::string, std::int64_t> m_ranks;
    // The character that stands for each byte, in UTF-8.
    std::array<std::string, 256> m_letters;
    std::shared_ptr<const icu::RegexPattern> m_pattern;
};

} // namespace pelmora
