// SPDX-License-Identifier: MIT
#include "app/CommandLineModes.h"

#include "agents/AgentHook.h"
#include "agents/AgentReport.h"
#include "host/AppBusClient.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pelmora {

namespace {

// A process's name and its parent, from /proc; none when it cannot be read.
std::optional<std::pair<std::string, pid_t>> nameAndParent(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    if (!(rest >> state >> parent))
        return std::nullopt;
    return std::pair{stat.substr(open + 1, close - open - 1), parent};
}

// The hook ends the moment the agent that ran it does, by whatever signal: with it ends its bus
// connection, which takes its request off the island at once. Nothing else would tell it, as
// nobody reads its output any more and its input was read to the end. An agent that runs its
// hooks through a shell is the shell's parent, and is watched too.
void endWithTheParent() {
    const pid_t parent = ::getppid();
    if (parent <= 1)
        return;
    std::vector<pid_t> watched{parent};
    if (const auto shell = nameAndParent(parent);
        shell && (shell->first == "sh" || shell->first == "dash" || shell->first == "bash" || shell->first == "zsh") &&
        shell->second > 1)
        watched.push_back(shell->second);
    std::thread([parent, watched] {
        std::vector<pollfd> handles;
        for (const pid_t pid : watched)
            if (const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); handle >= 0)
                handles.push_back({handle, POLLIN, 0});
        for (;;) {
            // A handle wakes the moment its process ends; the look at the parent's number catches
            // it where no handle could be had.
            if (!handles.empty()) {
                if (::poll(handles.data(), handles.size(), 250) > 0)
                    ::_exit(0);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (::getppid() != parent)
                ::_exit(0);
        }
    }).detach();
}

// Claude Code's hook: one event in, at most one decision out, nothing on standard error.
int runAgentHook() {
    endWithTheParent();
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
    // Most events ask nothing of the running copy: the bus is dialled with the first question.
    std::optional<AppBusClient> bus;
    const std::string output =
        AgentHook::run(input, [&bus](std::string_view name, const AgentHook::Fields& fields,
                                     std::chrono::milliseconds limit) {
            if (!bus)
                bus.emplace();
            return bus->call(name, fields, limit);
        });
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

// One report reads hundreds of megabytes on a thread per core and then ends. Its read buffers are
// taken from the threads' heaps rather than mapped one by one, and the heaps grow in large steps
// and are never trimmed: each mapping, growth or trim changes the process's memory map, which
// holds up the other threads' page faults, and unmapping also interrupts every core that ran one
// of them.
void tuneAllocatorForOneReport() {
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    ::mallopt(M_TOP_PAD, 8 << 20);
#endif
}

constexpr const char* kUsage =
    "Usage: PELMORA [--background | --login-launch]\n"
    "       PELMORA MODE [ARGUMENT]\n"
    "\n"
    "Without a mode, starts the desktop suite (a second start hands over to the running copy and\n"
    "shows its panel).\n"
    "  --background                 start without showing the panel\n"
    "  --login-launch               start as the login entry does: without showing the panel\n"
    "  --dump-panels [FOLDER]       draw every panel to PNG files in FOLDER and quit\n"
    "\n"
    "Modes:\n"
    "  --self-check                 report what this computer offers the suite\n"
    "  --agent-report               print the coding agents' usage report\n"
    "  --agent-watch [SECONDS]      watch the coding agents (300 s unless given)\n"
    "  --agent-hook                 Claude Code's hook: an event on standard input\n"
    "  --format-check FOLDER        convert samples in FOLDER/samples and report each conversion\n"
    "  --render-icon FOLDER         write the application's icons into FOLDER\n"
    "  --render-extension-icons FOLDER  write the browser extension's icons into FOLDER\n"
    "  --probe-screen               print 1 when the screen can be captured, else 0\n"
    "  --help, -h                   print this text\n"
    "  --version                    print the version\n";

} // namespace

bool CommandLineModes::runsAlone(LaunchMode mode) {
    return mode == LaunchMode::AgentHook || mode == LaunchMode::AgentReport || mode == LaunchMode::AgentWatch ||
           mode == LaunchMode::Help || mode == LaunchMode::Version || mode == LaunchMode::UnknownOption;
}

int CommandLineModes::run(const LaunchDecision& decision) {
    switch (decision.mode) {
    case LaunchMode::AgentHook:
        return runAgentHook();
    case LaunchMode::AgentReport:
        tuneAllocatorForOneReport();
        AgentReport::print();
        return 0;
    case LaunchMode::AgentWatch:
        AgentReport::watch(decision.watchSeconds);
        return 0;
    case LaunchMode::Help:
        std::fputs(kUsage, stdout);
        return 0;
    case LaunchMode::Version:
        std::printf("PELMORA %s\n", PELMORA_VERSION);
        return 0;
    case LaunchMode::UnknownOption:
        std::fprintf(stderr, "PELMORA: %s (PELMORA --help lists the options)\n", decision.optionError.c_str());
        return 2;
    default:
        return 2;
    }
}

} // namespace pelmora
