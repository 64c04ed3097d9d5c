// SPDX-License-Identifier: MIT
#pragma once

#include "spine/FeatureGroup.h"

#include "spine/Language.h"

#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// One card of the features pane: a group and the options it lists.
struct FeatureCard {
    const FeatureGroup* group = nullptr;
    std::vector<const FeatureItem*> items;
};

// The search of the features pane over the catalogue, in one language.
struct FeatureSearch {
    // Spaces and tabs stripped from both ends, then lower-cased (any script).
    static std::string normalise(std::string_view query);
    // Lower-cased text, any script.
    static std::string lower(std::string_view text);
    // The cards for a query: all groups with all options when it is blank; otherwise the
    // groups whose title or main title holds it with all options, else those with matching
    // options (title or detail) listing only those.
    static std::vector<FeatureCard> cards(std::string_view query, Language language);
    // Cards are expanded whenever the query holds any text at all, blanks included.
    static bool expanded(std::string_view query, bool open) { return !query.empty() || open; }
};

} // namespace pelmora
