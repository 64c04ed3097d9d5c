// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelmora {

// The applications' desktop entries of the XDG data folders, found from what a running program
// shows of itself: the class of its windows (WM_CLASS) and the program it runs. The folders are
// read on first use and again by refresh() when one of them has changed, so a program installed
// later is found. Not thread-safe.
class DesktopEntries {
public:
    struct Entry {
        std::string id;   // "org.gnome.Nautilus": the file's name below applications/, folders joined by "-"
        std::string name; // in the language given, else the plain Name
        std::string icon; // the Icon key as written: a theme name or a path; may be empty
        std::filesystem::path path;
        // File names of the programs its Exec and TryExec run.
        std::vector<std::string> programs;
        // Its Categories ("TerminalEmulator", "FileManager", ...).
        std::vector<std::string> categories;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The keys of one entry file's [Desktop Entry] group as launchers read them.
    struct Keys {
        bool application = false; // Type=Application
        bool hidden = false;
        bool noDisplay = false;
        std::string name;      // the plain Name
        std::string localName; // the Name of the language given, empty when the entry has none
        std::string icon;
        std::string wmClass;
        // The programs its Exec and TryExec run, as written there (past "env" and its assignments).
        std::vector<std::string> programs;
        std::string tryExec;     // as written; empty when the entry has none
        std::string execProgram; // the program of its Exec line; empty when it has none
        std::string exec;        // its Exec line as written
        std::string genericName, localGenericName;
        // The Keywords of the language given, else the plain ones.
        std::vector<std::string> keywords;
        // The desktops it is shown in only, and those it is not shown in.
        std::vector<std::string> onlyShowIn, notShowIn;
        std::vector<std::string> categories;
    };
    // Reads an entry file; none when it cannot be opened. language: as for the constructor.
    static std::optional<Keys> read(const std::filesystem::path& file, const std::string& language);
    // The words of an Exec line, quotes and backslash escapes undone (field codes kept).
    static std::vector<std::string> execWords(const std::string& line);

    // dataDirs: most important first, as $XDG_DATA_HOME then $XDG_DATA_DIRS; an id found in an
    // earlier folder hides the same id in later ones. language: a POSIX locale name
    // ("fr_FR.UTF-8", "uk"), or empty for the plain names.
    DesktopEntries(std::vector<std::filesystem::path> dataDirs, std::string language);
    // The data folders and the language of messages from this process's environment.
    static std::vector<std::filesystem::path> dataDirsFromEnvironment();
    static std::string languageFromEnvironment();

    // Reads the folders again when an entry was added, removed or replaced since the last read.
    void refresh();
    // Every application entry a launcher lists (NoDisplay and Hidden left out), in reading order:
    // the data folders' order, file names sorted within each. Reads the folders on first use.
    std::vector<Entry> applications();
    // The entry of a program whose windows have the class (instance, className) and which runs
    // the executable (a path, or empty when unknown); none when nothing matches. Tried in this
    // order: an entry's StartupWMClass equal to the class name or the instance; an id equal
    // to either without regard to case, or whose last dotted part is; an entry whose Exec or
    // TryExec runs a program of the executable's name.
    std::optional<Entry> match(const std::string& instance, const std::string& className,
                               const std::string& executable);

private:
    struct Known {
        Entry entry;
        std::string wmClass;
        bool noDisplay = false;
    };
    std::vector<std::filesystem::path> m_dirs;
    std::string m_language;
    std::vector<Known> m_known;
    std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>> m_stamps;
    bool m_loaded = false;
};

} // namespace pelmora
