// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

#include "Base/Clock.h"
#include "Base/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace base {

struct FileError {
    int code = 0; // the errno value; EEXIST when a name is taken
    std::string description;
};

// Replaces the file whole or not at all: the contents go to a temporary file in the same
// folder, which is flushed to disk, given `mode` exactly (no umask) and renamed over the
// file; the folder is flushed too. On failure the old file is untouched and the temporary
// file removed. Private unless told otherwise: what the program keeps is nobody else's to read.
Result<void, FileError> writeFileAtomically(const std::filesystem::path& file,
                                            std::string_view contents, mode_t mode = 0600);

// The modes any program gives what it makes for the person: 0666 for a file and 0777 for a
// folder, less the process's umask. For outputs in the person's own folders, never for our stores.
mode_t personsFileMode();
mode_t personsFolderMode();

// Moves `from` to `to` only if nothing is at `to`; fails with EEXIST otherwise. Works on
// file systems without an atomic no-replace rename by linking and unlinking (files only).
Result<void, FileError> renameNoReplace(const std::filesystem::path& from,
                                        const std::filesystem::path& to);

// The first of "name.ext", "name 2.ext", "name 3.ext", … that is free in the folder. Another
// process can take it before it is used; pair it with renameNoReplace and try again.
std::filesystem::path freeName(const std::filesystem::path& folder, std::string_view name);

// Moves a damaged file aside in its folder as "<name>.damaged-<Unix seconds>" and gives the
// new location. A second set-aside in the same second gets "-2", "-3", … appended, so no
// earlier copy is ever replaced. On failure the file stays where it was.
Result<std::filesystem::path, FileError> setAside(const std::filesystem::path& file,
                                                  const Clock& clock);

// The whole content of a regular file, or nothing for a missing file, a folder, a device, a FIFO
// (without waiting for a writer) or a read error. With `followLinks` false a symbolic link is refused too.
std::optional<std::string> readRegularFile(const std::filesystem::path& file, bool followLinks = true);

// Where a helper program shipped with the running program may stand: beside it (a build's bin/),
// then in ../libexec/pelmora (an install). Empty when the running program cannot be read.
std::vector<std::filesystem::path> shippedProgramPlaces(std::string_view name);
// The first of those places holding an executable; empty when none does.
std::filesystem::path shippedProgram(std::string_view name);

// Makes the folder and every missing parent with mode 0700, from the first missing one down;
// what exists already is left as it is.
void makePrivateFolders(const std::filesystem::path& folder);

// Makes the folder (as makePrivateFolders) and keeps it and everything in it this user's alone:
// folders lose every group and other permission (0700), files too (0600 for a plain file).
// Links are not followed and what belongs to someone else is left alone.
void makePrivateTree(const std::filesystem::path& root);

// $HOME when it is an absolute path, else the account's home from the password database, else "/".
std::string homeFolder();

} // namespace base
