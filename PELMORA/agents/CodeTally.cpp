// SPDX-License-Identifier: MIT
#include "agents/CodeTally.h"

namespace pelmora {

std::int64_t CodeTally::filesEdited() const {
    std::int64_t count = 0;
    for (const auto& path : edited)
        if (!created.contains(path))
            ++count;
    return count;
}

void CodeTally::add(const CodeTally& other) {
    added += other.added;
    removed += other.removed;
    created.insert(other.created.begin(), other.created.end());
    edited.insert(other.edited.begin(), other.edited.end());
}

bool CodeTally::inside(const std::optional<std::string>& path, const std::optional<std::string>& root,
                       const std::string& home) {
    if (!path || path->empty())
        return false;
    if (root && !root->empty() && *root != home) {
        if (!path->starts_with('/') || *path == *root)
            return true;
        std::string prefix = *root;
        if (!prefix.ends_with('/'))
            prefix += '/';
        return path->starts_with(prefix);
    }
    return !path->starts_with("/tmp") && !path->starts_with("/private/");
}

void CodeTally::addPatch(std::string_view patch, const std::optional<std::string>& root, const std::string& home) {
    constexpr std::string_view addHeader = "*** Add File: ";
    constexpr std::string_view updateHeader = "*** Update File: ";
    bool counting = false;
    std::size_t start = 0;
    while (start <= patch.size()) {
        std::size_t end = patch.find('\n', start);
        if (end == std::string_view::npos)
            end = patch.size();
        std::string_view line = patch.substr(start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with(addHeader) || line.starts_with(updateHeader)) {
            const bool isAdd = line.starts_with(addHeader);
            std::string path(line.substr(isAdd ? addHeader.size() : updateHeader.size()));
            counting = inside(path, root, home);
            if (counting)
                (isAdd ? created : edited).insert(std::move(path));
        } else if (line.starts_with("*** ") || !counting) {
            counting = false;
        } else if (line.starts_with('+')) {
            ++added;
        } else if (line.starts_with('-')) {
            ++removed;
        }
        start = end + 1;
    }
}

} // namespace pelmora
