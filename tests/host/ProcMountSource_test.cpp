// SPDX-License-Identifier: MIT
// The session's mounts from the kernel's mount table: the table's reading on recorded lines, and
// a real mount of a tmpfs in a mount namespace of the test's own, seen as it appears.
#include "host/ManualRunLoop.h"
#include "host/ProcMountSource.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace pelmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(ProcMountSource, TheTableReadsMountPointsWithTheirEscapes) {
    constexpr std::string_view table =
        "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
        "61 22 7:3 / /media/me/Example\\040Installer ro,nosuid shared:40 - iso9660 /dev/loop3 ro\n"
        "62 22 0:55 / /mnt/tab\\011and\\134back rw - tmpfs tmpfs rw\n"
        "broken line\n"
        "\n"
        "63 22 0:56 /sub /media/me/-dash rw - ext4 /dev/sdb1 rw";
    EXPECT_EQ(ProcMountSource::mountPoints(table),
              (std::vector<std::string>{"/", "/media/me/Example Installer", "/mnt/tab\tand\\back",
                                        "/media/me/-dash"}));
    EXPECT_TRUE(ProcMountSource::mountPoints("").empty());
}

TEST(ProcMountSource, AMissingTableCannotBeWatched) {
    ManualRunLoop loop;
    ProcMountSource source(loop, "/nonexistent/mountinfo");
    EXPECT_FALSE(source.watch([](const fs::path&) {}));
    EXPECT_FALSE(source.watching());
}

TEST(ProcMountSource, ANewMountIsToldOnce) {
    if (!std::getenv("PELMORA_TEST_OWN_MOUNTS"))
        GTEST_SKIP() << "no mount namespace of the test's own";
    const fs::path point =
        fs::temp_directory_path() / ("mount source " + std::to_string(::getpid()));
    fs::create_directories(point);
    ManualRunLoop loop;
    ProcMountSource source(loop);
    std::vector<fs::path> seen;
    ASSERT_TRUE(source.watch([&](const fs::path& mounted) { seen.push_back(mounted); }));
    ASSERT_EQ(::mount("pelmora-test", point.c_str(), "tmpfs", 0, "size=1m"), 0)
        << std::strerror(errno);
    for (int round = 0; round < 1000 && seen.empty(); ++round) {
        loop.runPending();
        if (seen.empty())
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(seen, std::vector<fs::path>{point});
    ::umount(point.c_str());
    // A second mount after the unmount: once it is told, the unmount has been read too.
    const fs::path second = point.string() + " again";
    fs::create_directories(second);
    ASSERT_EQ(::mount("pelmora-test", second.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    for (int round = 0; round < 1000 && seen.size() < 2; ++round) {
        loop.runPending();
        if (seen.size() < 2)
            std::this_thread::sleep_for(10ms);
    }
    ::umount(second.c_str());
    fs::remove(second);
    EXPECT_EQ(seen, (std::vector<fs::path>{point, second})) << "an unmount tells nothing";
    source.unwatch();
    EXPECT_FALSE(source.watching());
    fs::remove(point);
}
