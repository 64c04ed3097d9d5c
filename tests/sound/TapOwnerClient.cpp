// SPDX-License-Identifier: MIT
// tap_owner_client SERVER WATCHER STREAM OUTPUT
// A program that plays one stream through a tap and never tears it down: it prints its process id,
// its watcher's and the owner mark of its sinks once the tap runs, then waits to be killed.
// WATCHER "shipped": the one the program finds beside itself, as the application does.
#include "host/PulseAudioTaps.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: tap_owner_client SERVER WATCHER STREAM OUTPUT\n");
        return 2;
    }
    const std::string watcher = argv[2];
    pelmora::PulseAudioTaps taps(argv[1], watcher == "shipped" ? pelmora::PulseAudioTaps::shippedWatcher() : watcher);
    pelmora::AudioTaps::Request request;
    request.processes = {std::uint32_t(std::stoul(argv[3]))};
    request.outputUID = argv[4];
    request.block = [](const float* in, float* out, std::size_t frames) {
        if (out)
            std::copy(in, in + frames * 2, out);
    };
    auto tap = taps.make(std::move(request));
    if (const auto failure = tap->start()) {
        std::fprintf(stderr, "the tap did not start: %s\n", failure->message.c_str());
        return 1;
    }
    std::printf("%d %d %s\n", int(::getpid()), taps.watcherProcess(), taps.owner().c_str());
    std::fflush(stdout);
    for (;;)
        ::pause();
}
