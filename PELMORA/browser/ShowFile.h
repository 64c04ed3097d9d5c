// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

namespace pelmora {

// The file selected in the desktop's file manager (its FileManager1 service), else its folder
// opened; returns at once.
void showInFileManager(const std::filesystem::path& file);
// The file:// address of a local path.
std::string fileUri(const std::filesystem::path& path);

} // namespace pelmora
