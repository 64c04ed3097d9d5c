// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ostrel {

// The servers this program started and has not yet seen end. The first add installs a handler
// that ends them when the program exits normally: SIGTERM, up to a second together, then
// SIGKILL. (An abnormal end takes them along through their parent-death signal.)
class ChildServers {
public:
    ChildServers() = delete;

    static void add(std::int32_t pid);
    static void remove(std::int32_t pid);
    static std::set<std::int32_t> pids();
    // How often the exit handler was installed: once at most.
    static std::size_t installations();
};

// What a server's pid file records: its process id first, alone on its line, then its start
// time and the program that started it, so that a reused process id is never taken for it.
struct ServerRecord {
    std::int32_t pid = 0;
    std::optional<std::uint64_t> started;        // the server's start, in clock ticks after boot
    std::optional<std::int32_t> starter;         // the process that started it
    std::optional<std::uint64_t> starterStarted; // and that process's start

    // The first line, trimmed, as a decimal 32-bit number with an optional sign; the second,
    // when it holds three numbers, as the start record. Nothing when the first does not read.
    static std::optional<ServerRecord> parse(std::string_view text);
    std::string text() const;

    // The record of a process that this program starts now.
    static std::optional<ServerRecord> of(std::int32_t pid);
};

// Figures of a live process from /proc.
struct ProcessFacts {
    std::int32_t parent = 0;
    std::uint64_t started = 0; // clock ticks after boot

    static std::optional<ProcessFacts> of(std::int32_t pid);
};

} // namespace ostrel
