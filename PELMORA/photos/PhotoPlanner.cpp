// SPDX-License-Identifier: MIT
// Turning a photo request into label groups, written and loose words and a date range.
#include "photos/PhotoWords.h"

#include "host/ImageClassifier.h"
#include "photos/PhotoCharacters.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

namespace pelmora {

namespace {

std::string lowerWithoutLocale(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

bool isTrimmedSpace(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// Lower case, white space trimmed at both ends, inner spaces as "_", the separator inside
// classification identifiers.
std::string identifierForm(std::string_view word) {
    const icu::UnicodeString lower = icu::UnicodeString::fromUTF8(lowerWithoutLocale(word));
    int32_t start = 0;
    int32_t end = lower.length();
    while (start < end && isTrimmedSpace(lower.char32At(start)))
        start = lower.moveIndex32(start, 1);
    while (end > start && isTrimmedSpace(lower.char32At(lower.moveIndex32(end, -1))))
        end = lower.moveIndex32(end, -1);
    icu::UnicodeString inner(lower, start, end - start);
    inner.findAndReplace(icu::UnicodeString(u" "), icu::UnicodeString(u"_"));
    std::string out;
    inner.toUTF8String(out);
    return out;
}

bool hasIdentifierPart(std::string_view identifier, std::string_view part) {
    std::size_t i = 0;
    while (i <= identifier.size()) {
        std::size_t end = identifier.find('_', i);
        if (end == std::string_view::npos)
            end = identifier.size();
        if (identifier.substr(i, end - i) == part)
            return true;
        i = end + 1;
    }
    return false;
}

bool plainAsciiWord(std::string_view word) {
    return std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool knownLabel(const std::string& identifier, const PhotoWords::Vocabulary& vocabulary);

// Adds a group of identifiers to the plan unless the vocabulary knows none of them or the same
// group was taken before.
void addConceptGroup(PhotoWords::Plan& plan, const std::vector<std::string>& identifiers,
                     const PhotoWords::Vocabulary& vocabulary) {
    std::vector<std::string> kept;
    for (const std::string& identifier : identifiers)
        if (knownLabel(identifier, vocabulary))
            kept.push_back(identifier);
    if (kept.empty())
        return;
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    if (std::find(plan.concepts.begin(), plan.concepts.end(), kept) == plan.concepts.end())
        plan.concepts.push_back(std::move(kept));
}

void addLooseWord(PhotoWords::Plan& plan, std::string word) {
    if (photo_characters::count(word) < 3 || std::find(plan.loose.begin(), plan.loose.end(), word) != plan.loose.end())
        return;
    plan.loose.push_back(std::move(word));
}

// The request's words outside quotation marks, and those inside: "…", “…”, „…“, «…».
std::pair<std::string, std::string> splitQuoted(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> marks{{
        {"\"", "\""}, {"\u201C", "\u201D"}, {"\u201E", "\u201C"}, {"\u00AB", "\u00BB"}, {"\u201D", "\u201D"}}};
    std::string outside, inside;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t open = std::string_view::npos;
        std::string_view close;
        std::size_t openLength = 0;
        for (const auto& [first, last] : marks) {
            const std::size_t found = text.find(first, at);
            if (found < open) {
                open = found;
                close = last;
                openLength = first.size();
            }
        }
        const std::size_t end = open == std::string_view::npos ? open : text.find(close, open + openLength);
        // An opening mark never closed is only a character.
        if (end == std::string_view::npos) {
            outside.append(text.substr(at));
            break;
        }
        outside.append(text.substr(at, open - at)).push_back(' ');
        inside.append(text.substr(open + openLength, end - open - openLength)).push_back(' ');
        at = end + close.size();
    }
    return {outside, inside};
}

bool knownLabel(const std::string& identifier, const PhotoWords::Vocabulary& vocabulary) {
    return vocabulary.empty() || vocabulary.contains(identifier) || PhotoWords::ownLabels().contains(identifier);
}

} // namespace

const PhotoWords::Vocabulary& PhotoWords::ownLabels() {
    static const Vocabulary labels{"screenshot"};
    return labels;
}

PhotoWords::Vocabulary PhotoWords::vocabulary(const ImageClassifier& classifier) {
    Vocabulary out;
    for (std::string& identifier : classifier.identifiers())
        if (!identifier.empty())
            out.insert(std::move(identifier));
    return out;
}

std::string PhotoWords::stem(std::string_view word) {
    const auto ends = photo_characters::ends(word);
    if (ends.size() < 6)
        return std::string(word);
    return std::string(word.substr(0, ends[ends.size() - 3]));
}

std::vector<std::string> PhotoWords::english(std::string_view word, const Vocabulary& vocabulary) {
    const std::string form = identifierForm(word);
    const auto ends = photo_characters::ends(form);
    if (ends.size() < 2)
        return {};
    std::vector<std::string> candidates{form};
    const auto without = [&](std::string_view ending) {
        return std::string(form.substr(0, form.size() - ending.size()));
    };
    if (form.ends_with("ies"))
        candidates.push_back(without("ies") + "y");
    if (form.ends_with("es"))
        candidates.push_back(without("es"));
    if (form.ends_with("s"))
        candidates.push_back(without("s"));

    std::set<std::string> found;
    for (const std::string& candidate : candidates) {
        if (const auto synonym = synonyms().find(candidate); synonym != synonyms().end()) {
            found.insert(synonym->second.begin(), synonym->second.end());
            continue;
        }
        for (const Vocabulary* labels : {&vocabulary, &ownLabels()})
            for (const std::string& identifier : *labels)
                if (identifier == candidate || hasIdentifierPart(identifier, candidate))
                    found.insert(identifier);
    }
    return {found.begin(), found.end()};
}

std::optional<std::vector<std::string>> PhotoWords::native(std::string_view word) {
    // The character count of every stem, without its "=", counted once.
    static const std::vector<std::vector<std::size_t>> stemLengths = [] {
        std::vector<std::vector<std::size_t>> lengths;
        for (const ConceptRow& row : concepts()) {
            auto& counts = lengths.emplace_back();
            for (std::string_view stem : row.stems)
                counts.push_back(photo_characters::count(stem.substr(stem.starts_with('=') ? 1 : 0)));
        }
        return lengths;
    }();
    const auto ends = photo_characters::ends(word);
    const std::vector<std::string>* best = nullptr;
    std::size_t bestLength = 0;
    for (std::size_t r = 0; r < concepts().size(); ++r) {
        const ConceptRow& row = concepts()[r];
        for (std::size_t s = 0; s < row.stems.size(); ++s) {
            std::string_view stem = row.stems[s];
            const std::size_t length = stemLengths[r][s];
            const bool matches = stem.starts_with('=')
                                     ? word == stem.substr(1)
                                     : photo_characters::beginsWith(word, ends, stem) && ends.size() <= length + 3;
            if (matches && (!best || length > bestLength)) {
                best = &row.labels;
                bestLength = length;
            }
        }
    }
    if (!best)
        return std::nullopt;
    return *best;
}

PhotoWords::Plan PhotoWords::plan(const PhotoQuery& query, PhotoTime now, const Vocabulary& vocabulary) {
    Plan plan;
    for (const std::string& keyword : query.keywords) {
        if (const auto identifiers = english(keyword, vocabulary); !identifiers.empty()) {
            addConceptGroup(plan, identifiers, vocabulary);
            continue;
        }
        addLooseWord(plan, normalize(keyword));
    }
    const auto [unquoted, quoted] = splitQuoted(query.words);
    for (std::string& word : tokens(unquoted)) {
        if (isStop(word) || isDate(word))
            continue;
        if (const auto labels = native(word)) {
            addConceptGroup(plan, *labels, vocabulary);
            continue;
        }
        if (plainAsciiWord(word)) {
            if (const auto identifiers = english(word, vocabulary); !identifiers.empty()) {
                addConceptGroup(plan, identifiers, vocabulary);
                continue;
            }
        }
        addLooseWord(plan, std::move(word));
    }
    for (std::string& word : tokens(query.text))
        if (photo_characters::count(word) >= 2)
            plan.written.push_back(std::move(word));
    for (std::string& word : tokens(quoted))
        if (photo_characters::count(word) >= 2 && std::find(plan.written.begin(), plan.written.end(), word) == plan.written.end())
            plan.written.push_back(std::move(word));
    if (!query.after && !query.before) {
        std::tie(plan.after, plan.before) = dates(query.words, now);
    } else {
        plan.after = query.after;
        plan.before = query.before;
    }
    return plan;
}

} // namespace pelmora
