// SPDX-License-Identifier: MIT
#include "agents/AgentLog.h"
#include "agents/AgentReader.h"
#include "agents/ClaudeReader.h"
#include "agents/EditorWorkspaces.h"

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

TEST(RecentFiles, SymbolicLinksLeadNowhereOutsideTheRoot) {
    TempFolder dir;
    TempFolder outside;
    const AgentDate now{std::chrono::seconds{1'800'000'000}};
    touch(dir / "p/own.jsonl", now - 1s);
    touch(outside / "secret.jsonl", now - 1s);
    touch(outside / "deeper/more.jsonl", now - 1s);
    // A linked folder is not walked and a linked file is not taken: both lie elsewhere.
    std::filesystem::create_directory_symlink(outside.path(), dir / "p/linked");
    std::filesystem::create_symlink(outside / "secret.jsonl", dir / "p/alias.jsonl");
    const auto found = recentFiles(dir.path(), 3, "jsonl", 100, now);
    EXPECT_EQ(names(found, dir.path()), (std::vector<std::string>{"p/own.jsonl"}));
    // The root itself may be a link (a moved configuration folder).
    std::filesystem::create_directory_symlink(dir / "p", outside / "root");
    EXPECT_EQ(recentFiles(outside / "root", 3, "jsonl", 100, now).size(), 1u);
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

TEST(AgentLog, OnlyObjectsAtTheTopLevel) {
    EXPECT_FALSE(AgentLog::object("[1,2]"));
    EXPECT_FALSE(AgentLog::object("42"));
    EXPECT_FALSE(AgentLog::object("not json"));
    EXPECT_FALSE(AgentLog::object("{\"a\":1} trailing"));
    const auto empty = AgentLog::object("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);
    const auto line = AgentLog::object(R"({"t":"x","n":3,"f":2.5,"b":true,"o":{}})");
    ASSERT_TRUE(line);
    EXPECT_EQ(AgentLog::optionalText(*line, "t"), "x");
    EXPECT_EQ(AgentLog::integer(*line, "n"), 3);
    EXPECT_EQ(AgentLog::integer(*line, "f"), std::nullopt);
    EXPECT_EQ(AgentLog::flag(*line, "n"), std::nullopt);
    EXPECT_TRUE(AgentLog::child(*line, "o"));
    EXPECT_FALSE(AgentLog::child(*line, "t"));
    EXPECT_EQ(AgentTime::parse(line->find("n")), AgentDate{std::chrono::seconds{3}});
    EXPECT_EQ(AgentTime::parse(line->find("o")), std::nullopt);
    EXPECT_EQ(AgentTime::parse(nullptr), std::nullopt);
}

TEST(ClaudeReaderNames, ModelNamesSurfacesAndLimitMessages) {
    EXPECT_EQ(ClaudeReader::modelName("claude-haiku-4-5-20251001"), "Haiku 4.5");
    EXPECT_EQ(ClaudeReader::modelName("claude-sonnet-4-5"), "Sonnet 4.5");
    EXPECT_EQ(ClaudeReader::modelName("claude-opus-5"), "Opus 5");
    EXPECT_EQ(ClaudeReader::modelName("claude-3-5-sonnet-20241022"), "3 5.sonnet");
    EXPECT_EQ(ClaudeReader::modelName("claude-"), "claude-");
    base::ManualClock clock;
    EditorWorkspaces none("/nonexistent", clock);
    using S = AgentSurface;
    EXPECT_EQ(ClaudeReader::surface(std::nullopt, std::nullopt, none), S::terminal);
    EXPECT_EQ(ClaudeReader::surface(std::string("cli"), std::nullopt, none), S::terminal);
    EXPECT_EQ(ClaudeReader::surface(std::string("claude-vscode"), std::string("/p"), none), S::vscode);
    EXPECT_EQ(ClaudeReader::surface(std::string("sdk-ts"), std::nullopt, none), S::desktop);
    EXPECT_EQ(ClaudeReader::surface(std::string("sdk-py"), std::nullopt, none), S::desktop);
    // `claude -p` from a terminal.
    EXPECT_EQ(ClaudeReader::surface(std::string("sdk-cli"), std::nullopt, none), S::terminal);
    EXPECT_EQ(ClaudeReader::surface(std::string("claude-desktop"), std::nullopt, none), S::desktop);
    EXPECT_EQ(ClaudeReader::limitReset("Claude AI usage limit reached|1700000000"), AgentDate{std::chrono::seconds{1'700'000'000}});
    EXPECT_EQ(ClaudeReader::limitReset("usage limit reached| 1700000000.5 |"), AgentDate{std::chrono::seconds{1'700'000'000}} + 500ms);
    EXPECT_EQ(ClaudeReader::limitReset("usage limit reached|later"), std::nullopt);
    EXPECT_EQ(ClaudeReader::limitReset("limit reached|1700000000"), std::nullopt);
    EXPECT_FALSE(ClaudeReader::worthParsing(R"({"type":"system","content":"type user"})"));
    EXPECT_TRUE(ClaudeReader::worthParsing(R"({"a":{"type":"x"},"type":"user"})"));
    EXPECT_TRUE(ClaudeReader::worthParsing(R"({"type":"ai-title"})"));
}

namespace {

// The filter as first written: every "type":" mark, one search each.
bool worthParsingByMarks(std::string_view line) {
    constexpr std::string_view prefix = "\"type\":\"";
    for (std::size_t at = line.find(prefix); at != std::string_view::npos; at = line.find(prefix, at + 1)) {
        const std::string_view rest = line.substr(at + prefix.size());
        if (rest.starts_with("assistant\"") || rest.starts_with("user\"") || rest.starts_with("ai-title\""))
            return true;
    }
    return false;
}

} // namespace

TEST(ClaudeReaderHelpers, TheOnePassFilterAgreesWithTheMarkByMarkSearchAtEveryOffset) {
    // Each mark at every offset of two 64-byte blocks, cut at every length, with decoys around.
    for (std::string_view mark : {R"("type":"user")", R"("type":"assistant")", R"("type":"ai-title")", R"("type":"tool_use")",
                                  R"("type":"use")", R"("typ":"user")", R"("type": "user")"})
        for (std::size_t pad = 0; pad < 136; ++pad) {
            const std::string line = std::string(pad, 'y') + "\"type\":\"x\"" + std::string(mark) + "}";
            for (std::size_t cut = 0; cut <= line.size(); ++cut) {
                const std::string_view piece(line.data(), cut);
                ASSERT_EQ(ClaudeReader::worthParsing(piece), worthParsingByMarks(piece)) << piece;
            }
        }
    // Random lines over the mark's own letters, so partial marks abound.
    std::uint32_t seed = 7;
    const std::string letters = "\"type:usrain-l y";
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        const std::size_t size = (seed = seed * 1664525u + 1013904223u) % 200;
        for (std::size_t i = 0; i < size; ++i) {
            seed = seed * 1664525u + 1013904223u;
            if (seed % 29 == 0)
                line += "\"type\":\"";
            else
                line += letters[(seed >> 8) % letters.size()];
        }
        ASSERT_EQ(ClaudeReader::worthParsing(line), worthParsingByMarks(line)) << line;
    }
}
