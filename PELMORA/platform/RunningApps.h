// SPDX-License-Identifier: MIT
#pragma once

#include "host/AppListHost.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::RunningApps {

// Applications a person switches between, in the system's order, never this process.
std::vector<RunningApp> regular();
// The outermost application bundle ("…/Name.app") that holds the process's executable;
// none for a program outside any bundle or a process that has ended.
std::optional<std::string> bundlePath(std::int32_t pid);
// The same rule on a path already known.
std::optional<std::string> bundlePathOf(std::string_view executable);

} // namespace pelmora::RunningApps
