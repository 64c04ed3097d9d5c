// SPDX-License-Identifier: MIT
#pragma once

#include "photos/PhotoRecord.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora {

class ImageClassifier;

// The words of a photo request: the one form in which requests, picture texts and file names are
// compared, the word tables, and the planner that turns a request into label groups, words and a
// date range. Stateless functions over read-only tables built once; safe on any thread.
//
// Text is counted in user-perceived characters, and words are compared in their composed form.
struct PhotoWords {
    // Every classification identifier the image classifier can report. Empty when there is no
    // classifier (as on Linux): then only the synonyms name labels and no group is filtered.
    using Vocabulary = std::set<std::string>;

    // What a request asks for.
    struct Plan {
        // One group per thing named: the identifiers that may stand for it, sorted; no two equal.
        std::vector<std::vector<std::string>> concepts;
        // Words that must be written in the picture.
        std::vector<std::string> written;
        // The other words of the request; they may appear in the picture's text. No duplicates.
        std::vector<std::string> loose;
        // The wanted dates: `after` inclusive, `before` exclusive.
        std::optional<PhotoTime> after;
        std::optional<PhotoTime> before;

        // No concept, no written and no loose word; the dates do not count.
        bool isEmpty() const { return concepts.empty() && written.empty() && loose.empty(); }
        bool operator==(const Plan&) const = default;
    };

    struct ConceptRow {
        // Beginnings of Russian and Ukrainian words, followed by at most three more characters,
        // or with a leading "=" whole word forms.
        std::vector<std::string> stems;
        std::vector<std::string> labels;
    };

    // The thresholds and bonuses of the ranking.
    static constexpr float sure = 0.15f;     // least confidence for a label to stand for a concept
    static constexpr float allSeen = 0.03f;  // added once to a likeness when every concept is found
    static constexpr float written = 0.06f;  // added to a likeness per written word found
    static constexpr float clear = 0.8f;     // least confidence of every label of a strongly labelled picture
    static constexpr float certain = 0.245f; // a score at or above it is a sure match
    static constexpr float leaning = 0.17f;  // a likeness at or above it makes a strongly labelled picture sure
    static constexpr float close = 0.215f;   // least score of a near match

    // Lower-cased without a locale, "ё" as "е", apostrophes dropped so a word joins up, and every
    // other character that is neither a letter nor a number turned into one space. Runs of spaces
    // stay; nothing is trimmed. Invalid UTF-8 reads as replacement characters, hence spaces.
    static std::string normalize(std::string_view text);
    // The normalised text split at spaces, empty pieces dropped, in order.
    static std::vector<std::string> tokens(std::string_view text);

    // The identifiers the classifier lists, read once by whoever holds the index.
    static Vocabulary vocabulary(const ImageClassifier& classifier);
    // The labels the index gives pictures by itself, whatever the classifier (the screenshot
    // mark): always words a request may name.
    static const Vocabulary& ownLabels();

    // The request's label groups, written and loose words, and its dates: the query's own dates
    // when it has either, else those its words name relative to `now` in the local time zone.
    // Words of the request in quotation marks are looked for as written, in the text and the
    // file name.
    static Plan plan(const PhotoQuery& query, PhotoTime now, const Vocabulary& vocabulary);
    // The range the words of the text name, relative to `now`; both absent when none.
    static std::pair<std::optional<PhotoTime>, std::optional<PhotoTime>> dates(std::string_view text, PhotoTime now);

    // Words that carry no content: at most one character, a stop word, or a stop beginning.
    // The word is compared as given: pass normalised words.
    static bool isStop(std::string_view word);
    // Whether a normalised word belongs to a date, and so names no thing.
    static bool isDate(std::string_view word);
    // The labels of the concept row a normalised Russian or Ukrainian word names.
    static std::optional<std::vector<std::string>> native(std::string_view word);
    // The identifiers an English word or name names, through the synonyms or the vocabulary,
    // with plural endings tried; sorted, empty when none.
    static std::vector<std::string> english(std::string_view word, const Vocabulary& vocabulary);
    // What the ranking looks for of a loose word: itself below six characters, else without its
    // last two.
    static std::string stem(std::string_view word);

    // The word tables.
    static const std::set<std::string>& stop();
    static const std::map<std::string, std::vector<std::string>>& synonyms();
    static const std::vector<ConceptRow>& concepts();
};

} // namespace pelmora
