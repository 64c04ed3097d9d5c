// SPDX-License-Identifier: MIT
#include "platform/RunningApps.h"

#include "host/MemoryAppList.h"
#include "platform/PlatformHosts.h"

#include <gtest/gtest.h>


using namespace pelmora;

namespace {

TEST(RunningApps, RegularAppsLeaveOutThisProcessTheEndedAndTheHidden) {
    MemoryAppList apps;
    ScopedPlatformHosts hosts(PlatformHosts{nullptr, nullptr, &apps});
    apps.self = 7;
    apps.apps = {{3, "editor", "/usr/bin/editor", true, false}, {7, "self", "/x", true, false},
                 {8, "daemon", "/y", false, false},              {9, "gone", "/z", true, true},
                 {4, "viewer", "/usr/bin/viewer", true, false}};
    auto regular = RunningApps::regular();
    ASSERT_EQ(regular.size(), 2u);
    EXPECT_EQ(regular[0].pid, 3);
    EXPECT_EQ(regular[1].pid, 4);
}

TEST(RunningApps, BundlePathIsTheOutermostBundle) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"/Applications/Editor.app/Contents/MacOS/Editor", "/Applications/Editor.app"},
        {"/A/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/x", "/A/Outer.app"},
        {"/usr/bin/python3", std::nullopt},
        {"/opt/Thing.app", std::nullopt},
        {"/opt/thing.APP/bin", std::nullopt},
        {std::string("/opt/a\0.app/x", 13), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [path, bundle] : cases)
        EXPECT_EQ(RunningApps::bundlePathOf(path), bundle) << path;

    MemoryAppList apps;
    ScopedPlatformHosts hosts(PlatformHosts{nullptr, nullptr, &apps});
    apps.paths[5] = "/Apps/Tool.app/Contents/MacOS/Tool";
    EXPECT_EQ(RunningApps::bundlePath(5), "/Apps/Tool.app");
    EXPECT_EQ(RunningApps::bundlePath(6), std::nullopt) << "an ended process";
}

} // namespace
