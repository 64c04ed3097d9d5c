// SPDX-License-Identifier: MIT
#include <OstrelEngine/OstrelEngine.h>

#include "TestFolder.h"

#include <OstrelCore/Confirmation.h>
#include <OstrelCore/FunctionTool.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class EngineApproveAll final : public ConfirmationBroker {
public:
    ConfirmationDecision confirm(const ConfirmationRequest&, std::stop_token) override
    {
        return ConfirmationDecision::approved;
    }
};

class EngineTest : public ::testing::Test {
protected:
    EngineConfiguration configuration(std::optional<fs::path> storage)
    {
        EngineConfiguration c(storage ? std::optional<URL>(URL::fileURL(storage->string())) : std::nullopt);
        fs::create_directories(folder.path() / "home");
        c.home = URL::fileURL((folder.path() / "home").string());
        c.llamaServer = std::nullopt;
        return c;
    }

    std::shared_ptr<OstrelEngine> start(EngineConfiguration c)
    {
        auto engine = OstrelEngine::start(std::move(c), std::make_shared<EngineApproveAll>());
        EXPECT_TRUE(engine.ok()) << (engine.ok() ? "" : engine.error().description());
        return engine.ok() ? *engine : nullptr;
    }

    static Result<ToolOutput> run(OstrelEngine& engine, const char* tool, JSONValue arguments, Origin origin)
    {
        return engine.runtime()->execute(ToolCall{"call", ToolName(tool), std::move(arguments)}, origin);
    }

    static Origin person(bool tainted = false)
    {
        Origin origin = Origin::person();
        origin.taskID = "task-1";
        origin.tainted = tainted;
        return origin;
    }

    TestFolder folder;
};

std::vector<std::string> rawNames(const std::vector<ToolName>& names)
{
    std::vector<std::string> out;
    for (const auto& name : names)
        out.push_back(name.rawValue());
    return out;
}

TEST_F(EngineTest, StorageIsMadeWithItsParentsPrivateAndHoldsOnlyTheServicesFiles)
{
    const fs::path storage = folder.path() / "a" / "b" / "Ostrel";
    {
        auto engine = start(configuration(storage));
        ASSERT_TRUE(engine);
        ASSERT_TRUE(run(*engine, "memory.remember", JSONObject{{"text", "likes green tea"}}, person()).ok());
        engine->router()->record("m", "chat", true, 1.0, 1.0, false, std::chrono::system_clock::now());
        ASSERT_TRUE(engine->flows()->list().empty());
        engine->shutdown();
    }
    for (const fs::path& made : {folder.path() / "a", folder.path() / "a" / "b", storage})
        EXPECT_EQ(TestFolder::mode(made), 0700u) << made;
    const auto names = TestFolder::names(storage);
    for (const auto& name : names)
        EXPECT_TRUE(name == "journal" || name == "undo.json" || name == "checkpoints" || name.starts_with("memory.sqlite")
                    || name == "router.json" || name == "flows.json")
            << name;
    EXPECT_TRUE(fs::is_directory(storage / "journal"));
    EXPECT_TRUE(fs::is_directory(storage / "checkpoints"));
    EXPECT_TRUE(fs::exists(storage / "memory.sqlite"));
    EXPECT_TRUE(fs::exists(storage / "undo.json"));
    EXPECT_FALSE(fs::exists(storage / "sessions"));
    EXPECT_FALSE(fs::exists(storage / "models"));
    for (const auto& entry : fs::recursive_directory_iterator(storage)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(TestFolder::mode(entry.path()) & 077u, 0u) << entry.path();
        }
    }
}

TEST_F(EngineTest, AnExistingStorageFolderKeepsItsPermissionsAndSessionsAreKeptOnlyWhenAsked)
{
    const fs::path storage = folder.path() / "Ostrel";
    fs::create_directories(storage);
    fs::permissions(storage, fs::perms(0750));
    auto c = configuration(storage);
    c.keepSessions = true;
    auto engine = start(std::move(c));
    ASSERT_TRUE(engine);
    engine->sessions()->append("s1", "user", "hello");
    EXPECT_EQ(TestFolder::mode(storage), 0750u);
    EXPECT_TRUE(fs::is_directory(storage / "sessions"));
    engine->shutdown();
}

TEST_F(EngineTest, WithoutStorageNothingIsWritten)
{
    auto c = configuration(std::nullopt);
    const fs::path cwd = fs::current_path();
    fs::current_path(folder.path() / "home");
    auto engine = start(std::move(c));
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->checkpoints(), nullptr);
    ASSERT_TRUE(run(*engine, "memory.remember", JSONObject{{"text", "likes green tea"}}, person()).ok());
    EXPECT_EQ(engine->status().pendingGraphs, 0);
    EXPECT_EQ(engine->status().memories, 1);
    EXPECT_TRUE(engine->pendingGraphs().empty());
    engine->shutdown();
    engine.reset();
    fs::current_path(cwd);
    EXPECT_TRUE(TestFolder::names(folder.path() / "home").empty());
}

TEST_F(EngineTest, AStorageFolderThatCannotBeMadeFailsTheStart)
{
    TestFolder::write(folder.path() / "plain", "a file, not a folder");
    auto engine = OstrelEngine::start(configuration(folder.path() / "plain" / "Ostrel"), std::make_shared<EngineApproveAll>());
    ASSERT_FALSE(engine.ok());
    EXPECT_EQ(engine.error().code(), OstrelError::Code::storage);
    EXPECT_FALSE(fs::exists(folder.path() / "plain" / "Ostrel"));
}

TEST_F(EngineTest, AMemoryStoreThatCannotOpenFailsTheStartAndLosesNothing)
{
    const fs::path storage = folder.path() / "Ostrel";
    fs::create_directories(storage / "memory.sqlite");
    TestFolder::write(storage / "memory.sqlite" / "keep.txt", "mine");
    auto engine = OstrelEngine::start(configuration(storage), std::make_shared<EngineApproveAll>());
    ASSERT_FALSE(engine.ok());
    EXPECT_EQ(engine.error().code(), OstrelError::Code::storage);
    EXPECT_EQ(TestFolder::read(storage / "memory.sqlite" / "keep.txt"), "mine");
}

TEST(MCPServerConfiguration, EqualityKeepsArgumentOrderButNotEnvironmentOrder)
{
    auto make = [](std::vector<std::string> arguments, std::vector<std::pair<std::string, std::string>> environment) {
        std::map<std::string, std::string> map;
        for (auto& [key, value] : environment)
            map.emplace(key, value);
        return MCPServerConfiguration("notes", "Notes", URL::fileURL("/usr/bin/notes-server"), std::move(arguments),
                                      std::move(map), URL::fileURL("/tmp"));
    };
    const auto a = make({"--a", "--b"}, {{"X", "1"}, {"Y", "2"}});
    const auto b = make({"--a", "--b"}, {{"Y", "2"}, {"X", "1"}});
    const auto c = make({"--b", "--a"}, {{"X", "1"}, {"Y", "2"}});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(a, c);
    EXPECT_NE(a.hash(), c.hash());
}

TEST_F(EngineTest, TheBuiltInToolsAndSourcesFollowTheMacAdaptersSwitch)
{
    auto engine = start(configuration(std::nullopt));
    ASSERT_TRUE(engine);
    const auto names = rawNames(engine->registry()->names());
    EXPECT_EQ(names.size(), 21u);
    for (const char* name : {"files.list", "files.collect", "mac.resources", "mac.processes", "mac.apps", "mac.disks",
                             "mac.health", "memory.remember", "memory.recall", "memory.forget"})
        EXPECT_TRUE(engine->registry()->contains(ToolName(name))) << name;
    // The device source delivers right after it is added, from its own thread.
    for (int turn = 0; turn < 500 && !engine->context()->node("device"); ++turn)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(engine->context()->node("device"));
    EXPECT_EQ(engine->context()->node("device")->source, "mac.device");
    engine->shutdown();

    auto c = configuration(std::nullopt);
    c.macAdapters = false;
    auto bare = start(std::move(c));
    ASSERT_TRUE(bare);
    EXPECT_EQ(rawNames(bare->registry()->names()),
              (std::vector<std::string>{"memory.forget", "memory.recall", "memory.remember"}));
    EXPECT_EQ(bare->context()->count(), 0u);
    bare->shutdown();
}

TEST_F(EngineTest, TheStorageFolderStaysOutOfReachEvenWhenItsParentIsGranted)
{
    const fs::path storage = folder.path() / "home" / "Ostrel";
    auto engine = start(configuration(storage));
    ASSERT_TRUE(engine);
    engine->grant(URL::fileURL((folder.path() / "home").string()), true);
    auto listed = run(*engine, "files.read_text", JSONObject{{"path", (storage / "undo.json").string()}}, person());
    ASSERT_FALSE(listed.ok());
    EXPECT_TRUE(listed.error().isSecurity()) << listed.error().description();
    TestFolder::write(folder.path() / "home" / "note.txt", "hello");
    EXPECT_TRUE(run(*engine, "files.read_text", JSONObject{{"path", (folder.path() / "home" / "note.txt").string()}},
                    person())
                    .ok());
    engine->shutdown();
}

TEST_F(EngineTest, StatusReportsTheEngine)
{
    auto engine = start(configuration(folder.path() / "Ostrel"));
    ASSERT_TRUE(engine);
    auto status = engine->status();
    EXPECT_EQ(status.version, "1.2.0");
    EXPECT_EQ(status.tools, 21);
    EXPECT_EQ(status.memories, 0);
    EXPECT_EQ(status.pendingGraphs, 0);
    EXPECT_FALSE(status.memoryRecovered);
    EXPECT_TRUE(status.models.empty());
    EXPECT_TRUE(status.loadedModels.empty());
    EXPECT_EQ(status, engine->status());
    EXPECT_EQ(status.hash(), engine->status().hash());
    engine->shutdown();
}

TEST_F(EngineTest, ConnectingAServerNamesItsModelsAfterTheConnection)
{
    auto engine = start(configuration(std::nullopt));
    ASSERT_TRUE(engine);
    engine->connect("http://127.0.0.1:9/v1", "lab", [] { return std::nullopt; }, {"a", "b"}, true,
                    std::make_shared<URLSessionTransport>());
    const auto models = engine->status().models;
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].id, "lab:a");
    EXPECT_EQ(models[1].id, "lab:b");
    EXPECT_EQ(models[0].backend, "lab");
    EXPECT_EQ(models[0].model, "a");
    EXPECT_EQ(models[0].locality, ModelProfile::Locality::local);

    engine->connect(ProviderID::openai, [] { return std::string("key"); }, std::nullopt,
                    std::make_shared<URLSessionTransport>());
    std::size_t openai = 0;
    for (const auto& model : engine->status().models)
        openai += model.backend == "openai";
    EXPECT_EQ(openai, Catalog::models(ProviderID::openai).size());
    // A provider without a default address needs one from the person: nothing is added.
    const auto before = engine->status().models.size();
    engine->connect(ProviderID::custom, [] { return std::nullopt; }, std::nullopt,
                    std::make_shared<URLSessionTransport>());
    EXPECT_EQ(engine->status().models.size(), before);
    engine->shutdown();
}

TEST_F(EngineTest, LocalModelsNeedALocalRuntime)
{
    auto engine = start(configuration(std::nullopt));
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->localRuntime(), nullptr);
    EXPECT_FALSE(engine->setLocalModels({}));
    engine->shutdown();

    const fs::path server = folder.path() / "bin" / "llama-server";
    fs::create_directories(server.parent_path());
    TestFolder::write(server, "#!/bin/sh\nexit 0\n");
    fs::permissions(server, fs::perms(0755));
    auto c = configuration(folder.path() / "Ostrel");
    c.llamaServer = URL::fileURL(server.string());
    auto local = start(std::move(c));
    ASSERT_TRUE(local);
    ASSERT_NE(local->localRuntime(), nullptr);
    EXPECT_EQ(local->localRuntime()->configuration().folder.path(), (folder.path() / "Ostrel" / "models").string());
    EXPECT_TRUE(local->status().models.empty());
    const fs::path file = folder.path() / "tiny.gguf";
    TestFolder::write(file, "GGUF");
    EXPECT_TRUE(local->setLocalModels({LocalModel("tiny", "Tiny", URL::fileURL(file.string()), 4096, 1, 0.3, 20, false)}));
    ASSERT_EQ(local->status().models.size(), 1u);
    EXPECT_EQ(local->status().models[0].id, "local:tiny");
    EXPECT_TRUE(local->setLocalModels({}));
    EXPECT_TRUE(local->status().models.empty());
    local->shutdown();
}

TEST_F(EngineTest, UndoLastTakesBackTheNewestTaskAndNothingIsNoError)
{
    auto engine = start(configuration(folder.path() / "Ostrel"));
    ASSERT_TRUE(engine);
    auto nothing = engine->undoLast();
    ASSERT_TRUE(nothing.ok());
    EXPECT_TRUE(nothing->empty());

    ASSERT_TRUE(run(*engine, "memory.remember", JSONObject{{"text", "likes green tea"}}, person()).ok());
    EXPECT_EQ(engine->status().memories, 1);
    auto undone = engine->undoLast();
    ASSERT_TRUE(undone.ok()) << undone.error().description();
    EXPECT_EQ(*undone, std::vector<std::string>{"Forgot it again"});
    EXPECT_EQ(engine->status().memories, 0);
    engine->shutdown();
}

TEST_F(EngineTest, ApplicationToolsAndSourcesJoinTheEngine)
{
    auto engine = start(configuration(std::nullopt));
    ASSERT_TRUE(engine);
    ToolSpec spec{ToolName("app.ping"), "Ping", "Answers pong.", JSONSchema::empty(), std::nullopt, {Effect::read},
                  Risk::none, 5s, true};
    auto tool = FunctionTool::make(spec, [](const JSONValue&, const ToolContext&) -> Result<ToolOutput> {
        return ToolOutput{JSONObject{{"pong", true}}, std::string("pong"), std::nullopt, false};
    });
    ASSERT_TRUE(engine->registerTool(tool).ok());
    EXPECT_FALSE(engine->registerTool(tool).ok()); // the name is taken
    EXPECT_EQ(engine->status().tools, 22);
    auto output = run(*engine, "app.ping", JSONObject{}, person());
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(output->summary, "pong");
    engine->shutdown();
}

} // namespace
} // namespace ostrel
