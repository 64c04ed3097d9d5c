// SPDX-License-Identifier: MIT
#pragma once

#include "host/FileManagerHost.h"

#include <optional>

namespace pelmora {

// The file manager's windows and their locations from its org.freedesktop.FileManager1 object on
// the session bus; none when no file manager owns that name, or it publishes no windows there
// (the interface's ShowFolders alone tells nothing). Asks at most timeoutMs, on the calling thread.
std::optional<FileManagerWindows> readFileManagerWindows(int timeoutMs = 250);

} // namespace pelmora
