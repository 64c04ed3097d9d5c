// SPDX-License-Identifier: MIT
#include "assistant/MindHost.h"

#include "host/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <fstream>
#include <thread>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using PhaseKind = MindHost::Phase::Kind;
using Mode = ostrel::RouterPolicy::Mode;

class MindHostTest : public ::testing::Test {
protected:
    MindHostTest() {
        std::string pattern = (fs::temp_directory_path() / "mindhost-XXXXXX").string();
        root = fs::canonical(::mkdtemp(pattern.data()));
        paths = Paths::rootedAt(root / "pelmora", root / "home");
        fs::create_directories(paths.home / "Downloads");
        fs::create_directories(paths.home / "Desktop");
    }
    ~MindHostTest() override { fs::remove_all(root); }

    std::unique_ptr<MindHost> make(std::function<bool()> mayStart = [] { return true; }) {
        return std::make_unique<MindHost>(MindHost::Hosts{loop, defaults, paths, nullptr, nullptr,
                                                          [] { return std::shared_ptr<ostrel::ModelBackend>(); },
                                                          std::move(mayStart)});
    }

    fs::path root;
    Paths paths;
    ManualRunLoop loop;
    MemoryDefaults defaults;
};

TEST_F(MindHostTest, SettingsAndTheirDefaults) {
    {
        auto host = make();
        EXPECT_EQ(host->phase().kind, PhaseKind::off);
        EXPECT_EQ(host->mode(), Mode::localFirst);
        EXPECT_FALSE(host->personalToCloud());
        EXPECT_EQ(host->folders(), (std::vector<fs::path>{paths.home / "Downloads", paths.home / "Desktop"}));
        EXPECT_FALSE(defaults.contains("mind.folders")) << "the defaults are not written";
        EXPECT_EQ(host->storage(), paths.applicationSupport / "Ostrel");
        EXPECT_EQ(host->modelsFolder(), paths.applicationSupport / "Models");

        host->setMode(Mode::localFirst);
        EXPECT_EQ(defaults.text("mind.mode"), "localFirst") << "written even when it does not change";
        host->setMode(Mode::bestQuality);
        host->setPersonalToCloud(true);
        host->addFolder(paths.home / "Projects");
        host->addFolder(paths.home / "Projects");
        host->removeFolder(paths.home / "Desktop");
    }
    EXPECT_EQ(defaults.text("mind.mode"), "bestQuality");
    EXPECT_EQ(defaults.boolean("mind.personalToCloud"), true);
    EXPECT_EQ(defaults.texts("mind.folders"),
              (std::vector<std::string>{(paths.home / "Downloads").string(), (paths.home / "Projects").string()}));
    auto again = make();
    EXPECT_EQ(again->mode(), Mode::bestQuality);
    EXPECT_TRUE(again->personalToCloud());
    EXPECT_EQ(again->folders().size(), 2u);

    // Mistyped or unknown values fall back; an empty list stays empty.
    defaults.set("mind.mode", std::string("fastest"));
    defaults.set("mind.personalToCloud", std::string("yes"));
    defaults.set("mind.folders", std::vector<std::string>{});
    auto odd = make();
    EXPECT_EQ(odd->mode(), Mode::localFirst);
    EXPECT_FALSE(odd->personalToCloud());
    EXPECT_TRUE(odd->folders().empty());
    defaults.set("mind.folders", std::int64_t{3});
    EXPECT_EQ(make()->folders().size(), 2u);
}

TEST_F(MindHostTest, ConfigurationNamesTheStandardFolders) {
    fs::create_directories(paths.home / ".config");
    std::ofstream(paths.home / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                                "XDG_DOWNLOAD_DIR=\"$HOME/Завантаження\"\n"
                                                                "XDG_PICTURES_DIR=\"/srv/pictures\"\n";
    auto host = make();
    host->setMode(Mode::balanced);
    const auto configuration = host->mindConfiguration();
    EXPECT_EQ(configuration.persona, "PELMORA, the assistant built into this computer's tray app");
    EXPECT_EQ(configuration.router, (ostrel::RouterPolicy{Mode::balanced, false, 0.25}));
    ASSERT_EQ(configuration.instructions.size(), 3u);
    EXPECT_EQ(configuration.instructions[2],
              "The person's folders: Downloads is " + (paths.home / "Завантаження").string() + ", Desktop is " +
                  (paths.home / "Desktop").string() + ", Documents is " + (paths.home / "Documents").string() +
                  ", Pictures is /srv/pictures. Use these exact paths; never make up others.");
    EXPECT_EQ(configuration.maxToolRounds, 8);
}

TEST_F(MindHostTest, StartsOneEngineWithTheApplicationsToolsAndStops) {
    auto host = make();
    int changes = 0;
    host->observe([&] { ++changes; });
    host->start();
    host->start();
    EXPECT_EQ(host->phase().kind, PhaseKind::starting);
    loop.runPending();
    ASSERT_EQ(host->phase().kind, PhaseKind::ready) << host->phase().text;
    ASSERT_TRUE(host->engine());
    for (const char* name : {"automations.create", "pelmora.feature", "images.convert", "photos.find", "files.list",
                             "mac.health", "memory.remember"})
        EXPECT_TRUE(host->toolNames().contains(name)) << name;
    const auto roots = host->engine()->access()->grantedRoots();
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].url.path(), (paths.home / "Downloads").string());
    EXPECT_TRUE(roots[0].writable);
    EXPECT_TRUE(fs::is_directory(host->storage()));
    EXPECT_GT(changes, 1);
    // A second start while running does nothing.
    const auto engine = host->engine();
    host->start();
    loop.runPending();
    EXPECT_EQ(host->engine(), engine);

    host->addFolder(paths.home / "Projects");
    EXPECT_EQ(host->engine()->access()->grantedRoots().size(), 3u);
    host->removeFolder(paths.home / "Projects");
    EXPECT_EQ(host->engine()->access()->grantedRoots().size(), 2u);

    host->stop();
    EXPECT_EQ(host->phase().kind, PhaseKind::off);
    EXPECT_FALSE(host->engine());
}

TEST_F(MindHostTest, AStopDuringStartKeepsNoEngineAndPicturesNeverStart) {
    auto host = make();
    host->start();
    host->stop();
    loop.runPending();
    EXPECT_EQ(host->phase().kind, PhaseKind::off);
    EXPECT_FALSE(host->engine());

    defaults.set("mind.folders", std::vector<std::string>{});
    auto empty = make();
    empty->start();
    loop.runPending();
    ASSERT_EQ(empty->phase().kind, PhaseKind::ready);
    EXPECT_TRUE(empty->engine()->access()->grantedRoots().empty()) << "an empty list grants nothing";
    empty->stop();

    auto pictures = make([] { return false; });
    pictures->start();
    loop.runPending();
    EXPECT_EQ(pictures->phase().kind, PhaseKind::off);
    ostrel::ModelProfile profile;
    profile.id = "local:x";
    pictures->preview({profile});
    EXPECT_EQ(pictures->phase().kind, PhaseKind::ready);
    EXPECT_EQ(pictures->models().size(), 1u);
    EXPECT_FALSE(pictures->engine());
}

TEST_F(MindHostTest, ABurstOfAISettingsEditsReloadsTheCloudModelOnce) {
    int asked = 0;
    auto host = std::make_unique<MindHost>(MindHost::Hosts{loop, defaults, paths, nullptr, nullptr, [&] {
                                                               ++asked;
                                                               return std::shared_ptr<ostrel::ModelBackend>();
                                                           }});
    host->aiChanged();
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(asked, 0) << "without an engine nothing is reloaded";
    host->start();
    loop.runPending();
    ASSERT_EQ(host->phase().kind, PhaseKind::ready);
    const int atStart = asked;
    for (int i = 0; i < 5; ++i) {
        host->aiChanged();
        loop.advance(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(asked, atStart);
    loop.advance(std::chrono::milliseconds(299));
    EXPECT_EQ(asked, atStart);
    loop.advance(std::chrono::milliseconds(2));
    EXPECT_EQ(asked, atStart + 1);
    loop.advance(std::chrono::seconds(5));
    EXPECT_EQ(asked, atStart + 1);
    host->stop();
}

TEST_F(MindHostTest, InstalledModelsAndANewServerReachTheEngine) {
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    const std::optional<std::string> savedCache = cacheHome ? std::optional<std::string>(cacheHome) : std::nullopt;
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    ::setenv("PATH", bin.c_str(), 1);
    // Nor a copy built into the cache folder.
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    auto host = make();
    host->start();
    loop.runPending();
    ASSERT_EQ(host->phase().kind, PhaseKind::ready);
    EXPECT_EQ(host->engine()->localRuntime(), nullptr);

    fs::create_directories(host->modelsFolder());
    std::ofstream(host->modelsFolder() / "tiny-0.5b.gguf") << "GGUF";
    const auto first = host->engine();
    host->syncLocalModels();
    EXPECT_EQ(host->engine(), first) << "without a server nothing changes";

    // A llama-server appears on the PATH: the engine is built again with its local runtime.
    std::ofstream(bin / "llama-server") << "#!/bin/sh\nexit 0\n";
    fs::permissions(bin / "llama-server", fs::perms(0755));
    host->syncLocalModels();
    loop.runPending();
    ::setenv("PATH", savedPath.c_str(), 1);
    if (savedCache)
        ::setenv("XDG_CACHE_HOME", savedCache->c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
    ASSERT_EQ(host->phase().kind, PhaseKind::ready) << host->phase().text;
    ASSERT_NE(host->engine(), first);
    ASSERT_NE(host->engine()->localRuntime(), nullptr);
    std::set<std::string> local;
    for (const auto& model : host->models())
        if (model.backend == "local")
            local.insert(model.id);
    EXPECT_EQ(local, std::set<std::string>{"local:tiny-0.5b"});

    // A second file: a reload, not a restart.
    std::ofstream(host->modelsFolder() / "other-1b.gguf") << "GGUF";
    const auto second = host->engine();
    host->syncLocalModels();
    EXPECT_EQ(host->engine(), second);
    local.clear();
    for (const auto& model : host->models())
        if (model.backend == "local")
            local.insert(model.id);
    EXPECT_EQ(local, (std::set<std::string>{"local:other-1b", "local:tiny-0.5b"}));
    host->stop();
}

TEST_F(MindHostTest, EngineEventsRefreshTheModelList) {
    auto host = make();
    host->start();
    loop.runPending();
    ASSERT_EQ(host->phase().kind, PhaseKind::ready);
    int changes = 0;
    host->observe([&] { ++changes; });
    host->engine()->pulse()->publish("memory.changed");
    host->engine()->pulse()->publish("task.progress", ostrel::JSONObject{{"fraction", 0.5}});
    // The reader thread hands the events to the main loop; wait for that hop only.
    for (int i = 0; i < 500 && changes == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        loop.runPending();
    }
    EXPECT_EQ(changes, 1) << "one refresh for the memory event, none for progress";
    host->stop();
    host->stop();
}

TEST_F(MindHostTest, AnUnusableStorageFailsWithTheErrorsText) {
    // The storage folder's parent is a file: the engine cannot lay out its folder.
    fs::create_directories(paths.applicationSupport.parent_path());
    std::ofstream(paths.applicationSupport) << "not a folder";
    auto host = make();
    host->start();
    loop.runPending();
    EXPECT_EQ(host->phase().kind, PhaseKind::failed);
    EXPECT_FALSE(host->phase().text.empty());
    EXPECT_FALSE(host->engine());
}

} // namespace
} // namespace pelmora
