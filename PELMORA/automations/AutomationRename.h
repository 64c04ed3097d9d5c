// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Result.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::AutomationRename {

// Renames the files in place by the pattern, never replacing a file; their new places in order.
// Leading dots of a new name are dropped, so no file is hidden by accident ("../x" gives
// "..-x" from the pattern, then "-x"). A name that comes out empty, with NUL or over 255 bytes
// fails with "Type a name".
base::Result<std::vector<std::filesystem::path>, std::string>
rename(const std::vector<std::filesystem::path>& files, std::string_view pattern,
       std::chrono::system_clock::time_point now);
// The places rename() would move the files to, before a taken name is passed over (a file whose
// name the pattern keeps stays where it is), up to the first file the pattern gives no name.
struct Targets {
    std::vector<std::filesystem::path> places;
    std::optional<std::string> failure;
};
Targets targets(const std::vector<std::filesystem::path>& files, std::string_view pattern,
                std::chrono::system_clock::time_point now);
// The pattern's name for the nth file, before leading dots are dropped.
std::string renamed(const std::string& filename, std::string_view pattern, std::size_t n,
                     std::chrono::system_clock::time_point now);
// Whether the pattern makes names that start with a dot (which the rename drops).
bool hidesFiles(std::string_view pattern);

} // namespace pelmora::AutomationRename
