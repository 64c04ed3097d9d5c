// SPDX-License-Identifier: MIT
// The download watcher and the screen capture as the program wires them: the watcher made with
// the hub, in its slot, following the island's switches and telling of finished downloads; the
// panel model's shots and recordings with their permission, toasts, tray and island activity.
// A program of its own: an installed maker stays for every later hub of the process.
#include "HubFixture.h"

#include "browser/BrowserFeature.h"
#include "browser/DownloadWatcher.h"

#include "commands/SuiteActions.h"

#include "island/IslandActivity.h"

#include "host/MemoryPermissions.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace pelmora;
using namespace std::chrono_literals;
using ::testing::Contains;
namespace fs = std::filesystem;

namespace {

class CaptureHubTest : public test::HubFixture {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelmora-capture-hub-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "Downloads");
        fs::create_directories(root / "tools");
    }
    void TearDown() override {
        model.reset();
        std::error_code error;
        fs::remove_all(root, error);
    }
    std::string tool(const std::string& name, const std::string& body) {
        const fs::path path = root / "tools" / name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    std::string read(const fs::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    AppModel& make(bool granted) {
        permissions.preflight = granted;
        permissions.probeAnswer = granted;
        AppModel::Hosts hosts{loop, store, &bus, {"PELMORA"}, "2.4.1", &sounds, PELMORA_PANDA_CLIPS_DIR};
        hosts.system.emplace(system.hosts());
        hosts.agentReaders = agentReaders;
        hosts.permissions = &permissions;
        CaptureService::Hosts capture;
        capture.pictures = root / "Pictures";
        capture.videos = root / "Videos";
        capture.display = ":99";
        capture.tools.shot = tool("maim", "for a; do t=\"$a\"; done\necho png > \"$t\"\n");
        // Writes the film and a log line on "q".
        capture.tools.recorder = tool("ffmpeg", "for a; do t=\"$a\"; done\nread line\necho \"$line\" >> \"" +
                                                    (root / "recorder.log").string() + "\"\necho mov > \"$t\"\n");
        capture.tools.toolbars = {};
        hosts.capture = std::move(capture);
        model = std::make_unique<AppModel>(std::move(hosts), false);
        model->onHide = [this] { ++hides; };
        model->onShow = [this] { ++shows; };
        model->onChromeChange = [this] { ++chromeChanges; };
        return *model;
    }
    bool until(const std::function<bool()>& condition) {
        for (int i = 0; i < 2000; ++i) {
            loop.runPending();
            if (condition())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    fs::path root;
    MemoryPermissions permissions;
    int hides = 0, shows = 0, chromeChanges = 0;
};

TEST_F(CaptureHubTest, TheHubMakesTheWatcherThatFollowsTheIslandAndTellsOfFinishedDownloads) {
    const fs::path downloads = root / "Downloads";
    FeatureHub::installFeature([downloads](FeatureHub& hub) { return BrowserFeature::make(hub, downloads); });
    AppModel& app = make(true);
    EXPECT_FALSE(app.hub().downloads()) << "nothing before the hub starts";
    app.start();
    auto* watcher = dynamic_cast<browser::DownloadWatcher*>(app.hub().downloads());
    ASSERT_TRUE(watcher);
    EXPECT_THAT(app.hub().applyStepNames(), Contains("downloads"));
    EXPECT_TRUE(watcher->watching());

    { std::ofstream(downloads / "song.flac.part") << "x"; }
    watcher->pump();
    loop.advance(browser::DownloadWatcher::kDebounce);
    ASSERT_EQ(watcher->active().size(), 1u);
    EXPECT_EQ(IslandActivity::current(app.hub()).kind, IslandActivity::Kind::download);
    // The hub's clock is not the file system's, so the finished file is handed over as the
    // watcher reports it.
    ASSERT_TRUE(watcher->onFinished);
    watcher->onFinished({QUrl::fromLocalFile(QString::fromStdString((downloads / "song.flac").string())), "song.flac", 1,
                         loop.now()});
    ASSERT_TRUE(app.hub().island().notice());
    EXPECT_EQ(app.hub().island().notice()->title, "Downloaded");
    EXPECT_EQ(app.hub().island().notice()->detail, "song.flac");
    EXPECT_EQ(app.hub().island().notice()->actionTitle, "Open");

    app.hub().settings.islandDownloads = false;
    loop.runPending();
    EXPECT_FALSE(watcher->watching());
}

TEST_F(CaptureHubTest, AShotHidesThePanelAndToldHowItWent) {
    AppModel& app = make(true);
    app.start();
    app.togglePinned();
    app.shoot(CaptureMode::screen);
    EXPECT_EQ(hides, 1);
    EXPECT_FALSE(app.capture().last()) << "the shot waits for the panel to leave";
    loop.advance(AppModel::kShotDelay);
    ASSERT_TRUE(until([&] { return app.toast().has_value(); }));
    EXPECT_EQ(app.toast()->text, "Saved and copied to the clipboard");
    EXPECT_EQ(shows, 1) << "a pinned panel comes back";
    EXPECT_EQ(chromeChanges, 0);
}

TEST_F(CaptureHubTest, WithoutScreenAccessTheToolsTabAsksAndNothingIsShot) {
    AppModel& app = make(false);
    app.start();
    app.shoot(CaptureMode::selection);
    loop.advance(1s);
    EXPECT_EQ(app.pane(), Pane::tools);
    EXPECT_THAT(permissions.calls, Contains("screenRequest"));
    ASSERT_TRUE(app.toast());
    EXPECT_EQ(app.toast()->symbol, "lock.fill");
    EXPECT_EQ(hides, 0);
    EXPECT_FALSE(app.capture().last());
}

TEST_F(CaptureHubTest, ARecordingMarksTheTrayAndTheIslandAndStopsWithoutAskingAgain) {
    AppModel& app = make(true);
    app.start();
    app.toggleRecording();
    loop.advance(AppModel::kRecordDelay);
    ASSERT_TRUE(app.capture().isRecording());
    EXPECT_EQ(chromeChanges, 1);
    EXPECT_EQ(app.hub().recordingSince(), app.capture().recordingStart());
    EXPECT_EQ(IslandActivity::current(app.hub()).kind, IslandActivity::Kind::recording);
    const auto asked = permissions.calls;
    app.toggleRecording();
    EXPECT_EQ(permissions.calls, asked);
    ASSERT_TRUE(until([&] { return !app.capture().isRecording(); }));
    EXPECT_EQ(read(root / "recorder.log"), "q\n");
    EXPECT_EQ(chromeChanges, 2);
    EXPECT_FALSE(app.hub().recordingSince());
    ASSERT_TRUE(app.toast());
    EXPECT_EQ(app.toast()->text, "Recording saved");
    EXPECT_EQ(shows, 1);
    EXPECT_NE(IslandActivity::current(app.hub()).kind, IslandActivity::Kind::recording);
}

TEST_F(CaptureHubTest, TheSuitesCaptureActionsTakeTheShotAndToggleTheRecording) {
    // The shot tool leaves its arguments beside the picture, so each mode can be told apart.
    const std::string log = (root / "shots.log").string();
    AppModel& app = make(true);
    app.start();
    const fs::path shotTool = root / "tools" / "maim";
    std::ofstream(shotTool) << "#!/bin/sh\necho \"$*\" >> \"" << log << "\"\nfor a; do t=\"$a\"; done\necho png > \"$t\"\n";
    ASSERT_EQ(FeatureHub::shared(), &app.hub());
    const struct {
        const char* id;
        bool selects;
        bool anyWindow;
    } shots[] = {{"capture.area", true, false}, {"capture.window", true, true}, {"capture.screen", false, false}};
    std::vector<std::string> lines;
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.id);
        const std::optional<fs::path> before =
            app.capture().last() ? std::optional(app.capture().last()->url) : std::nullopt;
        SuiteActions::run(shot.id);
        EXPECT_EQ(hides, static_cast<int>(lines.size()) + 1) << "the panel leaves first";
        loop.advance(AppModel::kShotDelay);
        ASSERT_TRUE(until([&] { return app.capture().last() && app.capture().last()->url != before; }));
        EXPECT_EQ(read(app.capture().last()->url), "png\n");
        std::istringstream text(read(log));
        lines.clear();
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().find("--select") != std::string::npos, shot.selects) << lines.back();
        EXPECT_EQ(lines.back().find("--tolerance") != std::string::npos, shot.anyWindow) << lines.back();
    }
    EXPECT_EQ(lines.size(), std::size(shots));

    SuiteActions::run("capture.record");
    loop.advance(AppModel::kRecordDelay);
    ASSERT_TRUE(app.capture().isRecording());
    SuiteActions::run("capture.record");
    ASSERT_TRUE(until([&] { return !app.capture().isRecording(); }));
    EXPECT_EQ(read(root / "recorder.log"), "q\n");
    ASSERT_TRUE(app.toast());
    EXPECT_EQ(app.toast()->text, "Recording saved");
}

TEST_F(CaptureHubTest, QuittingStopsARunningRecording) {
    AppModel& app = make(true);
    app.start();
    app.toggleRecording();
    loop.advance(AppModel::kRecordDelay);
    ASSERT_TRUE(app.capture().isRecording());
    app.shutdown();
    // The program ends right after: the film is finished before the model goes.
    model.reset();
    EXPECT_EQ(read(root / "recorder.log"), "q\n");
    std::error_code error;
    const auto films = fs::directory_iterator(root / "Videos" / "PELMORA", error);
    ASSERT_FALSE(error);
    ASSERT_NE(films, fs::directory_iterator());
    EXPECT_EQ(read(films->path()), "mov\n");
}

} // namespace
