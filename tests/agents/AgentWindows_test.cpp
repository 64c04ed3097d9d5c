// SPDX-License-Identifier: MIT
#include "agents/AgentWindows.h"

#include "host/MemoryAccessibility.h"
#include "host/MemoryAppList.h"
#include "platform/PlatformHosts.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace pelmora;
using NodeId = MemoryAccessibility::NodeId;

namespace {

class AgentWindowsTest : public ::testing::Test {
protected:
    AgentWindowsTest() : hosts(PlatformHosts{&ax, nullptr, &apps}) { apps.self = 1; }

    // A running application with windows of the given titles.
    std::vector<NodeId> app(std::int32_t pid, const std::string& executable, const std::vector<std::string>& titles) {
        apps.apps.push_back(RunningApp{pid, std::filesystem::path(executable).filename().string(), executable, true, false});
        const NodeId application = ax.add(pid);
        ax.setApplication(pid, application);
        ax.node(application).writable = {"AXFrontmost"};
        std::vector<AXElement> elements;
        std::vector<NodeId> ids;
        for (const std::string& title : titles) {
            const NodeId w = ax.add(pid);
            ax.node(w).attributes.emplace("AXRole", AXValue("AXWindow"));
            if (!title.empty())
                ax.node(w).attributes.emplace("AXTitle", AXValue(std::string(title)));
            ax.node(w).writable = {"AXMain", "AXMinimized"};
            ax.node(w).actions["AXRaise"] = nullptr;
            elements.push_back(ax.element(w));
            ids.push_back(w);
        }
        ax.node(application).attributes.emplace("AXWindows", AXValue(AXValue::Array(elements.begin(), elements.end())));
        return ids;
    }
    bool raised(NodeId window) const {
        const std::string entry = "perform " + std::to_string(window) + " AXRaise";
        return std::find(ax.log.begin(), ax.log.end(), entry) != ax.log.end();
    }
    bool activated(std::int32_t pid) const {
        return std::find(ax.log.begin(), ax.log.end(), "activate " + std::to_string(pid)) != ax.log.end();
    }

    MemoryAccessibility ax;
    MemoryAppList apps;
    ScopedPlatformHosts hosts;
};

AgentChat chatOf(std::optional<std::int32_t> pid, std::optional<std::string> project,
                 std::optional<AgentSurface> surface = std::nullopt) {
    AgentChat chat("c");
    chat.pid = pid;
    chat.project = std::move(project);
    chat.surface = surface;
    return chat;
}

} // namespace

TEST_F(AgentWindowsTest, WalksFromTheAgentUpToItsTerminal) {
    // This test process stands for the agent; its parent for the terminal that runs it.
    const std::int32_t terminal = ::getppid();
    const auto windows = app(terminal, "/usr/bin/xterm", {"other — zsh", "~/Shop — claude", "shop again"});
    EXPECT_EQ(AgentWindows::hostApp(::getpid())->pid, terminal);
    AgentWindows::focus(chatOf(::getpid(), "SHOP"), AgentKind::claude);
    EXPECT_TRUE(raised(windows[1]));
    EXPECT_FALSE(raised(windows[2]));
    EXPECT_TRUE(activated(terminal));
}

TEST_F(AgentWindowsTest, DeadProcessesAndUnknownHostsDoNothing) {
    app(::getppid(), "/usr/bin/xterm", {"shop"});
    EXPECT_FALSE(AgentWindows::hostApp(0x3FFFFFF0));
    AgentWindows::focus(chatOf(0x3FFFFFF0, "shop", AgentSurface::terminal), AgentKind::claude);
    EXPECT_TRUE(ax.log.empty());
}

TEST_F(AgentWindowsTest, EditorsByIdentifierInListOrder) {
    const auto codium = app(300, "/usr/bin/codium", {"shop - VSCodium"});
    const auto code = app(200, "/usr/share/code/code", {"shop - Code"});
    AgentWindows::focus(chatOf(std::nullopt, "shop", AgentSurface::vscode), AgentKind::claude);
    EXPECT_TRUE(raised(code[0]));
    EXPECT_FALSE(raised(codium[0]));
}

TEST_F(AgentWindowsTest, WithoutProjectOrTrustTheAppIsOnlyActivated) {
    const auto cursor = app(400, "/opt/cursor/cursor", {"shop"});
    AgentWindows::focus(chatOf(std::nullopt, std::nullopt), AgentKind::cursor);
    EXPECT_FALSE(raised(cursor[0]));
    EXPECT_TRUE(activated(400));
    ax.log.clear();
    ax.isTrusted = false;
    AgentWindows::focus(chatOf(std::nullopt, "shop"), AgentKind::cursor);
    EXPECT_FALSE(raised(cursor[0]));
    EXPECT_TRUE(activated(400));
    ax.log.clear();
    AgentWindows::focus(chatOf(std::nullopt, "shop"), AgentKind::opencode); // no list for opencode
    EXPECT_TRUE(ax.log.empty());
}

TEST(AgentWindows, TitlesMatchWithoutRegardToCase) {
    EXPECT_TRUE(AgentWindows::titleNames("Проект — МАГАЗИН", "магазин"));
    EXPECT_TRUE(AgentWindows::titleNames("Straße", "STRASSE"));
    EXPECT_FALSE(AgentWindows::titleNames("anything", ""));
    EXPECT_EQ(AgentWindows::identifiers(chatOf(1, "x", AgentSurface::cursor), AgentKind::claude),
              std::vector<std::string>{"com.todesktop.230313mzl4w4u92"});
    EXPECT_EQ(AgentWindows::identifiers(chatOf(1, "x", AgentSurface::terminal), AgentKind::codex),
              std::vector<std::string>{"com.openai.codex"});
}
