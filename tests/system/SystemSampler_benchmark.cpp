// SPDX-License-Identifier: MIT
// The sampler's own cost on this machine: it runs as in the program (its own thread, the real
// /proc, sensors, power supply and power probe) with 4,000 extra processes alive, and the
// processor time the whole process used meanwhile is reported as a share of one core.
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

// Idle processes that only wait to be told to end.
class Crowd {
public:
    explicit Crowd(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::pause();
                ::_exit(0);
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~Crowd() {
        for (pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
    }
    std::size_t size() const { return m_pids.size(); }

private:
    std::vector<pid_t> m_pids;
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
    double used = 0;
    for (auto _ : state) {
        ManualRunLoop main;
        ThreadRunLoop queue("pelmora-sampler");
        auto sources = std::make_shared<LinuxSystemSources>("/", std::make_shared<SysfsPowerSources>(),
                                                            [] { return PowerProbe::read(); });
        SystemSampler sampler(main, queue, sources);
        sampler.onSnapshot = [&](const SystemSnapshot&) { ++snapshots; };
        sampler.onProcesses = [&](const std::vector<BusyApp>&) { ++lists; };
        const double before = processorSeconds();
        sampler.start();
        sampler.setWantsProcesses(wantsProcesses);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            main.runPending();
        }
        used = processorSeconds() - before;
    }
    plm_smc_use(nullptr);
    state.counters["processes"] = static_cast<double>(crowd.size());
    state.counters["snapshots"] = snapshots;
    state.counters["lists"] = lists;
    state.counters["cpu_seconds"] = used;
    state.counters["core_percent"] = used / seconds * 100;
}

} // namespace

BENCHMARK(SamplerCost)->ArgName("busy_apps")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
