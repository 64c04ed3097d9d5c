// SPDX-License-Identifier: MIT
// What the idle music stage costs while it covers the screen and its record turns: the program on
// the journeys' desktop (Xvfb, software drawing), mpv playing a song with a cover, nobody touching
// the computer. Once the stage is full screen and the record has slid out, the program's and the
// X server's processor time are read from /proc over the measured seconds. Not a test: a person
// runs it and reads the figures.
//
//   stage_cost_benchmark [--width 1600] [--height 1000] [--seconds 20]
#include "JourneyDesktop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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

} // namespace

int main(int argc, char** argv) {
    JourneyDesktop::Options options;
    options.sound = true;
    options.width = option(argc, argv, "--width", JourneyDesktop::kWidth);
    options.height = option(argc, argv, "--height", JourneyDesktop::kHeight);
    const int seconds = std::max(1, option(argc, argv, "--seconds", 20));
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
    // The shortest delay the stage offers.
    desktop->writeSettings(R"({"suite.stageIdleSeconds": 20})");
    if (!desktop->launch({"--background"}) || !desktop->started()) {
        std::fprintf(stderr, "stage cost: the program did not start\n");
        return 2;
    }
    const pid_t pid = desktop->program()->pid();
    auto mpv = desktop->spawn({"mpv", "--no-config", "--no-input-terminal", "--really-quiet", "--no-video", "--ao=pulse",
                               "--loop-file=inf", "--script=/usr/lib/mpv-mpris/mpris.so", song.string()});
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
    const pid_t server = desktop->x11().serverPid();
    const double programFrom = processorSeconds(pid);
    const double serverFrom = server > 0 ? processorSeconds(server) : 0;
    const auto from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double span = std::chrono::duration<double>(Clock::now() - from).count();
    const double program = 100 * (processorSeconds(pid) - programFrom) / span;
    const double xServer = server > 0 ? 100 * (processorSeconds(server) - serverFrom) / span : -1;
    std::printf("stage cost at %dx%d over %.0f s: the program %.1f %% of one core, the X server %.1f %%\n",
                options.width, options.height, span, program, xServer);
    if (mpv)
        mpv->stop();
    return 0;
}
