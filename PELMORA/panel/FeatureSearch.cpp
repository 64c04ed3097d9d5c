// SPDX-License-Identifier: MIT
#include "panel/FeatureSearch.h"

#include "spine/LanguageLocale.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace pelmora {

std::string FeatureSearch::lower(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::string FeatureSearch::normalise(std::string_view query) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!query.empty() && blank(query.front()))
        query.remove_prefix(1);
    while (!query.empty() && blank(query.back()))
        query.remove_suffix(1);
    return lower(query);
}

std::vector<FeatureCard> FeatureSearch::cards(std::string_view query, Language language) {
    const std::string q = normalise(query);
    const auto holds = [&](const Phrase& phrase) { return lower(phrase.text(language)).find(q) != std::string::npos; };
    std::vector<FeatureCard> result;
    for (const auto& group : FeatureGroup::all()) {
        FeatureCard card{&group, {}};
        if (q.empty() || holds(group.title) || holds(group.main.title)) {
            for (const auto& option : group.options)
                card.items.push_back(&option);
            result.push_back(std::move(card));
            continue;
        }
        for (const auto& option : group.options)
            if (holds(option.title) || (option.detail && holds(*option.detail)))
                card.items.push_back(&option);
        if (!card.items.empty())
            result.push_back(std::move(card));
    }
    return result;
}

} // namespace pelmora
