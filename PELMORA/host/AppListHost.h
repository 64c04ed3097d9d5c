// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

struct RunningApp {
    std::int32_t pid = 0;
    std::string name;
    std::string executablePath;
    bool regular = false;     // shows windows a person switches between
    bool terminated = false;
    friend bool operator==(const RunningApp&, const RunningApp&) = default;
};

// The applications of the session, in the system's order. Main thread only.
class AppListHost {
public:
    virtual ~AppListHost() = default;
    virtual std::vector<RunningApp> runningApplications() = 0;
    // The executable of a process; none when the process is gone or unreadable.
    virtual std::optional<std::string> executablePath(std::int32_t pid) = 0;
    virtual std::int32_t ownPid() = 0;
};

} // namespace pelmora
