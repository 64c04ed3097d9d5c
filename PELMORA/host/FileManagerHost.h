// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// Each window of the file manager and the locations of its tabs (URIs), the shown one first, as
// org.freedesktop.FileManager1 publishes them (its OpenWindowsWithLocations property).
using FileManagerWindows = std::map<std::string, std::vector<std::string>>;

// The file managers of Linux desktops, known by their desktop ids. Each cuts, pastes and
// renames with F2 by itself. Only one that publishes its windows' locations tells the folder it
// shows; `windows` reads them, none when no file manager publishes them.
class LinuxFileManagers final : public FileManagerHost {
public:
    using Windows = std::function<std::optional<FileManagerWindows>()>;
    explicit LinuxFileManagers(Windows windows = {}) : m_windows(std::move(windows)) {}

    static const std::set<std::string, std::less<>>& ids();
    bool isFileManager(std::string_view appId) const override { return ids().contains(appId); }
    std::optional<std::filesystem::path> folder() override;
    bool cutsAndRenames() const override { return true; }
    // Whether a file manager publishes its windows' folders now.
    bool tellsFolders() const;

    // The folder a paste means: the one every window shows, when it is a local folder. Windows
    // showing different folders leave it open which one is in front, so none is chosen.
    static std::optional<std::filesystem::path> shownFolder(const FileManagerWindows& windows);

private:
    Windows m_windows;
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
