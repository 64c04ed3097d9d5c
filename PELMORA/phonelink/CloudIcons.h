// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// Applications as the phone sees them: found by their desktop entry (its file, its id, or the
// executable its Exec line starts), named in the interface language, and their icon drawn
// 64 × 64 and written as base64 PNG text. Reads only files; no display needed. Main thread.
class CloudIcons {
public:
    struct Entry {
        std::filesystem::path file;
        std::string name;
        std::string icon; // a theme name or an absolute file
    };

    static constexpr int side = 64;

    // dataDirs: the XDG data folders whose applications/ hold the entries and icons/ and
    // pixmaps/ the pictures; empty: $XDG_DATA_HOME and $XDG_DATA_DIRS.
    explicit CloudIcons(std::vector<std::filesystem::path> dataDirs = {});

    // The entry of an application given as an entry file, an entry id ("org.gnome.Nautilus")
    // or an absolute executable path; `language` picks "Name[xx]" when the entry has it.
    std::optional<Entry> entry(const std::string& application, const std::string& language = {}) const;
    // The entry file of an id; none when no data folder has it.
    std::optional<std::filesystem::path> application(const std::string& id) const;
    // The application's icon as base64 PNG of 64 × 64; none without an entry or a readable picture.
    std::optional<std::string> render(const std::string& application) const;

    static std::vector<std::filesystem::path> systemDataDirs();
    // Reads one entry file's [Desktop Entry] group; none when it has no Name.
    static std::optional<Entry> read(const std::filesystem::path& file, const std::string& language);

private:
    std::optional<std::filesystem::path> byExecutable(const std::filesystem::path& executable) const;
    std::optional<std::filesystem::path> picture(const std::string& icon) const;

    std::vector<std::filesystem::path> m_dirs;
    mutable std::map<std::string, std::optional<std::filesystem::path>> m_byExecutable;
};

} // namespace pelmora
