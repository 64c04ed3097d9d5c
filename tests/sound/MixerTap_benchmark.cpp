// SPDX-License-Identifier: MIT
// What a tapped app costs: a tone played by pacat into a private PulseAudio daemon's default sink,
// first as it is, then with the mixer playing it at 153 % (a playing tap: a private null sink, its
// monitor recorded, each block raised and soft-clipped, and played to the output). For each,
// PELMORA_MIXER_SECONDS (20 by default) of the processor time of this process (where the mixer
// and its tap thread run) and of the daemon, from /proc/<pid>/stat, and the sound's way from the
// tone to the output as the daemon itself reports it (`pactl list sink-inputs` and
// `source-outputs`: each stream's buffer and its device's latency), read every second; the
// medians are printed, with the busiest threads of this process (share of a core, wake-ups a
// second). The tap writes each block to its output as it is read, so nothing of the way is held
// where the server does not count it. Then what a person would hear: the underruns of the tap's
// output (the daemon logs each one) and the glitches in a recording of the output, each case
// recorded for as long again once its processor time is measured.
#include "PulseDaemon.h"

#include "sound/Mixer.h"

#include "host/DefaultsStore.h"
#include "host/ManualRunLoop.h"
#include "host/PulseAudioHost.h"
#include "host/PulseAudioTaps.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace pelmora;
using namespace pulsetest;
using namespace std::chrono_literals;

namespace {

constexpr unsigned kRate = 48000;

// A 1 kHz tone at half of full scale, stereo floats, played by pacat while the object lives.
class Tone {
public:
    Tone(const PulseDaemon& daemon, const std::string& sink, int seconds) {
        std::random_device random;
        m_file = std::filesystem::temp_directory_path() / ("pelmora-mixer-tone-" + std::to_string(random()) + ".raw");
        {
            std::ofstream out(m_file, std::ios::binary);
            std::vector<float> second(kRate * 2);
            for (unsigned i = 0; i < kRate; ++i)
                second[2 * i] = second[2 * i + 1] = 0.5f * float(std::sin(2 * std::numbers::pi * 1000.0 * i / kRate));
            for (int s = 0; s < seconds; ++s)
                out.write(reinterpret_cast<const char*>(second.data()), std::streamsize(second.size() * sizeof(float)));
        }
        base::ChildProcess player({"pacat", "--playback", "--raw", "--format=float32le", "--rate=48000",
                                   "--channels=2", "--latency-msec=30", "--device=" + sink, "--client-name=tone", "--stream-name=tone",
                                   m_file.string()});
        player.environment = daemon.environment();
        player.drainAfterExit = std::chrono::milliseconds(0);
        m_thread = std::jthread([player](std::stop_token stop) { (void)player.run(stop); });
    }
    ~Tone() {
        m_thread.request_stop();
        m_thread.join();
        std::error_code ignored;
        std::filesystem::remove(m_file, ignored);
    }

private:
    std::filesystem::path m_file;
    std::jthread m_thread;
};

// Processor seconds (user and system) of a process, its threads included.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::atof(field.c_str());
        if (i == 15) {
            stime = std::atof(field.c_str());
            break;
        }
    }
    return (utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// Each thread of this process: its name, processor seconds and how often it went to sleep (its
// voluntary context switches), to see which thread costs and how often it wakes.
struct ThreadUse {
    std::string name;
    double seconds = 0;
    long wakes = 0;
};

std::map<std::string, ThreadUse> threadUses() {
    std::map<std::string, ThreadUse> uses;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const std::string tid = entry.path().filename().string();
        ThreadUse use;
        std::ifstream stat(entry.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        use.name = text.substr(open + 1, close - open - 1);
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; fields >> field && i <= 15; ++i)
            if (i == 14 || i == 15)
                ticks += std::atof(field.c_str());
        use.seconds = ticks / double(::sysconf(_SC_CLK_TCK));
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                use.wakes = std::atol(line.c_str() + 24);
        uses[tid] = use;
    }
    return uses;
}

// The daemon's process: the one whose command line names the socket.
pid_t daemonPid(const std::string& server) {
    const std::string socket = server.substr(server.find(':') + 1);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "cmdline");
        std::string line((std::istreambuf_iterator<char>(in)), {});
        if (line.rfind("pulseaudio", 0) == 0 && line.find(socket) != std::string::npos)
            return pid_t(std::atoi(name.c_str()));
    }
    return -1;
}

// One stream of `pactl list sink-inputs` or `source-outputs`: its media name, the device it is
// on and its latency (the stream's buffer and the device's), in milliseconds.
struct Stream {
    std::string name;
    std::string on;
    double buffer = 0; // ms in the stream's buffer
    double device = 0; // ms in its sink or source
};

std::vector<Stream> streams(const PulseDaemon& daemon, const std::string& what) {
    std::vector<Stream> found;
    std::istringstream lines(daemon.pactl({"list", what}).value_or(""));
    const auto usec = [](const std::string& line) {
        const auto colon = line.find(':');
        return colon == std::string::npos ? 0.0 : std::atof(line.c_str() + colon + 1) / 1000.0;
    };
    for (std::string line; std::getline(lines, line);) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        const std::string text = line.substr(start);
        if (text.rfind("Sink Input #", 0) == 0 || text.rfind("Source Output #", 0) == 0)
            found.emplace_back();
        else if (found.empty())
            continue;
        else if (text.rfind("Sink: ", 0) == 0 || text.rfind("Source: ", 0) == 0)
            found.back().on = text.substr(text.find(' ') + 1);
        else if (text.rfind("Buffer Latency:", 0) == 0)
            found.back().buffer = usec(text);
        else if (text.rfind("Sink Latency:", 0) == 0 || text.rfind("Source Latency:", 0) == 0)
            found.back().device = usec(text);
        else if (text.rfind("media.name = \"", 0) == 0)
            found.back().name = text.substr(14, text.size() - 15);
    }
    return found;
}

// The way from the tone to the output, the tone's own buffer left out (the player's, the same
// either way): the device it plays into, and with a tap the recording of its private sink's
// monitor and the tap's stream to the output after it. None while a part is missing.
std::optional<double> pathMs(const PulseDaemon& daemon, bool tapped) {
    double total = 0;
    int parts = 0;
    for (const Stream& s : streams(daemon, "sink-inputs"))
        if (s.name == "tone" || (tapped && s.name == AudioTaps::sinkDescription)) {
            total += s.device + (s.name == "tone" ? 0 : s.buffer);
            ++parts;
        }
    if (tapped)
        for (const Stream& s : streams(daemon, "source-outputs"))
            if (s.name == AudioTaps::sinkDescription) {
                total += s.buffer + s.device;
                ++parts;
            }
    return parts == (tapped ? 3 : 1) ? std::optional<double>(total) : std::nullopt;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double self = 0;   // % of one core, this process
    double server = 0; // % of one core, the daemon
    double latency = 0;
    std::vector<ThreadUse> threads; // per second: % of one core and wake-ups, the busiest first
};

// Runs for the given time, pumping the loop; the costs over the whole time, the latency's median.
Figures measure(ManualRunLoop& loop, const PulseDaemon& daemon, pid_t server, bool tapped, int seconds) {
    std::vector<double> latencies;
    const double self0 = cpuSeconds(::getpid()), server0 = server > 0 ? cpuSeconds(server) : 0;
    const auto threads0 = threadUses();
    const auto start = std::chrono::steady_clock::now();
    for (int s = 0; s < seconds; ++s) {
        loop.runPending();
        std::this_thread::sleep_until(start + std::chrono::seconds(s + 1));
        if (const auto ms = pathMs(daemon, tapped)) {
            latencies.push_back(*ms);
            if (std::getenv("PELMORA_MIXER_EACH"))
                std::fprintf(stderr, "%s %d s: %.1f ms\n", tapped ? "tapped" : "plain", s + 1, *ms);
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Figures f;
    // The readings themselves run pactl, a child whose time is not this process's.
    f.self = 100 * (cpuSeconds(::getpid()) - self0) / wall;
    f.server = server > 0 ? 100 * (cpuSeconds(server) - server0) / wall : 0;
    f.latency = median(latencies);
    for (const auto& [tid, after] : threadUses())
        if (const auto before = threads0.find(tid); before != threads0.end())
            f.threads.push_back({after.name, 100 * (after.seconds - before->second.seconds) / wall,
                                 long(double(after.wakes - before->second.wakes) / wall)});
    std::sort(f.threads.begin(), f.threads.end(),
              [](const ThreadUse& a, const ThreadUse& b) { return a.seconds > b.seconds; });
    return f;
}

// What reached the output, as heard: `seconds` of its monitor recorded, then each sample of the
// left channel compared with the one a period of the tone (48 samples) before. A steady tone,
// however it was raised and clipped, repeats exactly; a gap, a dropped piece or a repeated one
// does not (unless it lasts a whole number of periods). Each run of differing samples, within 10 ms
// of each other, is one glitch.
std::optional<int> glitches(const PulseDaemon& daemon, int seconds) {
    base::ChildProcess recorder({"parec", "--raw", "--format=float32le", "--rate=48000", "--channels=2",
                                 "--latency-msec=50", "--device=out.monitor", "--client-name=ear", "--stream-name=ear"});
    recorder.environment = daemon.environment();
    recorder.timeLimit = std::chrono::seconds(seconds);
    recorder.killGrace = std::chrono::milliseconds(200);
    recorder.outputLimit = std::size_t(seconds + 2) * kRate * 2 * sizeof(float);
    recorder.drainAfterExit = std::chrono::milliseconds(0);
    const auto heard = recorder.run();
    if (!heard || heard->standardOutput.size() < kRate * 2 * sizeof(float))
        return std::nullopt;
    const std::string& bytes = heard->standardOutput;
    std::vector<float> left(bytes.size() / (2 * sizeof(float)));
    for (std::size_t i = 0; i < left.size(); ++i)
        std::memcpy(&left[i], bytes.data() + i * 2 * sizeof(float), sizeof(float));
    constexpr std::size_t period = kRate / 1000, settle = kRate / 2, apart = kRate / 100;
    int count = 0;
    std::size_t last = 0;
    for (std::size_t i = settle; i < left.size(); ++i)
        if (std::fabs(left[i] - left[i - period]) > 0.01f) {
            if (count == 0 || i > last + apart)
                ++count;
            last = i;
        }
    return count;
}

double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

} // namespace

int main() {
    const char* given = std::getenv("PELMORA_MIXER_SECONDS");
    const int seconds = given && std::atoi(given) > 2 ? std::atoi(given) : 20;
    // Logging what it does with each stream, so that the output's underruns can be counted.
    PulseDaemon daemon(true);
    if (daemon.server().empty()) {
        std::fprintf(stderr, "the private PulseAudio daemon did not start\n%s", daemon.log().c_str());
        return 1;
    }
    if (!daemon.load("module-null-sink", {"sink_name=out", "rate=48000"}) ||
        !daemon.pactl({"set-default-sink", "out"})) {
        std::fprintf(stderr, "the output sink could not be made\n");
        return 1;
    }
    const pid_t server = daemonPid(daemon.server());
    Tone tone(daemon, "out", 2 * seconds + 30);
    ManualRunLoop loop;
    PulseAudioHost host{loop, daemon.server()};
    if (!eventually([&] { return pathMs(daemon, false).has_value(); })) {
        std::fprintf(stderr, "the tone did not play\n");
        return 1;
    }
    MemoryDefaults store;
    Mixer mixer({loop, host, host.taps(), &store});
    mixer.start();
    const auto app = std::find_if(mixer.apps().begin(), mixer.apps().end(),
                                  [](const Mixer::App& a) { return a.name == "tone"; });
    if (app == mixer.apps().end()) {
        std::fprintf(stderr, "the mixer does not list the tone\n");
        return 1;
    }
    const double loadBefore = loadAverage();
    // The daemon's words for a playback stream that ran dry ("Implicit underrun of 'name'").
    const std::string toneUnderrun = "underrun of 'tone'";
    const std::string tapUnderrun = std::string("underrun of '") + AudioTaps::sinkDescription + "'";
    const std::size_t toneUnderruns0 = daemon.logged(toneUnderrun);
    const Figures plain = measure(loop, daemon, server, false, seconds);
    const std::size_t plainToneUnderruns = daemon.logged(toneUnderrun) - toneUnderruns0;
    const std::optional<int> plainGlitches = glitches(daemon, seconds);

    mixer.setVolume(1.53, *app);
    if (!mixer.engines().contains(app->id) || !eventually([&] { return pathMs(daemon, true).has_value(); })) {
        std::fprintf(stderr, "the tap did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(1s); // the streams' buffers settle
    const std::size_t toneUnderruns1 = daemon.logged(toneUnderrun), tapUnderruns0 = daemon.logged(tapUnderrun);
    const Figures tapped = measure(loop, daemon, server, true, seconds);
    const std::size_t tappedToneUnderruns = daemon.logged(toneUnderrun) - toneUnderruns1;
    const std::size_t tapUnderruns = daemon.logged(tapUnderrun) - tapUnderruns0;
    const std::optional<int> tappedGlitches = glitches(daemon, seconds);
    // Each part of the way as last read, to see where the time is.
    for (const char* what : {"sink-inputs", "source-outputs"})
        for (const Stream& s : streams(daemon, what))
            std::printf("%s on %s: buffer %.1f ms, device %.1f ms\n", s.name.c_str(), s.on.c_str(), s.buffer, s.device);
    mixer.stop();
    if (std::getenv("PELMORA_MIXER_LOG"))
        std::fprintf(stderr, "%s", daemon.log().c_str());

    for (const auto& [what, f] : {std::pair{"as it plays", &plain}, std::pair{"tapped", &tapped}})
        for (std::size_t i = 0; i < std::min<std::size_t>(3, f->threads.size()); ++i)
            std::printf("%s, thread %s: %.2f %% of one core, %ld wake-ups a second\n", what, f->threads[i].name.c_str(),
                        f->threads[i].seconds, f->threads[i].wakes);
    std::printf("%d s each, the machine's load %.1f at the start and %.1f at the end\n\n", seconds, loadBefore,
                loadAverage());
    std::printf("| the tone | this process (one core) | the sound server (one core) | tone to output (the server's latency) |\n");
    std::printf("|---|---|---|---|\n");
    std::printf("| as it plays | %.2f %% | %.2f %% | %.1f ms |\n", plain.self, plain.server, plain.latency);
    std::printf("| tapped at 153 %% | %.2f %% | %.2f %% | %.1f ms |\n", tapped.self, tapped.server, tapped.latency);
    std::printf("| the tap adds | %.2f %% | %.2f %% | %.1f ms |\n", tapped.self - plain.self, tapped.server - plain.server,
                tapped.latency - plain.latency);
    const auto count = [](std::optional<int> n) { return n ? std::to_string(*n) : std::string("(not recorded)"); };
    std::printf("\nunderruns: the tone's %zu as it plays, %zu tapped; the tap's output %zu\n", plainToneUnderruns,
                tappedToneUnderruns, tapUnderruns);
    std::printf("glitches heard at the output over %d s: %s as it plays, %s tapped\n\n", seconds,
                count(plainGlitches).c_str(), count(tappedGlitches).c_str());
    const auto verdict = [](bool met) { return met ? "met" : "over"; };
    const double self = tapped.self - plain.self, daemonShare = tapped.server - plain.server;
    std::printf("goal: the tap adds at most 1 %% of a core to this process: %.2f %% (%s)\n", self, verdict(self <= 1.0));
    std::printf("goal: and less than that to the sound server: %.2f %% (%s)\n", daemonShare, verdict(daemonShare < 1.0));
    std::printf("goal: its output never underruns: %zu (%s)\n", tapUnderruns, verdict(tapUnderruns == 0));
    std::printf("goal: no glitch is heard that the tone alone does not have: %s (%s)\n", count(tappedGlitches).c_str(),
                verdict(tappedGlitches && plainGlitches && *tappedGlitches <= *plainGlitches));
    return 0;
}
