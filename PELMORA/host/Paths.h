// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelmora {

// Where the program keeps its own files.
// With PELMORA_HOME set, all four live under that one folder (tests use it), each named after the
// XDG folder it stands for: data, cache, state and config. Otherwise they follow the XDG
// base-directory variables and their defaults.
struct Paths {
    std::filesystem::path applicationSupport; // $XDG_DATA_HOME/PELMORA, or PELMORA_HOME/data
    std::filesystem::path caches;             // $XDG_CACHE_HOME/PELMORA, or PELMORA_HOME/cache
    std::filesystem::path logs;               // $XDG_STATE_HOME/PELMORA/Logs, or PELMORA_HOME/state/Logs
    std::filesystem::path defaultsFile;       // $XDG_CONFIG_HOME/PELMORA/defaults.json, or PELMORA_HOME/config/…
    std::filesystem::path widgets;            // the folder the desktop widgets read: the data folder's "Widgets"
    std::filesystem::path home;               // the person's home folder, where other programs' files are read
    std::filesystem::path root;               // PELMORA_HOME when it roots the folders; empty otherwise

    using Getenv = std::function<std::optional<std::string>(const char*)>;

    static Paths fromEnvironment();
    static Paths fromEnvironment(const Getenv& getenv);
    static Paths rootedAt(const std::filesystem::path& root, const std::filesystem::path& home);

    // The program's own folders for data, caches, state and settings.
    std::vector<std::filesystem::path> ownFolders() const;
    // Makes them and keeps them private (folders 0700, files 0600), what is in them already too.
    void makePrivate() const;

    // Where an earlier version kept each of today's folders, paired with today's place.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> earlierPlaces() const;
    // Moves what an earlier version left in its folders into today's, once at start and before
    // anything reads them. Nothing is lost: an entry today's folder already holds stays where it
    // was in the earlier folder, which is removed only when emptied. The entries it could not move.
    std::vector<std::filesystem::path> adoptEarlierPlaces() const;
};

} // namespace pelmora
