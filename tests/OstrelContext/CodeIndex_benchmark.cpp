// SPDX-License-Identifier: MIT
// The code index over a real source tree named on the command line (for example an unpacked
// source package of a few hundred megabytes): a whole indexing pass, with files and megabytes
// per second and the heap the finished index holds, and searches for everyday code questions,
// with the median and 90th percentile of single calls.
//
//   code_index_benchmark FOLDER [benchmark flags]
//   taskset -c 0,1 code_index_benchmark FOLDER   # as on a two-core machine
#include <OstrelContext/CodeIndex.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

using ostrel::CodeIndex;
namespace fs = std::filesystem;

namespace {

fs::path g_tree;

double heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

std::uintmax_t treeBytes(const std::vector<std::string>& files)
{
    std::uintmax_t total = 0;
    for (const auto& file : files) {
        std::error_code error;
        const auto size = fs::file_size(g_tree / file, error);
        if (!error && size <= CodeIndex::fileLimit)
            total += size;
    }
    return total;
}

void IndexTree(benchmark::State& state)
{
    const std::vector<std::string> files = CodeIndex::walk(g_tree);
    const double bytes = static_cast<double>(treeBytes(files));
    CodeIndex::Stats stats;
    double held = 0;
    for (auto _ : state) {
        ::malloc_trim(0);
        const double before = heapInUse();
        auto index = std::make_unique<CodeIndex>(g_tree);
        index->index();
        ::malloc_trim(0);
        held = heapInUse() - before;
        stats = index->stats();
        state.PauseTiming();
        index.reset();
        state.ResumeTiming();
    }
    state.counters["files"] = static_cast<double>(stats.files);
    state.counters["chunks"] = static_cast<double>(stats.chunks);
    state.counters["terms"] = static_cast<double>(stats.terms);
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(files.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["tree_MB"] = bytes / 1e6;
    state.counters["index_MB"] = held / 1e6;
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_RSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Questions a person asks of a code base, in its own words and identifiers.
const std::vector<const char*> kQueries{
    "spin_lock_irqsave",          "page fault handler",        "inode permission check",   "tcp congestion window",
    "memory barrier",             "mutex_lock interruptible",  "allocate pages gfp",       "copy_from_user",
    "rcu read lock",              "socket buffer clone",       "file system superblock",   "scheduler runqueue",
    "timer expires jiffies",      "netlink message parse",     "dentry cache lookup",      "workqueue flush",
    "kmalloc GFP_KERNEL",         "ext4 journal commit",       "ipv6 route lookup",        "cgroup attach task",
    "hash table resize",          "refcount_dec_and_test",     "wait_event_interruptible", "bio submit request",
    "crypto cipher setkey",       "signal pending",            "atomic_inc_return",        "list_for_each_entry_safe",
    "vm_area_struct",             "error handling goto out",   "bpf verifier",             "nfs client open",
};

void Search(benchmark::State& state)
{
    static std::unique_ptr<CodeIndex> index = [] {
        auto built = std::make_unique<CodeIndex>(g_tree);
        built->index();
        return built;
    }();
    std::vector<double> latencies;
    std::size_t next = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        const char* query = kQueries[next++ % kQueries.size()];
        const auto start = std::chrono::steady_clock::now();
        auto found = index->search(query, 10);
        latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        hits += found.size();
        benchmark::DoNotOptimize(found);
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["median_ms"] = latencies[latencies.size() / 2];
        state.counters["p90_ms"] = latencies[latencies.size() * 9 / 10];
        state.counters["hits/query"] = static_cast<double>(hits) / static_cast<double>(latencies.size());
    }
}

} // namespace

BENCHMARK(IndexTree)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(Search)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(320);

int main(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s FOLDER [benchmark flags]\n", argv[0]);
        return 2;
    }
    g_tree = argv[1];
    argv[1] = argv[0];
    --argc;
    ++argv;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
