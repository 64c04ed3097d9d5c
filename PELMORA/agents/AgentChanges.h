// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentRunResult.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora {

// What a coding agent changed in a project folder during one run, found with the person's own
// git. A snapshot stages the folder's whole working state into a private copy of the index and
// writes it as a tree, so the person's index, working tree and references are never touched.
// Every operation blocks while git runs; callers use background threads. Stateless.
class AgentChanges {
public:
    // Characters (user-perceived) of a stored diff.
    static constexpr std::size_t kMost = 49'152;
    static constexpr std::size_t kMostFiles = 200;
    static constexpr std::size_t kOutputLimit = 1'048'576;
    static constexpr std::size_t kDiffLimit = 196'608;

    struct Found {
        std::vector<AgentRunResult::File> files;
        std::optional<std::string> diff;
        bool cut = false;
        bool operator==(const Found&) const = default;
    };

    // The places git is looked for, in order.
    static std::vector<std::string> gitPlaces();
    // The first place that holds an executable git, looked up anew on every call.
    static std::optional<std::string> gitPath(const std::vector<std::string>& places = gitPlaces());

    // Runs git in the folder; its standard output (invalid UTF-8 replaced) when it ended with
    // status 0 or its output went over `limit` bytes, else none. `environment` entries add to or
    // replace the program's own. Repository settings that would run other programs (the file
    // system monitor, hooks) are switched off for every run.
    static std::optional<std::string> git(const std::string& program, const std::vector<std::string>& arguments,
                                          const std::filesystem::path& folder,
                                          const std::map<std::string, std::string>& environment, double timeout,
                                          std::size_t limit = kOutputLimit);

    // The tree id of the folder's working state; none outside a repository or when git fails.
    static std::optional<std::string> snapshot(const std::filesystem::path& folder,
                                               const std::optional<std::string>& program = gitPath());
    // The changes from `start` (HEAD when none) to the folder's state now.
    static Found since(const std::optional<std::string>& start, const std::filesystem::path& folder,
                       const std::optional<std::string>& program = gitPath());

    static std::vector<AgentRunResult::File> parse(std::string_view numbers, std::string_view statuses);
    // The diff cut to kMost characters at a file boundary, and whether it was cut.
    static std::pair<std::string, bool> trimmed(std::string diff);
};

} // namespace pelmora
