// SPDX-License-Identifier: MIT
#pragma once

#include "Base/Result.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace base {

enum class ChildProcessErrorKind {
    programNotFound,
    badWorkingDirectory,
    cannotStart, // permission, bad arguments, out of resources
};

struct ChildProcessError {
    ChildProcessErrorKind kind = ChildProcessErrorKind::cannotStart;
    std::string description;
};

// How a child ended. Output bytes are kept exactly as the child wrote them; they need not
// be UTF-8 (see makeValidUtf8).
struct ChildProcessResult {
    std::optional<int> exitCode; // set when the child exited
    std::optional<int> signal;   // set when a signal ended it
    std::string standardOutput;
    std::string standardError; // empty when merged into standardOutput
    bool outputTruncated = false;
    bool errorTruncated = false;
    bool timedOut = false;
    bool cancelled = false;

    bool succeeded() const { return exitCode == 0 && !timedOut && !cancelled; }
};

// A program to run with an argument vector, never through a shell. The child leads its
// own process group; on time-out or cancellation the whole group gets SIGTERM, then
// SIGKILL once the grace has passed.
struct ChildProcess {
    ChildProcess() = default;
    explicit ChildProcess(std::vector<std::string> argumentVector)
        : arguments(std::move(argumentVector)) {}

    std::vector<std::string>
        arguments; // [0] is the program: a path, or a name looked up in this process's PATH
    std::optional<std::filesystem::path> workingDirectory;
    std::optional<std::vector<std::string>> environment; // "NAME=value" entries; none inherits ours
    std::string standardInput;                           // written to the child, then closed

    std::chrono::milliseconds timeLimit{0}; // zero: none
    std::chrono::milliseconds killGrace{std::chrono::seconds{2}};
    // Bytes kept of each stream; more is read and dropped so the child never blocks.
    std::size_t outputLimit = 4 * 1024 * 1024;
    bool mergeStandardError = false; // standard error goes into standardOutput, interleaved
    // Sees each piece of standard output as it arrives, on the thread that runs the child
    // (progress reports, say); the output is kept as well.
    std::function<void(std::string_view)> onOutput;
    // How long to keep reading after the child has exited, for output that descendants
    // still write; they may hold the pipes open for ever.
    std::chrono::milliseconds drainAfterExit{500};

    // Runs to the end on the calling thread. Thread-safe: several children may run at once
    // from several threads. The stop token ends the child as a time-out would.
    Result<ChildProcessResult, ChildProcessError> run(std::stop_token stop = {}) const;

    // Starts a program for the person and lets it go: it leads a session of its own, runs as
    // long as it likes (no time limit, no signal from us), reads and writes /dev/null, and is
    // reaped in the background. Uses the arguments, folder and environment; gives its pid.
    Result<int, ChildProcessError> startDetached() const;
};

} // namespace base
