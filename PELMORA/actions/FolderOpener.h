// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// Opens a folder with the desktop's own file manager, for when no file manager answers on the
// session bus (org.freedesktop.FileManager1): the application xdg-mime names for folders
// (inode/directory), never one of this program's own entries, which would only open the format
// wheel. Main thread.
struct FolderOpener {
    // Starts the file manager on the folder; none when it was started, else why it could not be.
    static std::optional<std::string> open(const std::filesystem::path& folder);
    // Shows the files' folder: through the bus's file manager with the files selected when one
    // answers there, else as open() does; the same answer.
    static std::optional<std::string> reveal(const std::vector<std::filesystem::path>& files);

    // The command of the desktop entry with that id among the data folders' applications, with
    // the folder in place of its field codes (at the end when it has none); empty when there is
    // no such entry, it runs nothing, or it is one of this program's own.
    static std::vector<std::string> command(const std::string& desktopId, const std::vector<std::filesystem::path>& dataDirs,
                                            const std::filesystem::path& folder);

    static const Phrase noFileManager;
    static const Phrase notStarted;
};

} // namespace pelmora
