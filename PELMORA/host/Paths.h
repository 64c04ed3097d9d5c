// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// Where the program keeps its own files.
// With PELMORA_HOME set, all four live under that one folder (tests use it);
// otherwise they follow the XDG base-directory variables and their defaults.
struct Paths {
    std::filesystem::path applicationSupport; // $XDG_DATA_HOME/PELMORA
    std::filesystem::path caches;             // $XDG_CACHE_HOME/PELMORA
    std::filesystem::path logs;               // $XDG_STATE_HOME/PELMORA/Logs
    std::filesystem::path defaultsFile;       // $XDG_CONFIG_HOME/PELMORA/defaults.json
    std::filesystem::path home;               // the person's home folder, where other programs' files are read

    using Getenv = std::function<std::optional<std::string>(const char*)>;

    static Paths fromEnvironment();
    static Paths fromEnvironment(const Getenv& getenv);
    static Paths rootedAt(const std::filesystem::path& root, const std::filesystem::path& home);

    // The program's own folders for data, caches, state and settings.
    std::vector<std::filesystem::path> ownFolders() const;
    // Makes them and keeps them private (folders 0700, files 0600), what is in them already too.
    void makePrivate() const;
};

} // namespace pelmora
