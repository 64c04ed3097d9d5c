// SPDX-License-Identifier: MIT
// pelmora-mixer-watch --owner MARK [--server ADDRESS]
// Started by the program with its standard input on a pipe only the program writes to. Once the
// pipe closes, however the program ended, the streams left in its private mixer sinks go back to
// an output and those sinks are removed, so no program stays silent after a crash.
#include "host/PulseAudioTaps.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
    std::string owner;
    std::string server;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--owner") == 0)
            owner = argv[i + 1];
        else if (std::strcmp(argv[i], "--server") == 0)
            server = argv[i + 1];
    }
    if (!pelmora::PulseAudioTaps::watch(server, owner, STDIN_FILENO)) {
        std::fprintf(stderr, "usage: pelmora-mixer-watch --owner MARK [--server ADDRESS]\n");
        return 2;
    }
    return 0;
}
