// SPDX-License-Identifier: MIT
#include "platform/RunningApps.h"

#include "platform/PlatformHosts.h"

namespace pelmora::RunningApps {

std::vector<RunningApp> regular() {
    AppListHost& host = *platformHosts().apps;
    const std::int32_t self = host.ownPid();
    std::vector<RunningApp> out;
    for (RunningApp& app : host.runningApplications())
        if (app.regular && !app.terminated && app.pid != self)
            out.push_back(std::move(app));
    return out;
}

std::optional<std::string> bundlePathOf(std::string_view executable) {
    // The path stops at the first NUL, as a C string read from the system would.
    executable = executable.substr(0, executable.find('\0'));
    const auto at = executable.find(".app/");
    if (at == std::string_view::npos)
        return std::nullopt;
    return std::string(executable.substr(0, at)) + ".app";
}

std::optional<std::string> bundlePath(std::int32_t pid) {
    auto path = platformHosts().apps->executablePath(pid);
    if (!path || path->empty())
        return std::nullopt;
    return bundlePathOf(*path);
}

} // namespace pelmora::RunningApps
