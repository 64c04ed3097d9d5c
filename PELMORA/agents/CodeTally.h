// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pelmora {

// Code an agent wrote: lines added and removed, files created and edited (paths as the agent wrote them).
struct CodeTally {
    std::int64_t added = 0;
    std::int64_t removed = 0;
    std::set<std::string> created;
    std::set<std::string> edited;

    bool isEmpty() const { return added == 0 && removed == 0 && created.empty() && edited.empty(); }
    std::int64_t filesCreated() const { return static_cast<std::int64_t>(created.size()); }
    // Files edited that were not also created.
    std::int64_t filesEdited() const;
    void add(const CodeTally& other);
    // Counts the files and +/- lines of a patch ("*** Add File: ", "*** Update File: " headers)
    // whose files lie inside the project rooted at root.
    void addPatch(std::string_view patch, const std::optional<std::string>& root, const std::string& home);
    // Whether a file counts for a project rooted at root; without a real project folder
    // (no root, or the home folder) everything but temporary files counts.
    static bool inside(const std::optional<std::string>& path, const std::optional<std::string>& root,
                       const std::string& home);

    bool operator==(const CodeTally&) const = default;
};

} // namespace pelmora
