// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace pelmora {

// A child that runs as long as its owner wants it, with a pipe to its standard input and one from
// its standard output; its standard error goes to /dev/null. It leads a process group of its own,
// started from an argument vector, never a shell. One thread of its own reads the output, reaps
// the child once the output ends and then reports the end; both callbacks run on that thread.
class HelperProcess {
public:
    using Output = std::function<void(std::string bytes)>;
    using Ended = std::function<void()>;

    // None when the program cannot be started. `passedFd`, when given, is the child's descriptor
    // 3 (the caller keeps and closes its own).
    static std::unique_ptr<HelperProcess> start(const std::vector<std::string>& arguments, Output output, Ended ended,
                                                int passedFd = -1);
    static constexpr int kPassedFd = 3;
    // Ends the child's group and waits for the reading thread; `ended` is not called after this began.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Writes all the bytes to the child's input without waiting: false when the child has gone
    // (no SIGPIPE reaches the program) or its pipe is full.
    bool write(std::string_view bytes);
    pid_t pid() const { return m_pid; }

private:
    HelperProcess() = default;
    void read(Output output, Ended ended);

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::shared_ptr<std::atomic_bool> m_quiet;
    std::atomic_bool m_reaped{false}; // its pid may belong to another process from then on
    std::thread m_reader;
};

} // namespace pelmora
