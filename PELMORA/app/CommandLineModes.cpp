// SPDX-License-Identifier: MIT
#include "app/CommandLineModes.h"

#include "agents/AgentHook.h"
#include "agents/AgentReport.h"
#include "host/AppBusClient.h"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace pelmora {

namespace {

// Claude Code's hook: one event in, at most one decision out, nothing on standard error.
int runAgentHook() {
    // An event is a few kilobytes; more than this is not one.
    constexpr std::size_t kInputLimit = 8u << 20;
    std::string input;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        input.append(buffer, static_cast<std::size_t>(n));
        if (input.size() > kInputLimit)
            return 0;
    }
    AppBusClient bus;
    const std::string output =
        AgentHook::run(input, [&bus](std::string_view name, const AgentHook::Fields& fields,
                                     std::chrono::milliseconds limit) { return bus.call(name, fields, limit); });
    for (std::size_t written = 0; written < output.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, output.data() + written, output.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

bool CommandLineModes::runsAlone(LaunchMode mode) {
    return mode == LaunchMode::AgentHook || mode == LaunchMode::AgentReport || mode == LaunchMode::AgentWatch;
}

int CommandLineModes::run(const LaunchDecision& decision) {
    switch (decision.mode) {
    case LaunchMode::AgentHook:
        return runAgentHook();
    case LaunchMode::AgentReport:
        AgentReport::print();
        return 0;
    case LaunchMode::AgentWatch:
        AgentReport::watch(decision.watchSeconds);
        return 0;
    default:
        return 2;
    }
}

} // namespace pelmora
