// SPDX-License-Identifier: MIT
// What music costs the program while nobody touches the computer: the program on the journeys'
// desktop (Xvfb, software drawing), mpv playing a song with a cover. By default the idle music
// stage covers the screen and its record turns; with --stage dismissed it is then closed by a key
// (measure less than the 20 s after which it opens again); with --stage closed it never opens (the
// idle stage switched off) and the program is read once the music has played for --settle
// seconds, with the collapsed island on screen or, with --island off, switched off. The
// program's, its threads', its helpers' and the X server's processor time are read from /proc
// over the measured seconds, --rounds times one after the other (to see a cost that grows), with
// the wake-ups of its threads. With --saver on the X server's screen saver is kept on from the
// music's start to the end (what `xset s activate` does, every half second). With the stage
// closed and the island on, the last line sets the program's share (the median of the rounds)
// against its goal. Not a test: a person runs it and reads the figures.
//
//   stage_cost_benchmark [--width 1600] [--height 1000] [--seconds 20] [--stage open|closed|dismissed]
//                        [--island on|off] [--settle 10] [--rounds 1] [--saver off|on]
//                        [--program another/build/bin/PELMORA]
#include "JourneyDesktop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>

#include <X11/Xlib.h>
#include <dirent.h>
#include <unistd.h>

using namespace std::chrono_literals;
using pelmora::test::JourneyDesktop;
using pelmora::test::processorSeconds;
using Clock = std::chrono::steady_clock;

namespace {

int option(int argc, char** argv, const std::string& name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name)
            return std::atoi(argv[i + 1]);
    return fallback;
}

std::string text(int argc, char** argv, const std::string& name, const std::string& fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name)
            return argv[i + 1];
    return fallback;
}

std::string firstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Each thread's processor seconds so far, by thread id, with its name.
std::map<std::string, std::pair<std::string, double>> threadSeconds(pid_t pid) {
    std::map<std::string, std::pair<std::string, double>> threads;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = ::opendir(tasks.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string id = entry->d_name;
            if (id == "." || id == "..")
                continue;
            // A thread that ended since the listing has no name left to read.
            if (std::string name = firstLine(tasks + "/" + id + "/comm"); !name.empty())
                threads[id] = {std::move(name), processorSeconds(tasks + "/" + id + "/stat")};
        }
        ::closedir(dir);
    }
    return threads;
}

// How often the process's threads have gone to sleep and been woken so far (voluntary switches):
// its wake-ups, which the machine's load does not change as it changes processor time.
long long wakeUps(pid_t pid) {
    long long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = ::opendir(tasks.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream in(tasks + "/" + entry->d_name + "/status");
            for (std::string line; std::getline(in, line);)
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                    total += std::atoll(line.c_str() + 24);
        }
        ::closedir(dir);
    }
    return total;
}

// The processes whose parent is this one (the program's helpers).
std::vector<pid_t> children(pid_t pid) {
    std::vector<pid_t> found;
    if (DIR* dir = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(dir)) {
            const pid_t other = std::atoi(entry->d_name);
            if (other <= 0)
                continue;
            const std::string stat = firstLine("/proc/" + std::to_string(other) + "/stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream fields(stat.substr(close + 2));
            std::string state;
            pid_t parent = 0;
            fields >> state >> parent;
            if (parent == pid)
                found.push_back(other);
        }
        ::closedir(dir);
    }
    return found;
}

// The program's, its helpers' and the X server's share of a core over the seconds, and its busiest
// threads; the program's share.
double measure(pid_t pid, pid_t server, int seconds, const char* state, const JourneyDesktop::Options& options) {
    const double programFrom = processorSeconds(pid);
    const double serverFrom = server > 0 ? processorSeconds(server) : 0;
    const auto threadsFrom = threadSeconds(pid);
    const long long wakesFrom = wakeUps(pid);
    const std::vector<pid_t> helpers = children(pid);
    std::vector<double> helpersFrom;
    for (const pid_t helper : helpers)
        helpersFrom.push_back(processorSeconds(helper));
    const auto from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double span = std::chrono::duration<double>(Clock::now() - from).count();
    const double program = 100 * (processorSeconds(pid) - programFrom) / span;
    const double xServer = server > 0 ? 100 * (processorSeconds(server) - serverFrom) / span : -1;
    double helper = 0;
    for (std::size_t i = 0; i < helpers.size(); ++i)
        helper += std::max(0.0, processorSeconds(helpers[i]) - helpersFrom[i]);
    const double wakes = double(wakeUps(pid) - wakesFrom) / span;
    std::printf("%s at %dx%d over %.0f s: the program %.2f %% of one core (%.0f wake-ups a second), its helpers "
                "%.2f %%, the X server %.2f %%\n",
                state, options.width, options.height, span, program, wakes, 100 * helper / span, xServer);
    // The threads that took the most, with their share of a core.
    std::vector<std::pair<double, std::string>> busiest;
    for (const auto& [id, now] : threadSeconds(pid)) {
        const auto before = threadsFrom.find(id);
        const double spent = now.second - (before != threadsFrom.end() ? before->second.second : 0.0);
        if (spent > 0)
            busiest.emplace_back(spent, now.first + " (" + id + ")");
    }
    std::sort(busiest.rbegin(), busiest.rend());
    for (std::size_t i = 0; i < busiest.size() && i < 6; ++i)
        std::printf("  %-28s %.2f %%\n", busiest[i].second.c_str(), 100 * busiest[i].first / span);
    std::fflush(stdout);
    return program;
}

} // namespace

int main(int argc, char** argv) {
    JourneyDesktop::Options options;
    options.sound = true;
    options.width = option(argc, argv, "--width", JourneyDesktop::kWidth);
    options.height = option(argc, argv, "--height", JourneyDesktop::kHeight);
    const int seconds = std::max(1, option(argc, argv, "--seconds", 20));
    const std::string stage = text(argc, argv, "--stage", "open");
    const bool stageOpens = stage != "closed";
    // Opened by the idle rule, then closed by a key as a person closes it.
    const bool dismissed = stage == "dismissed";
    const bool island = text(argc, argv, "--island", "on") != "off";
    const int settle = std::max(0, option(argc, argv, "--settle", 10));
    const int rounds = std::max(1, option(argc, argv, "--rounds", 1));
    const bool saver = text(argc, argv, "--saver", "off") == "on";
    options.program = text(argc, argv, "--program", "");
    std::vector<std::string> programs = JourneyDesktop::needs(options);
    for (const char* peer : {"mpv", "ffmpeg"})
        programs.push_back(peer);
    if (const auto absent = JourneyDesktop::missing(programs)) {
        std::fprintf(stderr, "stage cost: %s is not installed\n", absent->c_str());
        return 2;
    }
    if (!std::filesystem::exists("/usr/lib/mpv-mpris/mpris.so")) {
        std::fprintf(stderr, "stage cost: mpv-mpris is not installed\n");
        return 2;
    }
    std::string failure;
    auto desktop = JourneyDesktop::start(options, failure);
    if (!desktop) {
        std::fprintf(stderr, "stage cost: no desktop: %s\n", failure.c_str());
        return 2;
    }
    // A ten-minute tone with a cover picture, so the backdrop is the blurred cover and drifts.
    const auto song = desktop->home() / "song.mp3";
    const auto made = desktop->run({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=600",
                                    "-f", "lavfi", "-i", "testsrc2=size=500x500:duration=1", "-map", "0", "-map", "1:v",
                                    "-frames:v", "1", "-c:v", "mjpeg", "-disposition:v", "attached_pic", "-id3v2_version",
                                    "3", "-metadata", "title=Stage Song", "-metadata", "artist=Quay Band", song.string()},
                                   120s);
    if (made.status != 0) {
        std::fprintf(stderr, "stage cost: ffmpeg made no song: %s\n", made.output.c_str());
        return 2;
    }
    // The shortest delay the stage offers, or no idle stage at all.
    std::string settings = stageOpens ? R"({"suite.stageIdleSeconds": 20)" : R"({"suite.stageWhenIdle": false)";
    if (!island)
        settings += R"(, "suite.island": false)";
    desktop->writeSettings(settings + "}");
    if (!desktop->launch({"--background"}) || !desktop->started()) {
        std::fprintf(stderr, "stage cost: the program did not start\n");
        return 2;
    }
    const pid_t pid = desktop->program()->pid();
    // For a profiler to follow it.
    std::fprintf(stderr, "stage cost: the program is process %d\n", int(pid));
    auto mpv = desktop->spawn({"mpv", "--no-config", "--no-input-terminal", "--really-quiet", "--no-video", "--ao=pulse",
                               "--loop-file=inf", "--script=/usr/lib/mpv-mpris/mpris.so", song.string()});
    std::jthread blanking;
    if (saver)
        blanking = std::jthread([name = desktop->x11().display()](std::stop_token stop) {
            Display* display = XOpenDisplay(name.c_str());
            if (!display)
                return;
            while (!stop.stop_requested()) {
                XForceScreenSaver(display, ScreenSaverActive);
                XFlush(display);
                std::this_thread::sleep_for(500ms);
            }
            XForceScreenSaver(display, ScreenSaverReset);
            XCloseDisplay(display);
        });
    if (stageOpens) {
        // The stage covers the screen once nobody touched the computer for the delay.
        const auto deadline = Clock::now() + 120s;
        bool full = false;
        while (!full && Clock::now() < deadline) {
            for (const auto& window : desktop->programWindows())
                full = full || (window.frame.width >= options.width && window.frame.height >= options.height);
            if (!full)
                std::this_thread::sleep_for(500ms);
        }
        if (!full) {
            std::fprintf(stderr, "stage cost: the stage did not open full screen\n%s\n", desktop->describeWindows().c_str());
            return 1;
        }
        // The record slides out 2.5 s after the stage appears and eases up to speed.
        std::this_thread::sleep_for(6s);
        if (dismissed) {
            desktop->key("Escape");
            std::this_thread::sleep_for(3s);
            for (const auto& window : desktop->programWindows())
                if (window.frame.width >= options.width && window.frame.height >= options.height) {
                    std::fprintf(stderr, "stage cost: a key did not close the stage\n");
                    return 1;
                }
        }
    } else {
        std::this_thread::sleep_for(std::chrono::seconds(settle));
        for (const auto& window : desktop->programWindows())
            if (window.frame.width >= options.width && window.frame.height >= options.height) {
                std::fprintf(stderr, "stage cost: the stage opened\n%s\n", desktop->describeWindows().c_str());
                return 1;
            }
    }
    const pid_t server = desktop->x11().serverPid();
    std::vector<double> shares;
    for (int round = 0; round < rounds; ++round)
        shares.push_back(measure(pid, server, seconds,
                                 dismissed    ? "stage closed by a key"
                                 : stageOpens ? "stage open"
                                 : island     ? (saver ? "stage closed, island on, screen saver on" : "stage closed, island on")
                                              : "stage closed, island off",
                                 options));
    if (mpv)
        mpv->stop();
    // The goal for the collapsed island's bars, the median of the rounds.
    if (!stageOpens && island && !saver) {
        std::sort(shares.begin(), shares.end());
        const std::size_t n = shares.size();
        const double median = n % 2 ? shares[n / 2] : (shares[n / 2 - 1] + shares[n / 2]) / 2;
        std::printf("music playing, stage closed, island on: %.2f %% of a core, goal at most 1 %%: %s\n", median,
                    median <= 1.0 ? "met" : "NOT met");
    }
    return 0;
}
