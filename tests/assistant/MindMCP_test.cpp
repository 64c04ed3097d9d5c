// SPDX-License-Identifier: MIT
// The person's list of MCP servers read into the engine's configurations, and the host starting
// them with the engine: a real server over standard input and output (a Python stand-in of the
// engine's tests), one whose program ends at once, and entries that do not read.
#include "assistant/MindMCP.h"

#include "CurrentLanguage.h"
#include "ScriptBackend.h"
#include "assistant/MindCard.h"
#include "assistant/MindHost.h"
#include "assistant/MindPhrases.h"
#include "host/ManualRunLoop.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "platform/kit/GlassField.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

class MindMCPTest : public ::testing::Test {
protected:
    MindMCPTest() {
        std::string pattern = (fs::temp_directory_path() / "mindmcp-XXXXXX").string();
        root = fs::canonical(::mkdtemp(pattern.data()));
        paths = Paths::rootedAt(root / "pelmora", root / "home");
        fs::create_directories(paths.home / "Downloads");
        fs::create_directories(paths.applicationSupport);
    }
    ~MindMCPTest() override {
        host.reset();
        fs::remove_all(root);
    }
    void list(const std::string& json) { std::ofstream(MindMCP::file(paths.applicationSupport)) << json; }

    fs::path root;
    Paths paths;
    ManualRunLoop loop;
    MemoryDefaults defaults;
    std::unique_ptr<MindHost> host;
};

TEST_F(MindMCPTest, TheListReadsEveryServerThatIsWholeAndSaysWhyTheOthersAreLeftOut) {
    test::CurrentLanguage english(Language::en);
    auto find = [](const std::string& name) -> std::optional<fs::path> {
        if (name == "mcp-server-here")
            return fs::path("/usr/bin/python3");
        return std::nullopt;
    };
    struct Case {
        const char* name;
        std::string json;
        std::vector<std::string> ids;
        std::vector<std::string> problems;
    };
    const std::vector<Case> cases{
        {"no file", "", {}, {}},
        {"not JSON", "[{\"id\": ", {}, {MindPhrases::mcpNotAList(MindMCP::file(paths.applicationSupport).string())}},
        {"an object, not a list", "{\"id\":\"a\"}", {}, {MindPhrases::mcpNotAList(MindMCP::file(paths.applicationSupport).string())}},
        {"a whole server and one without a program",
         R"([{"id":"py","program":"/usr/bin/python3","arguments":["-V"],"environment":{"A":"1"},"folder":"~/Downloads","title":"Python"},
             {"id":"bare"}])",
         {"py"},
         {MindPhrases::mcpNotAServer(2)}},
        {"wrong types", R"([{"id":"a","program":"/usr/bin/python3","arguments":"-V"},{"id":"b","program":"/usr/bin/python3","environment":{"A":1}},7])",
         {},
         {MindPhrases::mcpNotAServer(1), MindPhrases::mcpNotAServer(2), MindPhrases::mcpNotAServer(3)}},
        {"a name on the PATH, a missing program, the same id twice",
         R"([{"id":"here","program":"mcp-server-here"},{"id":"gone","program":"mcp-server-gone"},{"id":"here","program":"/usr/bin/python3"}])",
         {"here"},
         {MindPhrases::mcpNoProgram("gone", "mcp-server-gone"), MindPhrases::mcpTwice("here")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(MindMCP::file(paths.applicationSupport));
        if (std::string(c.name) != "no file")
            list(c.json);
        const auto setup = MindMCP::read(MindMCP::file(paths.applicationSupport), paths.home, find);
        std::vector<std::string> ids;
        for (const auto& server : setup.servers)
            ids.push_back(server.id);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(setup.problems, c.problems);
    }
    list(R"([{"id":"py","program":"/usr/bin/python3","arguments":["-V"],"environment":{"A":"1"},"folder":"~/Downloads","title":"Python"},
             {"id":"plain","program":"/usr/bin/python3"}])");
    const auto setup = MindMCP::read(MindMCP::file(paths.applicationSupport), paths.home, find);
    ASSERT_EQ(setup.servers.size(), 2u);
    EXPECT_EQ(setup.servers[0], ostrel::MCPServerConfiguration("py", "Python", ostrel::URL::fileURL("/usr/bin/python3"), {"-V"},
                                                               {{"A", "1"}},
                                                               ostrel::URL::fileURL((paths.home / "Downloads").string())));
    EXPECT_EQ(setup.servers[1].title, "plain");
    EXPECT_EQ(setup.servers[1].folder, ostrel::URL::fileURL(paths.home.string()));
}

// The servers start with the engine: one that answers brings its tools, one whose program ends
// at once says why it is not connected and what it wrote last, and the settings card shows both
// and the list's place.
TEST_F(MindMCPTest, TheHostStartsTheListedServersAndTheCardShowsHowEachWent) {
    test::CurrentLanguage english(Language::en);
    list(std::string(R"([{"id":"standin","title":"Stand-in","program":"/usr/bin/python3","arguments":[")") + MCP_STANDIN +
         R"(","plain"]},{"id":"quits","program":"/usr/bin/python3","arguments":["-c",)"
         R"x("import sys; print('starting up', file=sys.stderr); sys.exit('no token was given')"]},{"id":"bare"}])x");
    auto hub = std::make_shared<MindHub>();
    hub->main = &loop;
    hub->home = ostrel::URL::fileURL(paths.home.string());
    MindHost::Hosts hosts{loop, defaults, paths, hub, nullptr, [] { return std::shared_ptr<ostrel::ModelBackend>(); },
                          [] { return true; }};
    host = std::make_unique<MindHost>(std::move(hosts));
    host->start();
    loop.runPending();
    ASSERT_EQ(host->phase().kind, MindHost::Phase::Kind::ready) << host->phase().text;
    using State = MindMCP::Server::State;
    auto settled = [&] {
        for (const auto& server : host->mcpServers())
            if (server.state == State::starting)
                return false;
        return true;
    };
    for (int i = 0; i < 3000 && !settled(); ++i) {
        loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto servers = host->mcpServers();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].id, "standin");
    EXPECT_EQ(servers[0].state, State::connected) << servers[0].problem;
    EXPECT_GT(servers[0].tools, 0u);
    EXPECT_TRUE(host->engine()->registry()->contains(ostrel::ToolName("mcp.standin.echo")));
    EXPECT_EQ(servers[1].state, State::failed);
    EXPECT_FALSE(servers[1].problem.empty());
    EXPECT_EQ(host->mcpProblems(), std::vector<std::string>{MindPhrases::mcpNotAServer(3)});

    SuiteSettings settings;
    MindCard card(loop, settings, *host);
    auto* standin = qobject_cast<QLabel*>(card.control(QStringLiteral("mcp:standin")));
    ASSERT_TRUE(standin);
    EXPECT_EQ(standin->text().toStdString(), "Stand-in · " + MindPhrases::mcpTools(static_cast<long long>(servers[0].tools)));
    auto* quits = qobject_cast<QLabel*>(card.control(QStringLiteral("mcp:quits")));
    ASSERT_TRUE(quits);
    // Why it did not start, in its own last words.
    EXPECT_EQ(servers[1].said, "no token was given");
    EXPECT_NE(quits->text().toStdString().find(MindPhrases::mcpFailedSaying(servers[1].problem, "no token was given")),
              std::string::npos)
        << quits->text().toStdString();
    EXPECT_TRUE(card.texts().contains(QString::fromStdString(MindPhrases::mcpNotAServer(3))));

    host->stop();
    EXPECT_TRUE(host->mcpServers().size() == 2u);
}

// A listed server's tools go to the model whenever the request may use them: it names the
// server or one of its tools, also when no other tool fits; a request that names nothing of it
// asks without them.
TEST_F(MindMCPTest, AServersToolsAreOfferedWhenTheRequestNamesItOrItsTools) {
    test::CurrentLanguage english(Language::en);
    list(std::string(R"([{"id":"everything","program":"/usr/bin/python3","arguments":[")") + MCP_STANDIN +
         R"(","plain"]}])");
    auto hub = std::make_shared<MindHub>();
    hub->main = &loop;
    hub->home = ostrel::URL::fileURL(paths.home.string());
    MindHost::Hosts hosts{loop, defaults, paths, hub, nullptr, [] { return std::shared_ptr<ostrel::ModelBackend>(); },
                          [] { return true; }};
    host = std::make_unique<MindHost>(std::move(hosts));
    host->start();
    loop.runPending();
    ASSERT_EQ(host->phase().kind, MindHost::Phase::Kind::ready) << host->phase().text;
    auto model = test::ScriptBackend::saying({"Done."});
    host->engine()->addBackend(model);
    host->refresh();
    auto until = [&](const std::function<bool()>& condition) {
        for (int i = 0; i < 3000 && !condition(); ++i) {
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return condition();
    };
    ASSERT_TRUE(until([&] {
        return !host->mcpServers().empty() && host->mcpServers()[0].state != MindMCP::Server::State::starting;
    }));
    ASSERT_EQ(host->mcpServers()[0].state, MindMCP::Server::State::connected) << host->mcpServers()[0].problem;

    struct Case {
        const char* request;
        bool offered;
    };
    const Case cases[] = {
        {"echo hello through the everything server", true},
        {"say it back through the everything server", true},
        {"echo these words", true},
        {"use the mcp tools to say hi", true},
        {"what is the capital of France", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const int before = model->calls();
        ASSERT_TRUE(host->ask(c.request));
        ASSERT_TRUE(until([&] { return !host->busy(); }));
        ASSERT_EQ(model->calls(), before + 1);
        const auto tools = model->seen().back().tools;
        const bool echo = std::any_of(tools.begin(), tools.end(), [](const ostrel::ToolDescription& tool) {
            return tool.name.find("echo") != std::string::npos;
        });
        EXPECT_EQ(echo, c.offered);
        if (!c.offered) {
            EXPECT_TRUE(tools.empty());
        }
    }
}

// The settings add a server to the list and start it, say why they add none, and take one out
// again; the list keeps the form the program reads and what else it held.
TEST_F(MindMCPTest, TheCardAddsShowsAndRemovesAServer) {
    test::CurrentLanguage english(Language::en);
    list(std::string(R"([{"id":"kept","program":"/usr/bin/python3","arguments":[")") + MCP_STANDIN +
         R"(","plain"],"environment":{"A":"1"}}])");
    auto hub = std::make_shared<MindHub>();
    hub->main = &loop;
    hub->home = ostrel::URL::fileURL(paths.home.string());
    MindHost::Hosts hosts{loop, defaults, paths, hub, nullptr, [] { return std::shared_ptr<ostrel::ModelBackend>(); },
                          [] { return true; }};
    host = std::make_unique<MindHost>(std::move(hosts));
    host->start();
    loop.runPending();
    ASSERT_EQ(host->phase().kind, MindHost::Phase::Kind::ready) << host->phase().text;
    SuiteSettings settings;
    MindCard card(loop, settings, *host);
    auto type = [&](const char* name, const std::string& text) {
        auto* field = dynamic_cast<GlassField*>(card.control(QString::fromLatin1(name)));
        ASSERT_TRUE(field) << name;
        field->editor()->clear();
        QTest::keyClicks(field->editor(), QString::fromStdString(text));
    };
    auto add = [&] {
        auto* button = qobject_cast<QAbstractButton*>(card.control(QStringLiteral("mcpAdd")));
        ASSERT_TRUE(button);
        button->click();
        loop.runPending();
    };
    auto problem = [&]() -> std::string {
        auto* shown = qobject_cast<QLabel*>(card.control(QStringLiteral("mcpProblem")));
        return shown ? shown->text().toStdString() : std::string();
    };
    auto listed = [&] { return base::readRegularFile(MindMCP::file(paths.applicationSupport)).value_or(""); };

    // Why none is added: no name, a program that is not there, a name already taken.
    struct Refusal {
        std::string name, command, why;
    };
    const std::vector<Refusal> refusals{
        {"", "/usr/bin/python3", std::string(MindPhrases::mcpNoName.text())},
        {"Everything", "no-such-mcp-program", MindPhrases::mcpNoSuchProgram("no-such-mcp-program")},
        {"Kept", "/usr/bin/python3", MindPhrases::mcpTaken("Kept")},
    };
    const std::string before = listed();
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.why);
        type("mcpName", r.name);
        type("mcpCommand", r.command);
        add();
        EXPECT_EQ(problem(), r.why);
        EXPECT_EQ(listed(), before);
    }

    type("mcpName", "Everything");
    type("mcpCommand", "/usr/bin/python3");
    type("mcpArguments", std::string(MCP_STANDIN) + " 'plain'");
    add();
    EXPECT_EQ(problem(), "");
    const auto setup = MindMCP::read(MindMCP::file(paths.applicationSupport), paths.home);
    ASSERT_EQ(setup.servers.size(), 2u) << listed();
    EXPECT_EQ(setup.servers[0].environment, (std::map<std::string, std::string>{{"A", "1"}}));
    EXPECT_EQ(setup.servers[1], ostrel::MCPServerConfiguration("everything", "Everything",
                                                               ostrel::URL::fileURL("/usr/bin/python3"),
                                                               {MCP_STANDIN, "plain"}, {},
                                                               ostrel::URL::fileURL(paths.home.string())));
    for (int i = 0; i < 3000 && host->mcpServers().back().state == MindMCP::Server::State::starting; ++i) {
        loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(host->mcpServers().back().id, "everything");
    EXPECT_EQ(host->mcpServers().back().state, MindMCP::Server::State::connected) << host->mcpServers().back().problem;
    EXPECT_TRUE(host->engine()->registry()->contains(ostrel::ToolName("mcp.everything.echo")));
    auto* shown = qobject_cast<QLabel*>(card.control(QStringLiteral("mcp:everything")));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text().toStdString().rfind("Everything · Tools: ", 0), 0u) << shown->text().toStdString();
    EXPECT_TRUE(qobject_cast<QLineEdit*>(dynamic_cast<GlassField*>(card.control("mcpName"))->editor())->text().isEmpty());

    auto* remove = qobject_cast<QAbstractButton*>(card.control(QStringLiteral("mcpRemove:everything")));
    ASSERT_TRUE(remove);
    remove->click();
    loop.runPending();
    EXPECT_FALSE(card.control(QStringLiteral("mcp:everything")));
    const auto after = MindMCP::read(MindMCP::file(paths.applicationSupport), paths.home);
    ASSERT_EQ(after.servers.size(), 1u);
    EXPECT_EQ(after.servers[0].id, "kept");
    host->stop();
    EXPECT_FALSE(host->engine());
}

TEST(MindMCPArguments, AreWordsWithQuotesKeptWhole) {
    EXPECT_EQ(MindMCP::splitArguments("  -y  @scope/server  \"/a b/c\" 'x y'z \"\" "),
              (std::vector<std::string>{"-y", "@scope/server", "/a b/c", "x yz", ""}));
    EXPECT_TRUE(MindMCP::splitArguments("   ").empty());
    EXPECT_EQ(MindMCP::idFor("My Notes 2"), "my_notes_2");
    EXPECT_EQ(MindMCP::idFor("Заметки"), "server");
}

} // namespace
} // namespace pelmora
