// SPDX-License-Identifier: MIT
#include <OstrelEngine/OstrelEngine.h>

#include <OstrelCore/Confirmation.h>
#include <OstrelCore/FunctionTool.h>
#include <OstrelMind/ChildServers.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string everything = MCP_SERVER_EVERYTHING;
const std::string filesystem = MCP_SERVER_FILESYSTEM;
const std::string standin = std::string(PELMORA_SOURCE_DIR) + "/tests/OstrelMac/mcp_standin.py";

class ApproveAll final : public ConfirmationBroker {
public:
    ConfirmationDecision confirm(const ConfirmationRequest& request, std::stop_token) override
    {
        asked.push_back(request);
        return ConfirmationDecision::approved;
    }
    std::vector<ConfirmationRequest> asked;
};

class EngineMCPTest : public ::testing::Test {
protected:
    EngineMCPTest()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / ("ostrel-engine-mcp-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "work");
        EngineConfiguration c(std::nullopt);
        c.llamaServer = std::nullopt;
        c.macAdapters = false;
        auto started = OstrelEngine::start(std::move(c), broker);
        EXPECT_TRUE(started.ok());
        engine = *started;
    }
    ~EngineMCPTest() override
    {
        engine->shutdown();
        EXPECT_TRUE(childrenGone()) << "a server was left behind";
        fs::remove_all(folder);
    }

    MCPServerConfiguration server(const std::string& id, const std::string& program, std::vector<std::string> arguments)
    {
        return MCPServerConfiguration(id, "Title " + id, URL::fileURL(program), std::move(arguments), {},
                                      URL::fileURL((folder / "work").string()));
    }

    // The servers this program started and has not reaped, waited for a while.
    static bool childrenGone(const std::set<std::int32_t>& before = {})
    {
        for (int turn = 0; turn < 500; ++turn) {
            auto now = ChildServers::pids();
            bool left = false;
            for (auto pid : now)
                left = left || !before.count(pid);
            if (!left)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    Result<ToolOutput> run(const std::string& tool, JSONValue arguments)
    {
        Origin origin = Origin::system();
        origin.taskID = "task-1";
        return engine->runtime()->execute(ToolCall{"call", ToolName(tool), std::move(arguments)}, origin);
    }

    void requireServers()
    {
        if (everything.empty() || filesystem.empty())
            GTEST_SKIP() << "the MCP servers from npm are not installed (scripts/setup installs them)";
    }

    fs::path folder;
    std::shared_ptr<ApproveAll> broker = std::make_shared<ApproveAll>();
    std::shared_ptr<OstrelEngine> engine;
};

TEST_F(EngineMCPTest, ARealServersToolsJoinUnderItsIdAndLeaveWithIt)
{
    requireServers();
    auto names = engine->connect(server("everything", everything, {}));
    ASSERT_TRUE(names.ok()) << names.error().description();
    ASSERT_FALSE(names->empty());
    EXPECT_EQ(engine->mcpServers(), std::vector<std::string>{"everything"});
    for (const auto& name : *names) {
        EXPECT_TRUE(name.rawValue().starts_with("mcp.everything.")) << name.rawValue();
        EXPECT_EQ(engine->registry()->tool(name)->spec().risk, Risk::sensitive);
    }
    ASSERT_TRUE(engine->registry()->contains(ToolName("mcp.everything.echo")));

    auto echoed = run("mcp.everything.echo", JSONObject{{"message", "hello there"}});
    ASSERT_TRUE(echoed.ok()) << echoed.error().description();
    EXPECT_EQ(echoed->value, (JSONObject{{"text", "Echo: hello there"}}));
    EXPECT_TRUE(echoed->untrusted);
    ASSERT_EQ(broker->asked.size(), 1u); // sensitive: asked every time
    EXPECT_EQ(broker->asked[0].items[0].preview.summary, "Title everything wants to run its tool \u201Cecho\u201D");

    engine->disconnect("everything");
    EXPECT_TRUE(engine->mcpServers().empty());
    for (const auto& name : *names)
        EXPECT_FALSE(engine->registry()->contains(name));
    EXPECT_TRUE(childrenGone());
    engine->disconnect("everything"); // unknown now: nothing happens
}

TEST_F(EngineMCPTest, ShutdownStopsEveryServer)
{
    requireServers();
    std::ofstream(folder / "work" / "note.txt") << "from the file server\n";
    ASSERT_TRUE(engine->connect(server("everything", everything, {})).ok());
    auto files = engine->connect(server("files", filesystem, {(folder / "work").string()}));
    ASSERT_TRUE(files.ok()) << files.error().description();
    auto read = run("mcp.files.read_text_file", JSONObject{{"path", (folder / "work" / "note.txt").string()}});
    ASSERT_TRUE(read.ok()) << read.error().description();
    EXPECT_EQ(read->value, (JSONObject{{"text", "from the file server\n"}}));
    EXPECT_EQ(engine->mcpServers(), (std::vector<std::string>{"everything", "files"}));
    const auto tools = engine->status().tools;

    engine->shutdown();
    EXPECT_TRUE(engine->mcpServers().empty());
    EXPECT_GT(tools, 3 + static_cast<std::int64_t>(files->size()));
    EXPECT_EQ(engine->status().tools, 3); // only the memory tools stay
    EXPECT_TRUE(childrenGone());
}

TEST_F(EngineMCPTest, AFailedConnectLeavesNoChildAndNoEntry)
{
    const auto before = ChildServers::pids();
    auto refused = engine->connect(server("broken", standin, {"list-error"}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), OstrelError::failed("no tools today", false));
    EXPECT_TRUE(engine->mcpServers().empty());
    EXPECT_TRUE(childrenGone(before));

    // A server that pages without end fails the connection instead of holding it.
    auto endless = engine->connect(server("endless", standin, {"empty-pages"}));
    ASSERT_FALSE(endless.ok());
    EXPECT_EQ(endless.error(), OstrelError::limitExceeded("the tool list of standin went on past 100 pages"));
    EXPECT_TRUE(engine->mcpServers().empty());
    EXPECT_TRUE(childrenGone(before));

    auto missing = engine->connect(server("missing", (folder / "nothing-here").string(), {}));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(engine->mcpServers().empty());

    // A name the registry already holds: the registration fails as a whole.
    ToolSpec spec{ToolName("mcp.dup.echo"), "Echo", "Taken.", JSONSchema::empty(), std::nullopt, {Effect::read},
                  Risk::none, 5s, true};
    ASSERT_TRUE(engine->registerTool(FunctionTool::make(spec, [](const JSONValue&, const ToolContext&) -> Result<ToolOutput> {
                           return ToolOutput{};
                       })).ok());
    auto duplicate = engine->connect(server("dup", standin, {"plain"}));
    ASSERT_FALSE(duplicate.ok());
    EXPECT_EQ(duplicate.error().code(), OstrelError::Code::invalidValue);
    EXPECT_TRUE(engine->mcpServers().empty());
    EXPECT_FALSE(engine->registry()->contains(ToolName("mcp.dup.env")));
    EXPECT_TRUE(childrenGone(before));
}

TEST_F(EngineMCPTest, ConnectingAnIdAgainReplacesTheEarlierServer)
{
    const auto before = ChildServers::pids();
    auto first = engine->connect(server("notes", standin, {"plain"}));
    ASSERT_TRUE(first.ok());
    auto second = engine->connect(server("notes", standin, {"numeric-cursor"}));
    ASSERT_TRUE(second.ok()) << second.error().description();
    EXPECT_EQ(*second, std::vector<ToolName>{ToolName("mcp.notes.only")});
    EXPECT_FALSE(engine->registry()->contains(ToolName("mcp.notes.echo")));
    EXPECT_EQ(ChildServers::pids().size(), before.size() + 1);
    engine->disconnect("notes");
    EXPECT_TRUE(childrenGone(before));
}

} // namespace
} // namespace ostrel
