// SPDX-License-Identifier: MIT
#pragma once

// The compiled-in text tables behind L10n, one per language.

#include "spine/Copy.h"
#include "spine/Language.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace pelmora {

struct CopyEntry {
    Copy key;
    std::string_view text;
};

// The constant rows of each language, in declaration order of the keys.
std::span<const CopyEntry> copyEntriesEnglish();
std::span<const CopyEntry> copyEntriesRussian();
std::span<const CopyEntry> copyEntriesUkrainian();
std::span<const CopyEntry> copyEntriesFrench();
std::span<const CopyEntry> copyEntries(Language language);

// One language's map from key to text. Later rows of the same key replace earlier ones.
class CopyTable {
public:
    explicit CopyTable(std::span<const CopyEntry> entries);

    std::optional<std::string_view> find(Copy key) const;
    // How many distinct keys the table holds.
    std::size_t size() const { return m_size; }

private:
    std::array<std::optional<std::string_view>, kCopyCount> m_texts{};
    std::size_t m_size = 0;
};

// The language's table, built once on first use (thread-safe) and never changed.
const CopyTable* copyTable(Language language);

// The lookup order of every text: the language's table, then the English one, then
// the key's own name. Either table may be missing.
std::string_view resolveCopy(Copy key, const CopyTable* language, const CopyTable* english);

} // namespace pelmora
