// SPDX-License-Identifier: MIT
#include <OstrelContext/CodeIndex.h>

#include "CodeTerms.h"
#include "ContextHashing.h"
#include "RootFolder.h"

#include <OstrelCore/TaskGroup.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <sched.h>

namespace ostrel {
namespace {

struct TermHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
template <typename Value>
using TextMap = std::unordered_map<std::string, Value, TermHash, std::equal_to<>>;

using contexthash::mix;

std::size_t activeProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<std::size_t>(CPU_COUNT(&set));
    return 1;
}

// A chunk as a reader found it, its terms numbered by that reader's own table.
struct LocalChunk {
    int start;
    int end;
    std::vector<std::pair<std::uint32_t, float>> words;
};
struct LocalFile {
    std::uint32_t reader;
    std::vector<LocalChunk> chunks;
};

// One parallel reader's terms: each distinct text once, so a file's chunks carry 8-byte pairs
// instead of strings while they wait to be added. Also the sink of chunkText.
struct ReaderTerms {
    TextMap<std::uint32_t> ids;
    std::vector<const std::string*> names; // the keys of `ids`, by id
    std::vector<float> weights; // of the current chunk, by id
    std::vector<std::uint32_t> touched;
    std::vector<LocalChunk>* out = nullptr;

    void add(std::string_view term, float weight)
    {
        std::uint32_t id;
        if (auto found = ids.find(term); found != ids.end()) {
            id = found->second;
        } else {
            id = static_cast<std::uint32_t>(names.size());
            names.push_back(&ids.emplace(std::string(term), id).first->first);
            weights.push_back(0);
        }
        if (weights[id] == 0)
            touched.push_back(id);
        weights[id] += weight;
    }
    bool empty() const { return touched.empty(); }
    void close(int start, int end)
    {
        LocalChunk chunk{start, end, {}};
        chunk.words.reserve(touched.size());
        for (std::uint32_t id : touched) {
            chunk.words.emplace_back(id, weights[id]);
            weights[id] = 0;
        }
        touched.clear();
        out->push_back(std::move(chunk));
    }
};

} // namespace

struct CodeIndex::State {
    TextMap<std::int32_t> termIDs;
    std::vector<std::vector<Posting>> postings;
    std::vector<std::int32_t> documentFrequency;
    std::vector<Chunk> chunks;
    TextMap<std::vector<std::int32_t>> byFile;
    double totalLength = 0;
    std::int64_t live = 0;
    std::int64_t dead = 0;

    void remove(std::string_view path)
    {
        auto found = byFile.find(path);
        if (found == byFile.end())
            return;
        const std::vector<std::int32_t> numbers = std::move(found->second);
        byFile.erase(found);
        for (std::int32_t number : numbers) {
            Chunk& chunk = chunks[static_cast<std::size_t>(number)];
            if (!chunk.alive)
                continue;
            chunk.alive = false;
            for (std::int32_t term : chunk.terms)
                --documentFrequency[static_cast<std::size_t>(term)];
            totalLength -= chunk.length;
            --live;
            ++dead;
        }
    }

    std::int32_t termID(std::string_view term)
    {
        if (auto found = termIDs.find(term); found != termIDs.end())
            return found->second;
        const auto id = static_cast<std::int32_t>(postings.size());
        termIDs.emplace(std::string(term), id);
        postings.emplace_back();
        documentFrequency.push_back(0);
        return id;
    }

    // `chunks` hold global term ids by now.
    void add(const std::string& path, std::vector<LocalChunk>&& parsed)
    {
        remove(path);
        std::vector<std::int32_t> numbers;
        numbers.reserve(parsed.size());
        for (LocalChunk& local : parsed) {
            const auto number = static_cast<std::int32_t>(chunks.size());
            Chunk chunk{path, local.start, local.end, 0, {}, true};
            chunk.terms.reserve(local.words.size());
            for (const auto& [term, weight] : local.words) {
                const auto id = static_cast<std::int32_t>(term);
                postings[static_cast<std::size_t>(id)].push_back({number, weight});
                ++documentFrequency[static_cast<std::size_t>(id)];
                chunk.terms.push_back(id);
                chunk.length += weight;
            }
            totalLength += chunk.length;
            ++live;
            chunks.push_back(std::move(chunk));
            numbers.push_back(number);
        }
        byFile.insert_or_assign(path, std::move(numbers));
    }

    // Dead chunks keep their slots and postings until they outnumber half the live ones.
    void compactIfNeeded()
    {
        if (dead <= 1000 || live + dead >= 3 * dead)
            return;
        std::vector<std::int32_t> renumbered(chunks.size(), -1);
        std::vector<Chunk> kept;
        kept.reserve(static_cast<std::size_t>(live));
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            if (!chunks[i].alive)
                continue;
            renumbered[i] = static_cast<std::int32_t>(kept.size());
            kept.push_back(std::move(chunks[i]));
        }
        chunks = std::move(kept);
        for (auto& list : postings) {
            std::size_t out = 0;
            for (const Posting& posting : list) {
                const std::int32_t number = renumbered[static_cast<std::size_t>(posting.chunk)];
                if (number >= 0)
                    list[out++] = {number, posting.weight};
            }
            list.resize(out);
            list.shrink_to_fit();
        }
        for (auto& [path, numbers] : byFile) {
            std::vector<std::int32_t> mapped;
            for (std::int32_t number : numbers)
                if (renumbered[static_cast<std::size_t>(number)] >= 0)
                    mapped.push_back(renumbered[static_cast<std::size_t>(number)]);
            numbers = std::move(mapped);
        }
        dead = 0;
    }
};

std::size_t CodeIndex::Hit::hash() const
{
    std::size_t seed = std::hash<std::string>{}(path);
    mix(seed, std::hash<int>{}(firstLine));
    mix(seed, std::hash<int>{}(lastLine));
    mix(seed, std::hash<double>{}(score == 0 ? 0.0 : score));
    mix(seed, std::hash<std::string>{}(text));
    return seed;
}

std::size_t CodeIndex::Stats::hash() const
{
    std::size_t seed = std::hash<std::int64_t>{}(files);
    mix(seed, std::hash<std::int64_t>{}(chunks));
    mix(seed, std::hash<std::int64_t>{}(terms));
    return seed;
}

CodeIndex::CodeIndex(std::filesystem::path root) : m_root(std::move(root)), m_state(std::make_unique<Locked<State>>())
{
}

CodeIndex::~CodeIndex() = default;

CodeIndex::Stats CodeIndex::stats() const
{
    return m_state->with([](const State& state) {
        return Stats{static_cast<std::int64_t>(state.byFile.size()), state.live,
                     static_cast<std::int64_t>(state.termIDs.size())};
    });
}

void CodeIndex::index(const std::optional<std::vector<std::string>>& paths)
{
    std::vector<std::string> list;
    if (paths) {
        for (const auto& path : *paths)
            if (isPlainRelativePath(path))
                list.push_back(path);
    } else {
        list = walk(m_root);
    }

    // Readers take the next file in turn, so one slow corner of the tree holds up no other;
    // results are added in list order whichever reader finished first.
    const RootFolder folder(m_root);
    const std::size_t readers = std::max<std::size_t>(1, std::min({activeProcessors(), std::size_t{8}, list.size()}));
    // Room for a spare table up front: `names` point into the tables, which must not move.
    std::vector<ReaderTerms> terms;
    terms.reserve(readers + 1);
    terms.resize(readers);
    std::vector<std::optional<LocalFile>> found(list.size());
    std::vector<char> read(list.size(), 0);
    auto readOne = [&](std::size_t k, std::size_t reader, codeterms::Tokenizer& tokenizer) {
        if (auto source = codeterms::readSource(folder, list[k])) {
            LocalFile file{static_cast<std::uint32_t>(reader), {}};
            terms[reader].out = &file.chunks;
            codeterms::chunkText(*source, list[k], tokenizer, terms[reader]);
            found[k] = std::move(file);
        }
        read[k] = 1;
    };
    std::atomic<std::size_t> next{0};
    {
        TaskGroup group;
        for (std::size_t reader = 0; reader < readers; ++reader) {
            group.spawn([&, reader](std::stop_token) -> Result<void> {
                codeterms::Tokenizer tokenizer;
                for (std::size_t k = next++; k < list.size(); k = next++)
                    readOne(k, reader, tokenizer);
                return {};
            });
        }
        (void)group.wait();
    }
    // A reader that could not start, or stopped half way, must not make its files look gone:
    // what it left is read here, with a table of its own.
    if (std::find(read.begin(), read.end(), 0) != read.end()) {
        terms.emplace_back();
        codeterms::Tokenizer tokenizer;
        for (std::size_t k = 0; k < list.size(); ++k)
            if (!read[k])
                readOne(k, terms.size() - 1, tokenizer);
    }

    m_state->with([&](State& state) {
        for (std::size_t k = 0; k < list.size(); ++k)
            if (!found[k])
                state.remove(list[k]);
        // Each reader's ids become the index's as they are first met, in list order.
        std::vector<std::vector<std::int32_t>> translation(terms.size());
        for (std::size_t reader = 0; reader < terms.size(); ++reader)
            translation[reader].assign(terms[reader].names.size(), -1);
        for (std::size_t k = 0; k < list.size(); ++k) {
            if (!found[k])
                continue;
            LocalFile& file = *found[k];
            auto& map = translation[file.reader];
            auto& names = terms[file.reader].names;
            for (LocalChunk& chunk : file.chunks) {
                for (auto& [term, weight] : chunk.words) {
                    std::int32_t& id = map[term];
                    if (id < 0)
                        id = state.termID(*names[term]);
                    term = static_cast<std::uint32_t>(id);
                }
            }
            state.add(list[k], std::move(file.chunks));
        }
        state.compactIfNeeded();
        // A whole pass grew most lists by doubling; hand the slack back once. Smaller passes
        // leave it, so that a list is not copied again on every change of one file.
        if (!paths) {
            for (auto& list : state.postings)
                if (list.capacity() - list.size() > list.size() / 8)
                    list.shrink_to_fit();
        }
    });
}

void CodeIndex::remove(std::string_view path)
{
    m_state->with([&](State& state) { state.remove(path); });
}

std::vector<CodeIndex::Hit> CodeIndex::search(std::string_view query, int limit) const
{
    if (limit < 1)
        return {};
    Words words;
    addWords(query, 1, words);
    if (words.empty())
        return {};
    std::vector<std::string> queryTerms;
    for (auto& [term, weight] : words)
        queryTerms.push_back(term);
    // A fixed order keeps sums, and so ties, the same from run to run.
    std::sort(queryTerms.begin(), queryTerms.end());

    struct Candidate {
        std::string path;
        int start;
        int end;
        double score;
    };
    std::vector<Candidate> candidates;
    m_state->with([&](const State& state) {
        if (state.live <= 0)
            return;
        const double n = static_cast<double>(state.live);
        const double averageLength = std::max(state.totalLength / n, 1.0);
        std::vector<double> scores(state.chunks.size(), 0.0);
        std::vector<std::int32_t> touched;
        for (const auto& term : queryTerms) {
            auto found = state.termIDs.find(term);
            if (found == state.termIDs.end())
                continue;
            const auto id = static_cast<std::size_t>(found->second);
            const double df = state.documentFrequency[id];
            if (df < 1 || state.postings[id].empty())
                continue;
            const double idf = std::log((n - df + 0.5) / (df + 0.5) + 1);
            for (const Posting& posting : state.postings[id]) {
                const Chunk& chunk = state.chunks[static_cast<std::size_t>(posting.chunk)];
                if (!chunk.alive)
                    continue;
                double& score = scores[static_cast<std::size_t>(posting.chunk)];
                if (score == 0)
                    touched.push_back(posting.chunk);
                const double w = posting.weight;
                score += idf * w * 2.2 / ((chunk.length * 0.75 / averageLength + 0.25) * 1.2 + w);
            }
        }
        std::sort(touched.begin(), touched.end(), [&](std::int32_t a, std::int32_t b) {
            const double sa = scores[static_cast<std::size_t>(a)];
            const double sb = scores[static_cast<std::size_t>(b)];
            return sa != sb ? sa > sb : a < b;
        });

        // At most two chunks of one file before any third of it.
        const auto wanted = static_cast<std::size_t>(limit);
        std::vector<std::int32_t> picked;
        std::vector<std::int32_t> overflow;
        std::unordered_map<std::string_view, int> perFile;
        for (std::int32_t number : touched) {
            if (picked.size() == wanted)
                break;
            int& count = perFile[state.chunks[static_cast<std::size_t>(number)].path];
            if (count < 2) {
                picked.push_back(number);
                ++count;
            } else {
                overflow.push_back(number);
            }
        }
        for (std::size_t i = 0; i < overflow.size() && picked.size() < wanted; ++i)
            picked.push_back(overflow[i]);
        for (std::int32_t number : picked) {
            const Chunk& chunk = state.chunks[static_cast<std::size_t>(number)];
            candidates.push_back({chunk.path, chunk.start, chunk.end, scores[static_cast<std::size_t>(number)]});
        }
    });

    // Files are read outside the turn, each at most once.
    const RootFolder folder(m_root);
    TextMap<std::optional<std::string>> files;
    std::vector<Hit> hits;
    for (const auto& candidate : candidates) {
        auto cached = files.find(candidate.path);
        if (cached == files.end()) {
            auto bytes = folder.read(candidate.path, fileLimit, true, true);
            std::optional<std::string> data;
            if (bytes.status != RootFolder::Bytes::Status::unreadable)
                data = std::move(bytes.data);
            cached = files.emplace(candidate.path, std::move(data)).first;
        }
        if (!cached->second)
            continue;
        auto lines = text(*cached->second, candidate.start, candidate.end);
        if (!lines)
            continue;
        hits.push_back({candidate.path, candidate.start, candidate.end, std::round(candidate.score * 100) / 100,
                        std::move(*lines)});
    }
    return hits;
}

} // namespace ostrel
