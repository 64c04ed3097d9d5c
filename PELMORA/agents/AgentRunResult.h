// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// One finished coding-agent run as the recorder keeps it: where it ran, the task and the agent's
// last message, and what it changed. The phone link sends it as a record of its own.
struct AgentRunResult {
    struct File {
        std::string path{};
        std::int64_t added = 0;
        std::int64_t removed = 0;
        std::string status{}; // one letter of git's status

        bool operator==(const File&) const = default;
    };

    std::string id{};
    std::string kind{};
    std::optional<std::string> session{};
    std::optional<std::string> project{};
    std::optional<std::string> folder{};
    std::optional<std::string> task{};
    std::string message{};
    std::vector<File> files{};
    std::optional<std::string> diff{};
    bool cut = false;
    double duration = 0;
    base::WallTime date{};

    bool operator==(const AgentRunResult&) const = default;
};

} // namespace pelmora
