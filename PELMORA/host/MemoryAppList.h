// SPDX-License-Identifier: MIT
#pragma once

#include "host/AppListHost.h"

#include <map>

namespace pelmora {

// Running applications a test lists by hand. Empty by default.
class MemoryAppList final : public AppListHost {
public:
    std::vector<RunningApp> apps;
    std::map<std::int32_t, std::string> paths;
    std::int32_t self = 1;

    std::vector<RunningApp> runningApplications() override { return apps; }
    std::optional<std::string> executablePath(std::int32_t pid) override {
        auto it = paths.find(pid);
        return it == paths.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::int32_t ownPid() override { return self; }
};

} // namespace pelmora
