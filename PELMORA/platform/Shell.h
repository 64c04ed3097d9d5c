// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmora::Shell {

struct Output {
    // The exit code, or the number of the signal that ended the child (15 after the
    // time limit's terminate signal).
    std::int32_t status = 0;
    // Standard output and standard error as written, interleaved; empty when not UTF-8.
    std::string text;
};

// Output kept per run; the rest is read and dropped, so a chatty child never blocks.
inline constexpr std::size_t outputCap = 16 * 1024 * 1024;

// Runs a program (a file path, never looked up in PATH) with its arguments and no shell,
// standard input empty, and waits for it. At the time limit the child and its process group
// get the terminate signal, and the kill signal two seconds later if they are still there;
// output that descendants keep writing after the child has ended is read for at most half a
// second more. None when the program cannot be started. Any thread.
std::optional<Output> run(const std::string& program, const std::vector<std::string>& arguments,
                          double timeoutSeconds = 20);

} // namespace pelmora::Shell
