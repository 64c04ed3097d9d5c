// SPDX-License-Identifier: MIT
// The program left running on the journeys' desktop under a day's kind of load: a copy to the
// clipboard every second (xclip), mpv going from track to track, a coding agent's session file
// growing, and notices. Its memory and processor time are read from /proc all along; it reports
// the growth of its resident memory after the first minutes and its processor use while the
// load pauses. Not a test: a person runs it and reads the figures.
//
//   soak_benchmark [--minutes 30] [--warmup 5] [--sample 10]
#include "JourneyDesktop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;
using pelmora::test::JourneyDesktop;
using pelmora::test::processorSeconds;
using Clock = std::chrono::steady_clock;

namespace {

struct Sample {
    double at = 0;     // seconds since the load began
    long rssKiB = 0;   // resident memory
    double cpu = 0;    // processor seconds used so far, user and system
};

long rssOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// One line of a coding agent's session, as it appends them while it works.
std::string agentLine(int n, const std::string& session) {
    const char* kind = n % 2 ? "assistant" : "user";
    std::string text = n % 2 ? "Done: step " + std::to_string(n) + " of the refactor, tests pass."
                             : "Go on with step " + std::to_string(n) + ".";
    return std::string(R"({"parentUuid":null,"isSidechain":false,"type":")") + kind +
           R"(","message":{"role":")" + kind + R"(","content":[{"type":"text","text":")" + text +
           R"("}]},"uuid":"00000000-0000-4000-8000-)" + std::to_string(100000000000 + n) +
           R"(","timestamp":"2026-12-29T10:00:00.000Z","sessionId":")" + session + R"(","cwd":"/home/ann/code/harbour"})" +
           "\n";
}

int option(int argc, char** argv, const std::string& name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name)
            return std::atoi(argv[i + 1]);
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    const int minutes = option(argc, argv, "--minutes", 30);
    const int warmup = option(argc, argv, "--warmup", 5);
    const int every = std::max(1, option(argc, argv, "--sample", 10));

    JourneyDesktop::Options options;
    options.sound = true;
    std::vector<std::string> programs = JourneyDesktop::needs(options);
    for (const char* peer : {"xclip", "mpv", "ffmpeg", "gdbus"})
        programs.push_back(peer);
    if (const auto absent = JourneyDesktop::missing(programs)) {
        std::fprintf(stderr, "soak: %s is not installed\n", absent->c_str());
        return 2;
    }
    std::string failure;
    auto desktop = JourneyDesktop::start(options, failure);
    if (!desktop) {
        std::fprintf(stderr, "soak: no desktop: %s\n", failure.c_str());
        return 2;
    }

    // Three short songs that mpv plays in a loop: a new track every 20 s.
    std::vector<std::string> playlist = {"mpv", "--no-config", "--no-input-terminal", "--really-quiet", "--no-video",
                                         "--ao=pulse", "--loop-playlist=inf"};
    if (std::filesystem::exists("/usr/lib/mpv-mpris/mpris.so"))
        playlist.push_back("--script=/usr/lib/mpv-mpris/mpris.so");
    for (int i = 1; i <= 3; ++i) {
        const auto song = desktop->home() / ("song" + std::to_string(i) + ".ogg");
        const auto made = desktop->run({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                                        "sine=frequency=" + std::to_string(300 + 100 * i) + ":duration=20", "-metadata",
                                        "title=Soak Song " + std::to_string(i), "-metadata", "artist=Quay Band",
                                        song.string()},
                                       60s);
        if (made.status != 0) {
            std::fprintf(stderr, "soak: ffmpeg made no song: %s\n", made.output.c_str());
            return 2;
        }
        playlist.push_back(song.string());
    }

    // The agent's session, under the folder a coding agent keeps its projects in.
    const std::string session = "5f0c1a2e-8b9d-4c3e-a1f2-0123456789ab";
    const auto sessions = desktop->home() / ".claude/projects/-home-ann-code-harbour";
    std::filesystem::create_directories(sessions);
    std::ofstream agent(sessions / (session + ".jsonl"), std::ios::app);

    if (!desktop->launch({"--background"}) || !desktop->started()) {
        std::fprintf(stderr, "soak: the program did not start\n");
        return 2;
    }
    const pid_t pid = desktop->program()->pid();
    auto mpv = desktop->spawn(playlist);

    std::printf("soak: %d min, memory compared from minute %d on, a sample every %d s (pid %d)\n", minutes, warmup,
                every, int(pid));
    std::fflush(stdout);
    std::vector<Sample> samples;
    // Each fifth minute the load pauses for 30 s; the program's processor use in the last 20 s of
    // each pause is its use at rest.
    std::vector<double> rest;
    const auto begin = Clock::now();
    const auto end = begin + std::chrono::minutes(minutes);
    int copies = 0, lines = 0, notices = 0;
    auto nextSample = begin;
    std::optional<double> restFrom;
    for (int tick = 0; Clock::now() < end && alive(pid); ++tick) {
        const double at = std::chrono::duration<double>(Clock::now() - begin).count();
        const int secondOfFive = int(at) % 300;
        const bool paused = at > 60 && secondOfFive >= 270;
        if (paused && secondOfFive >= 280 && !restFrom)
            restFrom = processorSeconds(pid);
        if (!paused && restFrom) {
            rest.push_back((processorSeconds(pid) - *restFrom) / 20.0);
            restFrom.reset();
        }
        if (!paused) {
            const std::string text = "Soak copy " + std::to_string(++copies) + ": the quay at " + std::to_string(tick);
            desktop->run({"/bin/sh", "-c", "printf '%s' \"$0\" | xclip -selection clipboard >/dev/null 2>&1", text}, 5s);
            if (tick % 5 == 0) {
                agent << agentLine(++lines, session);
                agent.flush();
            }
            if (tick % 20 == 0) {
                const auto sent = desktop->run({"gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                                                "--object-path", "/org/freedesktop/Notifications", "--method",
                                                "org.freedesktop.Notifications.Notify", "Mail", "0", "",
                                                "New mail " + std::to_string(notices + 1), "From Bob: the harbour plan",
                                                "[]", "{}", "5000"},
                                               5s);
                notices += sent.status == 0;
            }
        }
        if (Clock::now() >= nextSample) {
            samples.push_back({at, rssOf(pid), processorSeconds(pid)});
            const Sample& s = samples.back();
            std::printf("%7.0f s  rss %7ld KiB  cpu %8.2f s\n", s.at, s.rssKiB, s.cpu);
            std::fflush(stdout);
            nextSample += std::chrono::seconds(every);
        }
        std::this_thread::sleep_until(begin + std::chrono::seconds(tick + 1));
    }
    const bool survived = alive(pid);
    if (mpv)
        mpv->stop();

    long base = 0, peak = 0, last = 0;
    for (const Sample& s : samples) {
        if (s.at < warmup * 60.0)
            continue;
        if (!base)
            base = s.rssKiB;
        peak = std::max(peak, s.rssKiB);
        last = s.rssKiB;
    }
    const double total = samples.empty() ? 0 : samples.back().cpu - samples.front().cpu;
    const double span = samples.size() < 2 ? 1 : samples.back().at - samples.front().at;
    double restAverage = 0;
    for (double r : rest)
        restAverage += r;
    restAverage = rest.empty() ? 0 : restAverage / double(rest.size());
    std::printf("\nsoak: the program %s the %d minutes\n", survived ? "lived through" : "DIED during", minutes);
    std::printf("load: %d copies, %d agent lines, %d notices delivered, mpv %s\n", copies, lines, notices,
                mpv ? "playing" : "not started");
    if (base) {
        std::printf("memory: %ld KiB at minute %d, %ld KiB at the end, peak %ld KiB: growth %.1f %% (end), %.1f %% (peak)\n",
                    base, warmup, last, peak, 100.0 * double(last - base) / double(base),
                    100.0 * double(peak - base) / double(base));
    } else {
        std::printf("memory: the run was shorter than the warm-up; nothing to compare\n");
    }
    std::printf("cpu: %.1f %% of one core on average under load, %.2f %% at rest (%zu pauses of the load)\n",
                100.0 * total / span, 100.0 * restAverage, rest.size());
    const bool flat = base && 100.0 * double(last - base) / double(base) <= 10.0;
    return survived && flat ? 0 : 1;
}
