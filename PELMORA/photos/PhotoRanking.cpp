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

struct Pick {
    const std::string* label = nullptr;
    float confidence = 0;
};

// Of a group's identifiers that the record holds at a usable confidence, the most confident
// one, the first in the group on a tie. Confidences that are not numbers count as not held.
std::optional<Pick> bestLabel(const PhotoRecord& record, const std::vector<std::string>& group) {
    std::optional<Pick> best;
    for (const std::string& label : group) {
        const auto held = record.labels.find(label);
        if (held == record.labels.end() || !std::isfinite(held->second))
            continue;
        if (!best || held->second > best->confidence)
            best = Pick{&label, held->second};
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

// One record's score by vector, and whether it is sure. With `matched` given, what matched is
// written there too; the first pass over every record leaves it out and allocates nothing.
struct VectorScore {
    float score = 0;
    bool certain = false;
};

VectorScore vectorScore(const PhotoRecord& record, float likeness, const PhotoWords::Plan& plan,
                        const std::vector<LongLooseWord>& loose, std::vector<std::string>* matched) {
    float score = likeness;
    bool allFound = !plan.concepts.empty();
    bool strongly = allFound;
    for (const auto& group : plan.concepts) {
        const auto best = bestLabel(record, group);
        if (!best || best->confidence < PhotoWords::sure) {
            allFound = strongly = false;
            break;
        }
        strongly = strongly && best->confidence >= PhotoWords::clear;
    }
    if (allFound) {
        if (matched)
            for (const auto& group : plan.concepts)
                matched->push_back(*bestLabel(record, group)->label);
        score += PhotoWords::allSeen;
    }

    RecordTexts texts{record, {}, {}};
    bool everyWord = true;
    for (const std::string& word : plan.written) {
        if (texts.textHolds(word) || texts.nameHolds(word)) {
            if (matched)
                matched->push_back(quoted(word));
            score += PhotoWords::written;
        } else {
            everyWord = false;
        }
    }
    for (const LongLooseWord& word : loose) {
        if (texts.textHolds(word.stem)) {
            if (matched)
                matched->push_back(quoted(word.word));
            score += kLooseBonus;
        } else {
            everyWord = false;
        }
    }
    const bool askedForWords = !plan.written.empty() || !loose.empty();
    const bool certain = score >= PhotoWords::certain || (strongly && (likeness >= PhotoWords::leaning || (askedForWords && everyWord)));
    return {score, certain};
}

std::vector<PhotoMatch> meaningful(const std::vector<const PhotoRecord*>& kept, const PhotoWords::Plan& plan,
                                   const std::vector<float>& vector, std::int64_t limit) {
    const auto loose = longLooseWords(plan);
    // The sure matches, and until one is found the best few near ones in the order a stable
    // sort by score would give them: one pass, no list of every picture.
    std::vector<Candidate> sure;
    std::vector<Candidate> near;
    for (const PhotoRecord* record : kept) {
        if (!record->meaning || record->meaning->empty())
            continue;
        const float likeness = PhotoMeaning::likeness(vector, *record->meaning);
        // A vector with non-numbers or infinities gives no usable likeness.
        if (!std::isfinite(likeness))
            continue;
        const VectorScore scored = vectorScore(*record, likeness, plan, loose, nullptr);
        const auto score = static_cast<double>(scored.score);
        if (!std::isfinite(score))
            continue;
        if (scored.certain) {
            sure.push_back({record, {}, score, true});
        } else if (sure.empty() && score >= static_cast<double>(PhotoWords::close)) {
            const auto place = std::find_if(near.begin(), near.end(), [&](const Candidate& c) { return c.score < score; });
            if (place != near.end() || near.size() < kNearCount)
                near.insert(place, {record, {}, score, false});
            if (near.size() > kNearCount)
                near.pop_back();
        }
    }
    std::vector<Candidate>& candidates = sure.empty() ? near : sure;
    if (!sure.empty()) {
        std::stable_sort(sure.begin(), sure.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
        sure.resize(std::min(sure.size(), answerSize(limit)));
    }
    for (Candidate& candidate : candidates) {
        const float likeness = PhotoMeaning::likeness(vector, *candidate.record->meaning);
        vectorScore(*candidate.record, likeness, plan, loose, &candidate.matched);
    }
    return matchesOf(candidates, candidates.size());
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
            if (!best || best->confidence < PhotoWords::sure) {
                dropped = true;
                break;
            }
            candidate.matched.push_back(*best->label);
            confidences += static_cast<double>(best->confidence);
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
    kept.reserve(records.size());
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
