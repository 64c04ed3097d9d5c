// SPDX-License-Identifier: MIT
// pelmora-fan-helper --serve --owner UID [--hwmon FOLDER] [--socket PATH] [--silence SECONDS]
// Started as root by its system service; tests start it as themselves on a fixture tree.

#include "system/FanHelper.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop.store(true); }

bool number(std::string_view text, long long& out) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && out >= 0;
}

int usage() {
    std::fprintf(stderr, "usage: pelmora-fan-helper --serve --owner UID [--hwmon FOLDER] [--socket PATH] "
                         "[--silence SECONDS]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool serve = false;
    long long owner = -1;
    long long silence = 60;
    std::string hwmon = "/sys/class/hwmon";
    pelmora::FanServeOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--serve") {
            serve = true;
        } else if (argument == "--owner" && hasValue) {
            if (!number(argv[++i], owner) || owner > 0xFFFFFFFELL)
                return usage();
        } else if (argument == "--hwmon" && hasValue) {
            hwmon = argv[++i];
        } else if (argument == "--socket" && hasValue) {
            options.socketPath = argv[++i];
        } else if (argument == "--silence" && hasValue) {
            if (!number(argv[++i], silence) || silence < 1 || silence > 3600)
                return usage();
        } else {
            return usage();
        }
    }
    if (!serve || owner < 0)
        return usage();
    options.owner = static_cast<uid_t>(owner);
    options.stop = &g_stop;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    pelmora::HwmonFans fans(hwmon);
    pelmora::FanHelper helper(fans, std::chrono::seconds(silence));
    return pelmora::serveFans(helper, options);
}
