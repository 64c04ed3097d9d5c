// SPDX-License-Identifier: MIT
// pelmora-fan-helper --serve --owner UID [--hwmon FOLDER] [--socket PATH] [--silence SECONDS]
// Started as root by its system service (or through pkexec, with that fixed line only); tests
// start it as themselves on a fixture tree.

#include "system/FanHelper.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop.store(true); }

int usage() {
    std::fprintf(stderr, "usage: pelmora-fan-helper --serve --owner UID [--hwmon FOLDER] [--socket PATH] "
                         "[--silence SECONDS]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const char* pkexecUid = std::getenv("PKEXEC_UID");
    const auto command = pelmora::parseFanHelperCommand(
        arguments, pkexecUid ? std::optional<std::string_view>(pkexecUid) : std::nullopt);
    if (!command)
        return usage();
    pelmora::FanServeOptions options;
    options.owner = command->owner;
    options.socketPath = command->socketPath;
    options.stop = &g_stop;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    pelmora::HwmonFans fans(command->hwmon);
    pelmora::FanHelper helper(fans, std::chrono::seconds(command->silence));
    return pelmora::serveFans(helper, options);
}
