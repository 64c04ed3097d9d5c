// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace pelmora {

// Starts the application of a desktop entry with "gio launch", by argument vector and never
// through a shell, so no text of the caller reaches a command line; gio drops the entry's field
// codes, as no files are passed. What the application does is not awaited; one that fails to
// start shows nothing.
void gioLaunch(const std::string& entryPath);

} // namespace pelmora
