// SPDX-License-Identifier: MIT
#pragma once

#include "actions/ActionModel.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pelmora {

// ZIP archives of files and folders, written in-process: names never reach a command line.
struct Archive {
    // One item: "<name>.zip" holding the item itself; several: "Archive.zip" in the first
    // item's folder, items from other folders stored under their full paths. Never replaces a
    // file. Blocks: call it away from the main thread.
    static base::Result<std::filesystem::path, ActionError> zip(const std::vector<std::filesystem::path>& items);
};

// Renaming and moving files without ever replacing one.
struct FileWork {
    static base::Result<std::vector<std::filesystem::path>, ActionError> rename(const std::vector<std::filesystem::path>& items,
                                                                              const std::string& name);
    static base::Result<std::vector<std::filesystem::path>, ActionError> move(const std::vector<std::filesystem::path>& items,
                                                                            const std::filesystem::path& folder);
};

} // namespace pelmora
