// SPDX-License-Identifier: MIT
#include "agents/AgentReader.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

void touch(const std::filesystem::path& file, AgentDate modified) {
    TempFolder::write(file, "x");
    const auto seconds = std::chrono::floor<std::chrono::seconds>(modified).time_since_epoch().count();
    struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

std::vector<std::string> names(const std::vector<std::filesystem::path>& files, const std::filesystem::path& root) {
    std::vector<std::string> out;
    for (const auto& f : files)
        out.push_back(std::filesystem::relative(f, root).string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(RecentFiles, DepthAgeExtensionAndHiddenEntries) {
    TempFolder dir;
    const AgentDate now{std::chrono::seconds{1'800'000'000}};
    touch(dir / "a.jsonl", now - 10s);
    touch(dir / "old.jsonl", now - 100s);       // exactly the window: left out
    touch(dir / "future.jsonl", now + 50s);     // kept
    touch(dir / "upper.JSONL", now - 1s);
    touch(dir / ".hidden.jsonl", now - 1s);
    touch(dir / ".dot/x.jsonl", now - 1s);
    touch(dir / "l1/l2/l3/three.jsonl", now - 1s);
    touch(dir / "l1/l2/l3/l4/four.jsonl", now - 1s);
    std::filesystem::create_directories(dir / "folder.jsonl");
    const auto found = recentFiles(dir.path(), 3, "jsonl", 100, now);
    EXPECT_EQ(names(found, dir.path()), (std::vector<std::string>{"a.jsonl", "future.jsonl", "l1/l2/l3/three.jsonl"}));
    EXPECT_TRUE(recentFiles(dir / "missing", 3, "jsonl", 100, now).empty());
}

TEST(AgentProcesses, ReadsShortNamesFromTheProcessTable) {
    TempFolder root;
    TempFolder::write(root / "proc/stat", "cpu 1 2 3 4\nbtime 1700000000\n");
    auto process = [&](int pid, const std::string& name) {
        const std::string dir = "proc/" + std::to_string(pid);
        TempFolder::write(root / (dir + "/stat"), std::to_string(pid) + " (" + name +
                                                     ") S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5000 0 0\n");
        TempFolder::write(root / (dir + "/comm"), name + "\n");
    };
    process(17, "bash");
    process(42, "claude");
    const base::SystemReader system(root.path());
    EXPECT_TRUE(AgentProcesses::running({"claude"}, system));
    EXPECT_FALSE(AgentProcesses::running({"codex"}, system));
    EXPECT_TRUE(AgentProcesses::running({"codex"}, base::SystemReader(root / "missing")));
    // The real process list holds this test itself.
    EXPECT_FALSE(AgentProcesses::running({"no-such-process-name"}));
}
