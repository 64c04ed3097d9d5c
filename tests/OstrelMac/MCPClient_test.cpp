// SPDX-License-Identifier: MIT
#include <OstrelMac/MCPClient.h>
#include <OstrelMac/MCPTools.h>

#include <OstrelCore/JSONSchema.h>
#include <OstrelCore/ToolRegistry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <mutex>
#include <unistd.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string standin = std::string(PELMORA_SOURCE_DIR) + "/tests/OstrelMac/mcp_standin.py";

// A clock that moves one second on each time it is read, and waits that end only when stopped.
class SteppingSleeper final : public Sleeper {
public:
    class Clock final : public base::Clock {
    public:
        base::WallTime now() const override { return base::WallTime{} + step(); }
        base::MonoTime monotonic() const override { return base::MonoTime{} + step(); }

    private:
        std::chrono::seconds step() const { return std::chrono::seconds(m_reads.fetch_add(1) + 1); }
        mutable std::atomic<std::int64_t> m_reads{0};
    };

    const base::Clock& clock() const override { return m_clock; }
    bool sleepUntil(base::MonoTime, std::stop_token stop) override
    {
        std::mutex mutex;
        std::condition_variable_any stopped;
        std::unique_lock lock(mutex);
        stopped.wait(lock, stop, [] { return false; });
        return false;
    }

private:
    Clock m_clock;
};

class MCPClientTest : public ::testing::Test {
protected:
    MCPClientTest() : sleeper(clock)
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / ("ostrel-mcp-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~MCPClientTest() override
    {
        for (auto& client : clients) {
            client->stop();
            EXPECT_TRUE(client->waitReaped(10s)) << "a child was left behind";
        }
        fs::remove_all(folder);
    }

    std::shared_ptr<MCPClient> client(const std::string& mode, std::map<std::string, std::string> environment = {},
                                      std::size_t lineLimit = 16 << 20)
    {
        MCPClient::Options options;
        options.sleeper = &sleeper;
        options.lineLimit = lineLimit;
        options.killGrace = 200ms;
        clients.push_back(std::make_shared<MCPClient>(URL::fileURL(standin), std::vector<std::string>{mode},
                                                      std::move(environment), URL::fileURL(folder.string()),
                                                      "Test Client", options));
        return clients.back();
    }

    // Moves virtual time on until the waiting call is over.
    template <typename T>
    T expire(std::future<T>& pending)
    {
        while (pending.wait_for(5ms) != std::future_status::ready)
            sleeper.advance(1s);
        return pending.get();
    }

    std::vector<JSONValue> logged() const
    {
        std::ifstream in(folder / "server.log");
        std::vector<JSONValue> lines;
        std::string line;
        while (std::getline(in, line))
            if (auto value = JSONValue::parse(line))
                lines.push_back(*value);
        return lines;
    }

    base::ManualClock clock;
    ManualSleeper sleeper;
    fs::path folder;
    std::vector<std::shared_ptr<MCPClient>> clients;
};

TEST_F(MCPClientTest, TheHandshakeAndTheFirstRequestsAreNumberedFromOne)
{
    auto mcp = client("plain");
    ASSERT_TRUE(mcp->start(15s).ok());
    EXPECT_EQ(mcp->serverName(), "standin");
    auto tools = mcp->tools();
    ASSERT_TRUE(tools.ok());
    const auto lines = logged();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0]["id"], JSONValue(1));
    EXPECT_EQ(lines[0]["method"], JSONValue("initialize"));
    EXPECT_EQ(lines[0]["params"], (JSONObject{{"protocolVersion", "2025-06-18"},
                                              {"capabilities", JSONObject{}},
                                              {"clientInfo", JSONObject{{"name", "Test Client"}, {"version", "1.2.0"}}}}));
    EXPECT_EQ(lines[1], (JSONObject{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
    EXPECT_EQ(lines[2]["id"], JSONValue(2));
    EXPECT_EQ(lines[2]["params"], JSONValue(JSONObject{}));
}

TEST_F(MCPClientTest, AServerWithoutANameIsNamedAfterItsProgram)
{
    auto mcp = client("nameless");
    ASSERT_TRUE(mcp->start(15s).ok());
    EXPECT_EQ(mcp->serverName(), "mcp_standin.py");
}

TEST_F(MCPClientTest, ToolListsTakeWhatIsUsableAndFillTheRest)
{
    auto mcp = client("plain");
    ASSERT_TRUE(mcp->start(15s).ok());
    auto tools = mcp->tools();
    ASSERT_TRUE(tools.ok());
    ASSERT_EQ(tools->size(), 11u); // the two without a string name are skipped
    EXPECT_EQ((*tools)[0], (MCPClient::ToolInfo{"echo", "Echoes",
                                                JSONObject{{"type", "object"},
                                                           {"properties", JSONObject{{"text", JSONObject{{"type", "string"}}}}}}}));
    EXPECT_EQ((*tools)[1], (MCPClient::ToolInfo{"Create-Page", "Create-Page", JSONObject{{"type", "object"}}}));
    EXPECT_EQ((*tools)[2].description, "create page");
    EXPECT_EQ((*tools)[2].schema, (JSONObject{{"type", "string"}}));
}

TEST_F(MCPClientTest, PagingStopsAtTheBoundOrAtACursorThatIsNoText)
{
    auto many = client("pages");
    ASSERT_TRUE(many->start(15s).ok());
    auto tools = many->tools();
    ASSERT_TRUE(tools.ok());
    EXPECT_EQ(tools->size(), 504u); // 72 pages of 7: the bound is tested between pages

    auto one = client("numeric-cursor");
    ASSERT_TRUE(one->start(15s).ok());
    EXPECT_EQ(one->tools()->size(), 1u);
}

TEST_F(MCPClientTest, AListThatNeverEndsFailsAtItsPageBoundOrItsTimeLimit)
{
    // Every page answers at once with a cursor and no tools.
    auto endless = client("empty-pages");
    ASSERT_TRUE(endless->start(15s).ok());
    auto paged = endless->tools();
    ASSERT_FALSE(paged.ok());
    EXPECT_EQ(paged.error(), OstrelError::limitExceeded("the tool list of standin went on past 100 pages"));
    std::size_t asked = 0;
    for (const auto& line : logged())
        asked += line["method"] == JSONValue("tools/list");
    EXPECT_EQ(asked, 100u);

    // Without a page bound, the time limit ends it: every reading of this clock moves it a
    // second on, and no single request ever runs out of time.
    SteppingSleeper stepping;
    MCPClient::Options unbounded;
    unbounded.sleeper = &stepping;
    unbounded.pageBound = std::numeric_limits<std::size_t>::max();
    unbounded.killGrace = 200ms;
    clients.push_back(std::make_shared<MCPClient>(URL::fileURL(standin), std::vector<std::string>{"empty-pages"},
                                                  std::map<std::string, std::string>{}, URL::fileURL(folder.string()),
                                                  "Test Client", unbounded));
    auto slow = clients.back();
    ASSERT_TRUE(slow->start(15s).ok());
    auto timed = slow->tools();
    ASSERT_FALSE(timed.ok());
    EXPECT_EQ(timed.error(), OstrelError::timeout("the tool list of standin took longer than 60 s"));
}

TEST_F(MCPClientTest, CallsGatherTheirTextsAndTellFailureApart)
{
    auto mcp = client("plain");
    ASSERT_TRUE(mcp->start(15s).ok());
    auto echo = mcp->call("echo", JSONObject{{"a", 1}}, 120s);
    ASSERT_TRUE(echo.ok());
    EXPECT_EQ(*echo, (MCPClient::Answer{"one {\"a\": 1}\ntwo", false})); // isError that is no boolean
    auto images = mcp->call("images", JSONObject{}, 120s);
    ASSERT_TRUE(images.ok());
    EXPECT_EQ(*images, (MCPClient::Answer{"", false}));
    auto broken = mcp->call("broken", JSONObject{}, 120s);
    ASSERT_TRUE(broken.ok());
    EXPECT_TRUE(broken->failed);
    auto both = mcp->call("both", JSONObject{}, 120s);
    ASSERT_FALSE(both.ok());
    EXPECT_EQ(both.error(), OstrelError::failed("the MCP server refused", false));
}

TEST_F(MCPClientTest, RequestsOfTheServerAreRefusedWithTheirOwnIds)
{
    auto mcp = client("asks");
    ASSERT_TRUE(mcp->start(15s).ok());
    // The refusals went out before the handshake ended; once a later request is answered, the
    // server has read (and logged) them.
    ASSERT_TRUE(mcp->tools().ok());
    std::vector<JSONValue> refusals;
    for (const auto& line : logged())
        if (line.find("error"))
            refusals.push_back(line);
    ASSERT_EQ(refusals.size(), 2u);
    const JSONValue error = JSONObject{{"code", -32601}, {"message", "not supported by Test Client"}};
    EXPECT_EQ(refusals[0], (JSONObject{{"jsonrpc", "2.0"}, {"id", "ask-1"}, {"error", error}}));
    EXPECT_EQ(refusals[1], (JSONObject{{"jsonrpc", "2.0"}, {"id", 99}, {"error", error}}));
}

TEST_F(MCPClientTest, AnswersWithStringIdsAreDroppedAndTheRequestEndsAtItsLimit)
{
    auto mcp = client("string-ids");
    auto started = std::async(std::launch::async, [&] { return mcp->start(15s); });
    auto result = expire(started);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), OstrelError::timeout("initialize got no answer"));
}

TEST_F(MCPClientTest, AServerThatNeverAnswersOrExitsEndsAtTheLimitAndIsReaped)
{
    for (const char* mode : {"silent", "exit"}) {
        auto mcp = client(mode);
        auto started = std::async(std::launch::async, [&] { return mcp->start(15s); });
        auto result = expire(started);
        ASSERT_FALSE(result.ok()) << mode;
        EXPECT_EQ(result.error().code(), OstrelError::Code::timeout) << mode;
        mcp->stop();
        EXPECT_TRUE(mcp->waitReaped(10s)) << mode;
        EXPECT_FALSE(mcp->pid()) << mode;
    }
}

TEST_F(MCPClientTest, AHugeLineIsDroppedAndTheNextOneRead)
{
    auto mcp = client("flood", {}, 1 << 20);
    ASSERT_TRUE(mcp->start(15s).ok());
    EXPECT_EQ(mcp->serverName(), "standin");
}

TEST_F(MCPClientTest, MessagesAreCutAtLineFeedsNotAtReads)
{
    auto mcp = client("split");
    ASSERT_TRUE(mcp->start(15s).ok());
    EXPECT_EQ(mcp->serverName(), "halves");
}

TEST_F(MCPClientTest, TheChildGetsOnlyTheBaseEnvironmentAndItsFolder)
{
    ::setenv("OSTREL_MCP_TEST_SECRET", "do-not-pass", 1);
    auto mcp = client("plain", {{"LANG", "fr_FR.UTF-8"}, {"NOTES_TOKEN", "abc"}});
    ASSERT_TRUE(mcp->start(15s).ok());
    auto answer = mcp->call("env", JSONObject{}, 120s);
    ASSERT_TRUE(answer.ok());
    const auto newline = answer->text.find('\n');
    auto environment = JSONValue::parse(answer->text.substr(0, newline));
    ASSERT_TRUE(environment.ok());
    EXPECT_EQ((*environment)["PATH"], JSONValue(fs::path(standin).parent_path().string()
                                                + ":/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"));
    EXPECT_EQ((*environment)["LANG"], JSONValue("fr_FR.UTF-8"));
    EXPECT_EQ((*environment)["NOTES_TOKEN"], JSONValue("abc"));
    EXPECT_TRUE((*environment)["HOME"].isString());
    EXPECT_FALSE(environment->find("OSTREL_MCP_TEST_SECRET"));
    EXPECT_EQ(fs::path(answer->text.substr(newline + 1)), fs::canonical(folder));
    ::unsetenv("OSTREL_MCP_TEST_SECRET");
}

TEST_F(MCPClientTest, ACallToAChildThatHasGoneEndsAtItsLimit)
{
    auto mcp = client("ignore-term");
    ASSERT_TRUE(mcp->start(15s).ok());
    ASSERT_TRUE(mcp->pid());
    auto first = mcp->call("anything", JSONObject{}, 120s);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->text.size(), 50000u);

    auto quit = std::async(std::launch::async, [&] { return mcp->call("quit", JSONObject{}, 120s); });
    // The child exits without answering; the call ends at its limit, and a write to the gone
    // child does not end this program.
    auto ended = expire(quit);
    EXPECT_EQ(ended.error(), OstrelError::timeout("tools/call got no answer"));
    auto late = std::async(std::launch::async, [&] { return mcp->call("echo", JSONObject{}, 120s); });
    EXPECT_EQ(expire(late).error().code(), OstrelError::Code::timeout);
    mcp->stop();
    EXPECT_TRUE(mcp->waitReaped(10s));
}

TEST_F(MCPClientTest, StopCancelsWhatWaitsAndKillsAChildThatIgnoresTheRequest)
{
    auto mcp = client("ignore-term");
    ASSERT_TRUE(mcp->start(15s).ok());
    const auto pid = *mcp->pid();
    // Make the child stop answering: it cannot read while stopped.
    ::kill(pid, SIGSTOP);
    auto waiting = std::async(std::launch::async, [&] { return mcp->call("echo", JSONObject{}, 120s); });
    while (waiting.wait_for(20ms) != std::future_status::ready) {
        mcp->stop();
        ::kill(pid, SIGCONT);
    }
    EXPECT_EQ(waiting.get().error().code(), OstrelError::Code::cancelled);
    EXPECT_TRUE(mcp->waitReaped(10s)); // SIGTERM is ignored: SIGKILL after the grace
}

TEST_F(MCPClientTest, AProgramThatCannotStartLeavesNothing)
{
    MCPClient::Options options;
    options.sleeper = &sleeper;
    MCPClient missing(URL::fileURL((folder / "no-such-server").string()), {}, {}, URL::fileURL(folder.string()),
                      "Test Client", options);
    auto started = missing.start(15s);
    ASSERT_FALSE(started.ok());
    EXPECT_FALSE(missing.pid());
}

TEST_F(MCPClientTest, ToolNamesAreCleanedAndKeptApart)
{
    EXPECT_EQ(MCPTools::localName("Create-Page"), "create_page");
    EXPECT_EQ(MCPTools::localName("2fa_check"), "t2fa_check");
    EXPECT_EQ(MCPTools::localName("---"), "t");
    EXPECT_EQ(MCPTools::localName("files.read"), "files_read");
    EXPECT_EQ(MCPTools::localName("__a__b__"), "a_b");

    auto mcp = client("plain");
    ASSERT_TRUE(mcp->start(15s).ok());
    auto listed = mcp->tools();
    ASSERT_TRUE(listed.ok());
    auto tools = MCPTools::make(mcp, "mcp", "notes", "Notes", *listed, "Careful.");
    std::vector<std::string> names;
    for (const auto& tool : tools)
        names.push_back(tool->spec().name.rawValue());
    EXPECT_EQ(names, (std::vector<std::string>{"mcp.notes.echo", "mcp.notes.create_page", "mcp.notes.create_page2",
                                               "mcp.notes.t", "mcp.notes.files_read", "mcp.notes.env",
                                               "mcp.notes.images", "mcp.notes.both", "mcp.notes.broken",
                                               "mcp.notes.quit"}));
    const ToolSpec& spec = tools[0]->spec();
    EXPECT_EQ(spec.title, "Notes: echo");
    EXPECT_EQ(spec.risk, Risk::sensitive);
    EXPECT_EQ(spec.effects, (Effects{Effect::read, Effect::write, Effect::network}));
    EXPECT_EQ(spec.timeout, 150s);
    EXPECT_FALSE(spec.idempotent);
    EXPECT_TRUE(ToolRegistry::check(spec).ok());
    // A schema that is no object schema accepts any object.
    EXPECT_TRUE(tools[2]->spec().input.accepts(JSONObject{{"anything", 1}}));
    EXPECT_TRUE(MCPTools::make(mcp, "mcp", "bad id", "Notes", *listed, "Careful.").empty());
}

TEST_F(MCPClientTest, ToolsPreviewCallAndCutTheirTexts)
{
    auto mcp = client("plain");
    ASSERT_TRUE(mcp->start(15s).ok());
    std::vector<MCPClient::ToolInfo> listed{{"echo", std::string(700, 'd'), JSONObject{{"type", "object"}}},
                                            {"broken", "b", JSONObject{{"type", "object"}}},
                                            {"long", "l", JSONObject{{"type", "object"}}}};
    auto tools = MCPTools::make(mcp, "mcp", "notes", "Notes", listed, "Careful.");
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0]->spec().summary, std::string(600, 'd'));

    ToolContext context;
    const JSONValue arguments = JSONObject{{"text", std::string(1000, 'a')}};
    auto preview = tools[0]->preview(arguments, context);
    ASSERT_TRUE(preview.ok());
    EXPECT_EQ(preview->summary, "Notes wants to run its tool \u201Cecho\u201D");
    ASSERT_EQ(preview->changes.size(), 1u);
    EXPECT_EQ(preview->changes[0].kind, Change::Kind::other);
    EXPECT_EQ(preview->changes[0].subject, "echo");
    EXPECT_EQ(preview->changes[0].detail, arguments.text().substr(0, 600));
    EXPECT_EQ(preview->warnings, std::vector<std::string>{"Careful."});

    auto echoed = tools[0]->run(JSONObject{{"x", 1}}, context);
    ASSERT_TRUE(echoed.ok());
    EXPECT_EQ(echoed->value, (JSONObject{{"text", "one {\"x\": 1}\ntwo"}}));
    EXPECT_EQ(echoed->summary, "Notes: echo");
    EXPECT_TRUE(echoed->untrusted);
    EXPECT_FALSE(echoed->undo);

    auto broken = tools[1]->run(JSONObject{}, context);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), OstrelError::failed("Notes: " + ("it broke " + std::string(600, 'y')).substr(0, 500), false));

    auto cut = tools[2]->run(JSONObject{}, context);
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(cut->value["text"].asString()->size(), 40000u);
}

} // namespace
} // namespace ostrel
