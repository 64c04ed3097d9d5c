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

const std::array<const char*, 24> kOpenings{
    "Prefers", "Likes", "Dislikes", "Is allergic to", "Usually orders", "Wants to learn about",
    "Keeps forgetting", "Recommended", "Bought", "Is saving up for", "Has a meeting about", "Asked about",
    "Plans a trip to see", "Reads books on", "Cooks", "Listens to", "Runs every morning before",
    "Works on", "Needs a reminder about", "Borrowed", "Lent Anna", "Booked", "Cancelled", "Talked to Marco about"};
const std::array<const char*, 40> kThings{
    "oat milk coffee", "green tea", "dark chocolate", "peanuts", "sushi", "the quarterly budget", "Rust",
    "jazz records", "the dentist appointment", "a standing desk", "noise cancelling headphones",
    "the Lisbon office", "mountain bikes", "Italian cooking", "the kids' school play", "tax returns",
    "the garden shed", "a new laptop", "podcasts about history", "sourdough bread", "the car insurance",
    "vegetarian recipes", "the hiking trip", "the marketing plan", "electric scooters", "board games",
    "the wedding gift", "Spanish lessons", "the apartment lease", "a flight to Berlin", "yoga classes",
    "the project deadline", "house plants", "the photo album", "winter tyres", "a birthday party",
    "the team offsite", "climbing shoes", "the piano", "cold brew"};
const std::array<const char*, 20> kTails{
    "on weekends", "in the morning", "after work", "with friends", "at the office", "when travelling",
    "every Friday", "since last year", "in winter", "before lunch", "for the family", "on long flights",
    "near the station", "at home", "during meetings", "in the evening", "with the team", "twice a month",
    "when it rains", "on holidays"};
const std::array<const char*, 12> kQueries{
    "what coffee do I like in the morning", "remind me about the dentist appointment",
    "which books do I read on history", "plan the hiking trip with friends", "what did Marco say about the budget",
    "am I allergic to anything", "help me cook something vegetarian tonight", "when is the team offsite",
    "what should I buy for the wedding gift", "tell me about my Spanish lessons",
    "where do I keep the winter tyres", "ideas for the birthday party"};

std::string sentence(std::mt19937& random, int serial)
{
    auto pick = [&](const auto& list) { return list[random() % list.size()]; };
    return std::string(pick(kOpenings)) + " " + pick(kThings) + " " + pick(kTails) + " and " + pick(kThings) + " "
           + pick(kTails) + " (note " + std::to_string(serial) + ")";
}

// One database shared by every benchmark: filled once, through one transaction, with the rows
// that remembering these texts would write.
struct Fixture {
    fs::path folder;
    fs::path file;
    std::unique_ptr<MemoryStore> store;
    sqlite3* bare = nullptr;
    int serial = kMemories;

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
            sqlite3_step(insert);
            sqlite3_reset(insert);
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
    std::mt19937 random(7); // the texts the database was filled with
    int serial = 0;
    timeCalls(state, [&] {
        auto id = f.store->remember(sentence(random, serial++), Memory::Kind::fact, {"work"});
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

// What recall asks SQLite for, and nothing else: the same statement, expression and time, every
// row stepped through, on a connection of its own to the same file.
void bareQuery(benchmark::State& state)
{
    Fixture& f = fixture();
    std::vector<std::string> expressions;
    for (const char* query : kQueries)
        expressions.push_back(MemoryStore::ftsExpression(MemoryStore::words(query), " OR "));
    const char* sql = "SELECT m.*, bm25(memories_fts) AS rank FROM memories_fts JOIN memories m ON m.id = "
                      "memories_fts.rowid\nWHERE memories_fts MATCH ? AND (m.expires IS NULL OR m.expires > ?) "
                      "ORDER BY rank LIMIT 60";
    std::size_t next = 0;
    timeCalls(state, [&] {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(f.bare, sql, -1, &statement, nullptr);
        const std::string& expression = expressions[next++ % expressions.size()];
        sqlite3_bind_text(statement, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(statement, 2, secondsSince1970(std::chrono::system_clock::now()));
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            ++rows;
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(rows);
    });
}

} // namespace

BENCHMARK(rememberNew)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(rememberAgain)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(bareQuery)->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(recall)->Iterations(400)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
