// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pelmora {

// The file manager as the suite's key tweaks see it. Main thread only.
class FileManagerHost {
public:
    virtual ~FileManagerHost() = default;
    // Whether the application with this desktop id is the file manager the tweaks serve.
    virtual bool isFileManager(std::string_view appId) const = 0;
    // The folder the file manager in front would paste into; none when it does not tell.
    virtual std::optional<std::filesystem::path> folder() = 0;
    // Whether the file manager moves cut files and renames with F2 by itself, so the tweaks
    // leave Ctrl+X, Ctrl+V of a cut and F2 to it.
    virtual bool cutsAndRenames() const = 0;
};

// The file managers of Linux desktops, known by their desktop ids. Each cuts, pastes and
// renames with F2 by itself, and none tells another program the folder it shows.
class LinuxFileManagers final : public FileManagerHost {
public:
    static const std::set<std::string, std::less<>>& ids();
    bool isFileManager(std::string_view appId) const override { return ids().contains(appId); }
    std::optional<std::filesystem::path> folder() override { return std::nullopt; }
    bool cutsAndRenames() const override { return true; }
};

// A file manager a test describes.
class MemoryFileManager final : public FileManagerHost {
public:
    std::set<std::string, std::less<>> appIds{"files"};
    std::optional<std::filesystem::path> current;
    bool native = false;
    int folderReads = 0;

    bool isFileManager(std::string_view appId) const override { return appIds.contains(appId); }
    std::optional<std::filesystem::path> folder() override {
        ++folderReads;
        return current;
    }
    bool cutsAndRenames() const override { return native; }
};

} // namespace pelmora
