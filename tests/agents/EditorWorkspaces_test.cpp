// SPDX-License-Identifier: MIT
#include "agents/EditorWorkspaces.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

class EditorWorkspacesTest : public ::testing::Test {
protected:
    // One workspace of an editor ("Code" or "Cursor") whose storage folder changed at the given second.
    void workspace(const std::string& editor, const std::string& id, const std::string& url, std::int64_t changed) {
        const auto folder = config / editor / "User/workspaceStorage" / id;
        TempFolder::write(folder / "workspace.json", "{\"folder\":\"" + url + "\"}");
        struct timespec times[2] = {{0, UTIME_OMIT}, {changed, 0}};
        ::utimensat(AT_FDCWD, folder.c_str(), times, 0);
    }

    TempFolder config;
    base::ManualClock clock;
    EditorWorkspaces workspaces{config.path().string(), clock};
};

} // namespace

TEST_F(EditorWorkspacesTest, TheEditorThatOpenedTheFolderLastWins) {
    EXPECT_EQ(workspaces.surface(std::string("/a/b"), AgentSurface::vscode), AgentSurface::vscode);
    clock.advance(61s);
    workspace("Code", "1", "file:///a/b", 1000);
    workspace("Cursor", "2", "file:///a/b", 2000);
    workspace("Cursor", "3", "file:///tie%20here", 500);
    workspace("Code", "4", "file:///tie%20here", 500);
    workspace("Cursor", "5", "vscode-remote://ssh/a/x", 9000);
    workspace("Code", "6", "file:///only/code", 10);
    EXPECT_EQ(workspaces.surface(std::string("/a/b"), AgentSurface::vscode), AgentSurface::cursor);
    EXPECT_EQ(workspaces.surface(std::string("/a/b/sub/dir"), AgentSurface::vscode), AgentSurface::cursor);
    EXPECT_EQ(workspaces.surface(std::string("/a/bc"), AgentSurface::vscode), AgentSurface::vscode);
    EXPECT_EQ(workspaces.surface(std::string("/a/bc"), AgentSurface::cursor), AgentSurface::cursor);
    EXPECT_EQ(workspaces.surface(std::string("/tie here"), AgentSurface::cursor), AgentSurface::vscode);
    EXPECT_EQ(workspaces.surface(std::string("/only/code"), AgentSurface::cursor), AgentSurface::vscode);
    EXPECT_EQ(workspaces.surface(std::string("/a/x"), AgentSurface::cursor), AgentSurface::cursor);
    EXPECT_EQ(workspaces.surface(std::string("/a/b"), AgentSurface::terminal), AgentSurface::terminal);
    EXPECT_EQ(workspaces.surface(std::nullopt, AgentSurface::vscode), AgentSurface::vscode);
    EXPECT_EQ(workspaces.current(AgentSurface::cursor), "/a/b");
    EXPECT_EQ(workspaces.current(AgentSurface::terminal), std::nullopt);
}

TEST_F(EditorWorkspacesTest, APipeInsteadOfAWorkspaceFileIsSkipped) {
    workspace("Cursor", "1", "file:///p", 1000);
    const auto pipe = config / "Cursor/User/workspaceStorage/2";
    std::filesystem::create_directories(pipe);
    ASSERT_EQ(::mkfifo((pipe / "workspace.json").c_str(), 0600), 0);
    EXPECT_EQ(workspaces.surface(std::string("/p"), AgentSurface::vscode), AgentSurface::cursor);
}

TEST_F(EditorWorkspacesTest, StorageIsReadAtMostOnceAMinute) {
    workspace("Code", "1", "file:///p", 1000);
    EXPECT_EQ(workspaces.surface(std::string("/p"), AgentSurface::cursor), AgentSurface::vscode);
    workspace("Cursor", "2", "file:///p", 2000);
    clock.advance(60s);
    EXPECT_EQ(workspaces.surface(std::string("/p"), AgentSurface::cursor), AgentSurface::vscode);
    clock.advance(1s);
    EXPECT_EQ(workspaces.surface(std::string("/p"), AgentSurface::vscode), AgentSurface::cursor);
}

TEST(EditorWorkspaces, FileURLs) {
    EXPECT_EQ(EditorWorkspaces::filePath("file:///home/me/My%20Project"), "/home/me/My Project");
    EXPECT_EQ(EditorWorkspaces::filePath("FILE://localhost/x"), "/x");
    EXPECT_EQ(EditorWorkspaces::filePath("https://example.invalid/x"), std::nullopt);
    EXPECT_EQ(EditorWorkspaces::filePath("no url"), std::nullopt);
}
