// SPDX-License-Identifier: MIT
// The sampler's own cost on this machine: it runs as in the program (its own thread, the real
// /proc, sensors, power supply and power probe) with 4,000 extra processes alive. Reported as
// shares of one core: the processor time of the sampler's own thread (queue_percent) and of
// the whole benchmark process with its waiting main thread (core_percent).
// PELMORA_SAMPLER_SECONDS shortens the 60 s run.
#include "system/FanReader.h"
#include "system/PowerProbe.h"
#include "system/SystemSampler.h"
#include "system/SystemSources.h"

#include "host/ManualRunLoop.h"
#include "host/SmcHost.h"
#include "host/ThreadRunLoop.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <ctime>
#include <future>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pelmora;

namespace {

double processorSeconds() {
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children); // the power probe's runs of busctl
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

double threadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs the function on the queue's thread and waits for its result.
double onQueue(ThreadRunLoop& queue, double (*function)()) {
    std::promise<double> result;
    queue.post([&] { result.set_value(function()); });
    return result.get_future().get();
}

// Idle processes that only wait to be told to end. A keeper process of their own group makes
// them, so this process shares its pages with one child and not with thousands: every page
// it wrote to would otherwise be copied at its next write, a cost that is not the sampler's.
class Crowd {
public:
    explicit Crowd(int count) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_keeper = ::fork();
        if (m_keeper == 0) {
            ::setpgid(0, 0);
            ::close(ready[0]);
            int made = 0;
            for (int i = 0; i < count; ++i) {
                const pid_t pid = ::fork();
                if (pid == 0) {
                    ::pause();
                    ::_exit(0);
                }
                made += pid > 0;
            }
            [[maybe_unused]] auto written = ::write(ready[1], &made, sizeof made);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        if (m_keeper > 0) {
            ::setpgid(m_keeper, m_keeper);
            if (::read(ready[0], &m_count, sizeof m_count) != sizeof m_count)
                m_count = 0;
        }
        ::close(ready[0]);
    }
    ~Crowd() {
        if (m_keeper <= 0)
            return;
        ::kill(-m_keeper, SIGKILL);
        ::waitpid(m_keeper, nullptr, 0);
    }
    int size() const { return m_count; }

private:
    pid_t m_keeper = -1;
    int m_count = 0;
};

int runSeconds() {
    const char* text = std::getenv("PELMORA_SAMPLER_SECONDS");
    const int seconds = text ? std::atoi(text) : 60;
    return seconds > 0 ? seconds : 60;
}

void SamplerCost(benchmark::State& state) {
    const bool wantsProcesses = state.range(0) != 0;
    Crowd crowd(4000);
    HwmonSmc sensors;
    plm_smc_use(&sensors);
    const int seconds = runSeconds();
    int snapshots = 0, lists = 0;
    double used = 0, threadUsed = 0;
    for (auto _ : state) {
        ManualRunLoop main;
        ThreadRunLoop queue("pelmora-sampler");
        auto sources = std::make_shared<LinuxSystemSources>("/", std::make_shared<SysfsPowerSources>(),
                                                            [] { return PowerProbe::read(); });
        SystemSampler sampler(main, queue, sources);
        sampler.onSnapshot = [&](const SystemSnapshot&) { ++snapshots; };
        sampler.onProcesses = [&](const std::vector<BusyApp>&) { ++lists; };
        const double before = processorSeconds();
        const double threadBefore = onQueue(queue, threadSeconds);
        sampler.start();
        sampler.setWantsProcesses(wantsProcesses);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            main.runPending();
        }
        used = processorSeconds() - before;
        threadUsed = onQueue(queue, threadSeconds) - threadBefore;
    }
    plm_smc_use(nullptr);
    state.counters["processes"] = static_cast<double>(crowd.size());
    state.counters["snapshots"] = snapshots;
    state.counters["lists"] = lists;
    state.counters["cpu_seconds"] = used;
    state.counters["core_percent"] = used / seconds * 100;
    state.counters["queue_percent"] = threadUsed / seconds * 100;
}

} // namespace

BENCHMARK(SamplerCost)->ArgName("busy_apps")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
