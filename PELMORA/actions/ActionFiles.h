// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Result.h>
#include <Base/Files.h>

#include <filesystem>

namespace pelmora {

// File helpers shared by everything that makes files or sorts them by kind. No state; any
// thread. Failures to read a file's properties answer false.
struct ActionFiles {
    // A path at which nothing exists yet: the path itself, else "name 2.ext" … "name 999.ext"
    // in the same folder, else a UUID with the extension. Only a test: another writer can take
    // the name before it is used, so writers go through reserve() or place().
    static std::filesystem::path free(const std::filesystem::path& wanted);

    // Creates an empty file at the first free name (exclusively: a name another writer took
    // meanwhile is passed over for the next one) and gives it; the caller then writes into it.
    static base::Result<std::filesystem::path, base::FileError> reserve(const std::filesystem::path& wanted);

    // Moves a finished file or folder to the first free name without ever replacing anything
    // (a rename that refuses to replace; on a clash the next name is tried) and gives where it went.
    static base::Result<std::filesystem::path, base::FileError> place(const std::filesystem::path& made,
                                                                      const std::filesystem::path& wanted);

    // The file's content type (by its name, then its bytes) is a picture.
    static bool isImage(const std::filesystem::path& file);
    // A folder that is not a package: a folder whose name carries a bundle extension
    // (".app", ".bundle", …) is a package and counts as a file.
    static bool isFolder(const std::filesystem::path& file);
    // The content type is text, source code, JSON or XML.
    static bool isText(const std::filesystem::path& file);
    // A folder with a bundle extension.
    static bool isPackage(const std::filesystem::path& file);
};

} // namespace pelmora
