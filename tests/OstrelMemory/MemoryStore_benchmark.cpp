// SPDX-License-Identifier: MIT
// The memory store with 100,000 memories of everyday text: remember (new and refreshed) and
// recall through the store, beside the bare full-text query that recall runs, on the same
// database file. Each benchmark reports the median and the 99th percentile of single calls.
#include <OstrelMemory/MemoryStore.h>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

constexpr int kMemories = 100'000;

// Everyday facts about a person, put together from a few hundred words in the way people word
// them, so that words recur with uneven frequency as in real notes.
const std::vector<const char*> kPeople{
    "Anna", "Marco", "my sister", "my brother", "Grandma", "the landlord", "Dr. Patel", "Sophie", "Tom", "Lena",
    "the neighbours", "my manager", "Kenji", "Priya", "Olga", "Mateo", "the plumber", "Aunt Rosa", "Jonas", "Chloe",
    "the team lead", "Ibrahim", "Nora", "my accountant", "the school", "Yuki", "Felix", "Amara", "Dad", "Mum"};
const std::vector<const char*> kVerbs{
    "prefers", "likes", "dislikes", "is allergic to", "usually orders", "wants to learn", "keeps forgetting",
    "recommended", "bought", "is saving up for", "has a meeting about", "asked about", "is planning",
    "reads about", "cooks", "listens to", "works on", "needs a reminder about", "borrowed", "lent me",
    "booked", "cancelled", "talked about", "is worried about", "promised to help with", "returned",
    "gave me", "signed up for", "is waiting for", "lost", "found", "fixed", "ordered", "paid for",
    "mentioned", "hates", "collects", "teaches", "practises", "visits"};
const std::vector<const char*> kThings{
    "oat milk flat whites", "green tea", "dark chocolate", "peanuts", "salmon sushi", "the quarterly budget",
    "Rust", "old jazz records", "the dentist appointment", "a standing desk", "noise cancelling headphones",
    "the Lisbon office", "a mountain bike", "Italian cooking", "the school play", "the tax return",
    "the garden shed", "a new laptop", "history podcasts", "sourdough bread", "the car insurance",
    "vegetarian curry", "the hiking trip", "the marketing plan", "an electric scooter", "board games",
    "the wedding present", "Spanish lessons", "the apartment lease", "a flight to Berlin", "yoga classes",
    "the project deadline", "house plants", "the photo album", "winter tyres", "a surprise party",
    "the team offsite", "climbing shoes", "the piano", "cold brew", "the passport renewal", "blue cheese",
    "the electricity bill", "a camping stove", "chess openings", "the gym membership", "sunflower seeds",
    "the kitchen tap", "running shoes", "a ukulele", "the printer", "lavender soap", "the cat's vet visit",
    "a birthday cake", "the spare key", "train tickets to Porto", "the family reunion", "a rain jacket",
    "the mortgage offer", "strawberry jam", "the conference talk", "watercolour paints", "a used Volvo",
    "the book club novel", "gluten free pasta", "the roof repair", "a drone", "the wifi router",
    "Thai green curry", "ski lessons", "the insurance claim", "the quarterly report", "a vinyl player",
    "the allotment", "almond croissants", "the swimming pool pass", "Japanese whisky", "the baby shower",
    "a telescope", "the bike lock", "the garage door", "sparkling water", "the design review",
    "a yoga mat", "the parking permit", "the violin recital", "a weekend in Ghent", "the bathroom tiles"};
const std::vector<const char*> kTails{
    "on weekends", "in the morning", "after work", "with friends", "at the office", "when travelling",
    "every Friday", "since last year", "in winter", "before lunch", "for the family", "on long flights",
    "near the station", "at home", "during meetings", "in the evening", "with the team", "twice a month",
    "when it rains", "on holidays", "next Tuesday", "by the end of March", "before the summer",
    "after the move", "at the farmers market", "from the corner shop", "on the way to school",
    "for Christmas", "this spring", "last autumn", "in Lisbon", "in Berlin", "at the cabin", "on Sundays",
    "after dinner", "before bed", "at the dentist", "on the night train", "at the gym", "for the garden"};
const std::vector<const char*> kQueries{
    "what coffee do I like in the morning", "remind me about the dentist appointment",
    "which podcasts do I listen to", "plan the hiking trip with friends", "what did Marco say about the budget",
    "am I allergic to anything", "something vegetarian to cook tonight", "when is the team offsite",
    "what should I get for the wedding present", "how are my Spanish lessons going",
    "where are the winter tyres", "ideas for Sophie's surprise party", "who borrowed the camping stove",
    "train tickets to Porto", "what does Grandma like", "is the roof repair paid"};

// Skewed picks: the first entries of a list come up far more often than the last.
template <typename List>
const char* pick(std::mt19937& random, const List& list)
{
    std::uniform_real_distribution<double> unit(0, 1);
    const double u = unit(random);
    return list[static_cast<std::size_t>(u * u * static_cast<double>(list.size())) % list.size()];
}

std::string sentence(std::mt19937& random, int serial)
{
    std::string text;
    switch (random() % 4) {
    case 0:
        text = std::string(pick(random, kPeople)) + " " + pick(random, kVerbs) + " " + pick(random, kThings) + " "
               + pick(random, kTails);
        break;
    case 1:
        text = std::string("I ") + pick(random, kVerbs) + " " + pick(random, kThings) + " " + pick(random, kTails)
               + " and " + pick(random, kThings) + " " + pick(random, kTails);
        break;
    case 2:
        text = std::string("Remember that ") + pick(random, kPeople) + " " + pick(random, kVerbs) + " "
               + pick(random, kThings) + ", not " + pick(random, kThings);
        break;
    default:
        text = std::string("Note: ") + pick(random, kThings) + " " + pick(random, kTails) + " with "
               + pick(random, kPeople) + ", costs " + std::to_string(random() % 400 + 5) + " euros";
        break;
    }
    // Day and month make most notes distinct, as dated notes are.
    return text + " (" + std::to_string(serial % 28 + 1) + "/" + std::to_string(serial / 28 % 12 + 1) + ", "
           + std::to_string(serial) + ")";
}

// One database shared by every benchmark: filled once, through one transaction, with the rows
// that remembering these texts would write.
struct Fixture {
    fs::path folder;
    fs::path file;
    std::unique_ptr<MemoryStore> store;
    sqlite3* bare = nullptr;
    int serial = kMemories;
    std::vector<std::pair<std::string, Memory::Kind>> known; // the first texts stored, to refresh

    Fixture()
    {
        std::string pattern = (fs::temp_directory_path() / "pelmora-memory-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        file = folder / "memory.sqlite";
        {
            auto created = MemoryStore::open(file);
            if (!created.ok())
                std::abort();
        }
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO memories (kind, text, normalized, tags, source, trusted, pinned, created, used, "
                           "uses, expires) VALUES (?, ?, ?, ?, 'asked', 1, ?, ?, ?, ?, NULL)",
                           -1, &insert, nullptr);
        std::mt19937 random(7);
        const double now = secondsSince1970(std::chrono::system_clock::now());
        for (int i = 0; i < kMemories; ++i) {
            const std::string text = sentence(random, i);
            const std::string normal = MemoryStore::normalize(text);
            const std::string tags = i % 5 == 0 ? "home work" : "";
            const auto kind = Memory::allKinds[random() % 4];
            sqlite3_bind_text(insert, 1, Memory::name(kind).data(), static_cast<int>(Memory::name(kind).size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, normal.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, tags.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 5, i % 500 == 0 ? 1 : 0);
            sqlite3_bind_double(insert, 6, now - (random() % (86400 * 365)));
            sqlite3_bind_double(insert, 7, now - (random() % (86400 * 90)));
            sqlite3_bind_int(insert, 8, static_cast<int>(random() % 20));
            if (sqlite3_step(insert) != SQLITE_DONE)
                std::abort();
            sqlite3_reset(insert);
            if (known.size() < 2000)
                known.emplace_back(text, kind);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);

        auto opened = MemoryStore::open(file);
        if (!opened.ok())
            std::abort();
        store = std::move(*opened);
        sqlite3_open_v2(file.c_str(), &bare, SQLITE_OPEN_READWRITE, nullptr);
    }

    ~Fixture()
    {
        sqlite3_close(bare);
        store.reset();
        fs::remove_all(folder);
    }
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

// Times each call and reports its median and 99th percentile in microseconds.
template <typename Call>
void timeCalls(benchmark::State& state, Call call)
{
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        call();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    if (micros.empty())
        return;
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void rememberNew(benchmark::State& state)
{
    Fixture& f = fixture();
    std::mt19937 random(11);
    timeCalls(state, [&] {
        auto id = f.store->remember(sentence(random, ++f.serial), Memory::Kind::fact);
        benchmark::DoNotOptimize(id);
    });
}

void rememberAgain(benchmark::State& state)
{
    Fixture& f = fixture();
    std::size_t next = 0;
    timeCalls(state, [&] {
        const auto& [text, kind] = f.known[next++ % f.known.size()];
        auto id = f.store->remember(text, kind, {"work"});
        benchmark::DoNotOptimize(id);
    });
}

void recall(benchmark::State& state)
{
    Fixture& f = fixture();
    std::size_t next = 0;
    timeCalls(state, [&] {
        auto hits = f.store->recall(kQueries[next++ % kQueries.size()], {}, std::nullopt, 10);
        if (!hits.ok() || hits->empty())
            state.SkipWithError("recall found nothing");
    });
}

// The full-text query that recall runs, and nothing else: the same statement, expression and
// parameters, every row stepped through, on a connection of its own to the same file.
void runBare(benchmark::State& state, const char* sql, bool withTime)
{
    Fixture& f = fixture();
    std::vector<std::string> expressions;
    for (const char* query : kQueries)
        expressions.push_back(MemoryStore::ftsExpression(MemoryStore::words(query), " OR "));
    std::size_t next = 0;
    timeCalls(state, [&] {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(f.bare, sql, -1, &statement, nullptr);
        const std::string& expression = expressions[next++ % expressions.size()];
        sqlite3_bind_text(statement, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
        if (withTime)
            sqlite3_bind_double(statement, 2, secondsSince1970(std::chrono::system_clock::now()));
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            ++rows;
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(rows);
    });
}

// What recall runs: the 60 best matches ranked in the index, then joined.
void bareQuery(benchmark::State& state)
{
    runBare(state,
            "SELECT f.rowid AS matched, m.*, f.rank AS rank FROM (SELECT rowid, bm25(memories_fts) AS rank FROM "
            "memories_fts\nWHERE memories_fts MATCH ? ORDER BY rank LIMIT 60) AS f LEFT JOIN memories m ON m.id = "
            "f.rowid ORDER BY f.rank",
            false);
}

// The plain join that ranks after joining every match, which recall falls back to when expired
// memories are among the best 60.
void joinedQuery(benchmark::State& state)
{
    runBare(state,
            "SELECT m.*, bm25(memories_fts) AS rank FROM memories_fts JOIN memories m ON m.id = memories_fts.rowid\n"
            "WHERE memories_fts MATCH ? AND (m.expires IS NULL OR m.expires > ?) ORDER BY rank LIMIT 60",
            true);
}

} // namespace

BENCHMARK(rememberNew)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(rememberAgain)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(joinedQuery)->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(bareQuery)->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(recall)->Iterations(400)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
