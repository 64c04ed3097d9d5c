// SPDX-License-Identifier: MIT
// Searching the photo index: a date listing, ranking by meaning vector, or ranking by labels and
// words.
#include "photos/PhotoIndex.h"

#include "photos/PhotoCharacters.h"
#include "photos/PhotoMeaning.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

constexpr float kLooseBonus = 0.03f;
constexpr std::size_t kNearCount = 4;
constexpr std::size_t kLooseLength = 4;
constexpr double kWrittenWeight = 1.0;
constexpr double kLooseWeight = 0.5;
constexpr double kDateWindow = 0.05;

struct Candidate {
    const PhotoRecord* record = nullptr;
    std::vector<std::string> matched;
    double score = 0;
    bool certain = true;
};

std::string quoted(const std::string& word) { return "\u201C" + word + "\u201D"; }

// The record's normalised text and name, made only when a word is looked for.
struct RecordTexts {
    const PhotoRecord& record;
    std::optional<std::string> text;
    std::optional<std::string> name;

    bool textHolds(const std::string& word) {
        if (!text)
            text = PhotoWords::normalize(record.text);
        return text->find(word) != std::string::npos;
    }
    bool nameHolds(const std::string& word) {
        if (!name)
            name = PhotoWords::normalize(record.name);
        return name->find(word) != std::string::npos;
    }
};

// Of a group's identifiers that the record holds at a usable confidence, the most confident
// one, the first in the group on a tie. Confidences that are not numbers count as not held.
std::optional<std::pair<std::string, float>> bestLabel(const PhotoRecord& record, const std::vector<std::string>& group) {
    std::optional<std::pair<std::string, float>> best;
    for (const std::string& label : group) {
        const auto held = record.labels.find(label);
        if (held == record.labels.end() || !std::isfinite(held->second))
            continue;
        if (!best || held->second > best->second)
            best = std::pair{label, held->second};
    }
    return best;
}

struct LongLooseWord {
    std::string word;
    std::string stem;
};

std::vector<LongLooseWord> longLooseWords(const PhotoWords::Plan& plan) {
    std::vector<LongLooseWord> out;
    for (const std::string& word : plan.loose)
        if (photo_characters::count(word) >= kLooseLength)
            out.push_back({word, PhotoWords::stem(word)});
    return out;
}

std::size_t answerSize(std::int64_t limit) {
    return static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
}

std::vector<PhotoMatch> matchesOf(std::vector<Candidate>& candidates, std::size_t count) {
    std::vector<PhotoMatch> out;
    for (std::size_t i = 0; i < std::min(count, candidates.size()); ++i)
        out.push_back({*candidates[i].record, std::move(candidates[i].matched), candidates[i].score, candidates[i].certain});
    return out;
}

// A stable merge sort that asks only whether one entry goes before another and never reads
// outside the list, whatever the rule answers: the label order is not transitive.
template <class Before> void mergeSort(std::vector<Candidate>& items, Before before) {
    std::vector<Candidate> buffer(items.size());
    for (std::size_t width = 1; width < items.size(); width *= 2) {
        for (std::size_t left = 0; left < items.size(); left += 2 * width) {
            const std::size_t middle = std::min(left + width, items.size());
            const std::size_t right = std::min(left + 2 * width, items.size());
            std::size_t i = left;
            std::size_t j = middle;
            std::size_t out = left;
            while (i < middle && j < right)
                buffer[out++] = before(items[j], items[i]) ? std::move(items[j++]) : std::move(items[i++]);
            while (i < middle)
                buffer[out++] = std::move(items[i++]);
            while (j < right)
                buffer[out++] = std::move(items[j++]);
        }
        items.swap(buffer);
    }
}

std::vector<PhotoMatch> meaningful(const std::vector<const PhotoRecord*>& kept, const PhotoWords::Plan& plan,
                                   const std::vector<float>& vector, std::int64_t limit) {
    const auto loose = longLooseWords(plan);
    const bool askedForWords = !plan.written.empty() || !loose.empty();
    std::vector<Candidate> candidates;
    for (const PhotoRecord* record : kept) {
        if (!record->meaning || record->meaning->empty())
            continue;
        const float likeness = PhotoMeaning::likeness(vector, *record->meaning);
        // A vector with non-numbers or infinities gives no usable likeness.
        if (!std::isfinite(likeness))
            continue;
        float score = likeness;
        Candidate candidate{record, {}, 0, false};

        std::vector<std::pair<std::string, float>> picks;
        for (const auto& group : plan.concepts) {
            auto best = bestLabel(*record, group);
            if (!best || best->second < PhotoWords::sure)
                break;
            picks.push_back(std::move(*best));
        }
        const bool allFound = !plan.concepts.empty() && picks.size() == plan.concepts.size();
        if (allFound) {
            for (const auto& pick : picks)
                candidate.matched.push_back(pick.first);
            score += PhotoWords::allSeen;
        }

        RecordTexts texts{*record, {}, {}};
        std::size_t writtenFound = 0;
        for (const std::string& word : plan.written)
            if (texts.textHolds(word) || texts.nameHolds(word)) {
                candidate.matched.push_back(quoted(word));
                score += PhotoWords::written;
                ++writtenFound;
            }
        std::size_t looseFound = 0;
        for (const LongLooseWord& word : loose)
            if (texts.textHolds(word.stem)) {
                candidate.matched.push_back(quoted(word.word));
                score += kLooseBonus;
                ++looseFound;
            }

        const bool strongly =
            allFound && std::all_of(picks.begin(), picks.end(), [](const auto& pick) { return pick.second >= PhotoWords::clear; });
        const bool everyWord = writtenFound == plan.written.size() && looseFound == loose.size();
        candidate.certain = score >= PhotoWords::certain ||
                            (strongly && (likeness >= PhotoWords::leaning || (askedForWords && everyWord)));
        candidate.score = static_cast<double>(score);
        if (std::isfinite(candidate.score))
            candidates.push_back(std::move(candidate));
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

    if (std::any_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.certain; })) {
        std::erase_if(candidates, [](const Candidate& c) { return !c.certain; });
        return matchesOf(candidates, answerSize(limit));
    }
    candidates.resize(std::min(candidates.size(), kNearCount));
    std::erase_if(candidates, [](const Candidate& c) { return c.score < static_cast<double>(PhotoWords::close); });
    return matchesOf(candidates, kNearCount);
}

std::vector<PhotoMatch> labelled(const std::vector<const PhotoRecord*>& kept, const PhotoWords::Plan& plan, std::int64_t limit) {
    const auto loose = longLooseWords(plan);
    std::vector<Candidate> candidates;
    for (const PhotoRecord* record : kept) {
        Candidate candidate{record, {}, 0, true};
        double confidences = 0;
        bool dropped = false;
        for (const auto& group : plan.concepts) {
            const auto best = bestLabel(*record, group);
            if (!best || best->second < PhotoWords::sure) {
                dropped = true;
                break;
            }
            candidate.matched.push_back(best->first);
            confidences += static_cast<double>(best->second);
        }
        if (dropped)
            continue;
        RecordTexts texts{*record, {}, {}};
        for (const std::string& word : plan.written) {
            if (!texts.textHolds(word) && !texts.nameHolds(word)) {
                dropped = true;
                break;
            }
            candidate.matched.push_back(quoted(word));
        }
        if (dropped)
            continue;
        std::vector<std::string> looseFound;
        for (const LongLooseWord& word : loose)
            if (texts.textHolds(word.stem))
                looseFound.push_back(quoted(word.word));
        if (plan.concepts.empty() && plan.written.empty() && looseFound.empty())
            continue;
        candidate.matched.insert(candidate.matched.end(), looseFound.begin(), looseFound.end());
        candidate.score = confidences + kWrittenWeight * static_cast<double>(plan.written.size()) +
                          kLooseWeight * static_cast<double>(looseFound.size());
        candidates.push_back(std::move(candidate));
    }
    // Scores within the window go by date, latest first. Not transitive, hence the merge sort.
    mergeSort(candidates, [](const Candidate& a, const Candidate& b) {
        if (std::fabs(a.score - b.score) > kDateWindow)
            return a.score > b.score;
        return a.record->date() > b.record->date();
    });
    return matchesOf(candidates, answerSize(limit));
}

} // namespace

std::vector<PhotoMatch> PhotoIndex::search(const PhotoQuery& query, PhotoTime now, const PhotoWords::Vocabulary& vocabulary) const {
    const PhotoWords::Plan plan = PhotoWords::plan(query, now, vocabulary);
    std::vector<const PhotoRecord*> kept;
    for (const auto& [id, record] : records) {
        const PhotoTime date = record.date();
        if ((plan.after && date < *plan.after) || (plan.before && date >= *plan.before))
            continue;
        kept.push_back(&record);
    }

    if (plan.isEmpty() && query.scene.empty()) {
        if (!plan.after && !plan.before)
            return {};
        std::stable_sort(kept.begin(), kept.end(), [](const PhotoRecord* a, const PhotoRecord* b) { return a->date() > b->date(); });
        std::vector<PhotoMatch> out;
        for (std::size_t i = 0; i < std::min(kept.size(), answerSize(query.limit)); ++i)
            out.push_back({*kept[i], {}, 0, true});
        return out;
    }
    if (query.vector)
        return meaningful(kept, plan, *query.vector, query.limit);
    return labelled(kept, plan, query.limit);
}

} // namespace pelmora
