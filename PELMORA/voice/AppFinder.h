// SPDX-License-Identifier: MIT
#pragma once

// Finds an installed application from the name a person said: a table of spoken aliases first,
// then the squashed Latin form of the name against the applications' names: equal, by prefix,
// then within a small edit distance. The applications are the desktop entries of the XDG data
// folders, read anew on every search.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora {

struct AppFinder {
    struct Target {
        std::string name;            // as shown to the person: the entry's Name, else its file name
        std::filesystem::path entry; // the desktop entry file
        friend bool operator==(const Target&, const Target&) = default;
    };

    // (spoken alias, application name), lower-case aliases, in the order tried.
    static const std::vector<std::pair<std::string, std::string>>& aliases();
    // Aliases that must be the whole spoken name.
    static bool isExactOnly(std::string_view alias);

    // The applications of the data folders (most important first), each name once: the first
    // folder that has it wins.
    static std::vector<Target> installed(const std::vector<std::filesystem::path>& dataDirs);
    // The same for $XDG_DATA_HOME and $XDG_DATA_DIRS.
    static std::vector<Target> installed();

    static std::optional<Target> find(std::string_view spoken, const std::vector<Target>& installed);
    static std::optional<Target> find(std::string_view spoken) { return find(spoken, installed()); }

    // Starts a found application by its entry, without a shell.
    static void open(const Target& target);

    // Lower case, Latin letters, only letters and numbers: "Visual Studio Code" gives visualstudiocode.
    static std::string squash(std::string_view text);
};

} // namespace pelmora
