// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace ostrel {

// One started server: its id, and whether it has ended (a thread of its own reaps it).
class ServerProcess {
public:
    // Starts `arguments[0]` (a path) with the rest as its arguments, this program's environment
    // and working folder, standard input from the null device and both outputs into `output`.
    // The child gets SIGKILL when this program dies. Gives the process or the system's
    // description of why it could not start.
    static std::variant<std::shared_ptr<ServerProcess>, std::string> start(const std::vector<std::string>& arguments,
                                                                           int output);

    std::int32_t pid() const { return m_pid; }
    bool running() const { return !m_ended->load(); }

private:
    explicit ServerProcess(std::int32_t pid) : m_pid(pid), m_ended(std::make_shared<std::atomic<bool>>(false)) {}

    std::int32_t m_pid;
    std::shared_ptr<std::atomic<bool>> m_ended;
};

} // namespace ostrel
