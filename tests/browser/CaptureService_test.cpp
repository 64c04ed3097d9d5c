// SPDX-License-Identifier: MIT
#include "browser/CaptureService.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryPasteboard.h"

#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stand-ins for maim and ffmpeg: shell scripts that act as the case wants and leave a log.
class CaptureServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelmora-capture-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "tools");
        // A small picture of two colours for the shot tool to write.
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(QColor(200, 30, 40));
        ASSERT_TRUE(picture.save(QString::fromStdString((root / "picture.png").string()), "PNG"));
        pasteboard = std::make_shared<MemoryPasteboard>(loop);
    }
    void TearDown() override {
        service.reset();
        std::error_code error;
        fs::remove_all(root, error);
    }
    std::string tool(const std::string& name, const std::string& body) {
        const fs::path path = root / "tools" / name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    CaptureService& make(CaptureService::Tools tools, std::string display = ":99") {
        CaptureService::Hosts hosts;
        hosts.pictures = root / "Pictures";
        hosts.videos = root / "Videos";
        hosts.display = std::move(display);
        hosts.tools = std::move(tools);
        hosts.tools.toolbars = {};
        hosts.pasteboard = pasteboard;
        hosts.openPath = [this](const fs::path& p) { opened.push_back(p); };
        hosts.showFile = [this](const fs::path& p) { shown.push_back(p); };
        service = std::make_unique<CaptureService>(loop, std::move(hosts));
        service->onChange = [this] { ++changes; };
        return *service;
    }
    // Waits for the tool's end to reach the loop.
    bool until(const std::function<bool()>& condition) {
        for (int i = 0; i < 2000; ++i) {
            loop.runPending();
            if (condition())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    std::string shotTool() {
        // The last argument is the target; DISPLAY is what the service captures.
        return tool("maim", "for a; do t=\"$a\"; done\necho \"$DISPLAY $*\" >> \"" + (root / "shot.log").string() +
                                "\"\ncp \"" + (root / "picture.png").string() + "\" \"$t\"\n");
    }
    std::string log(const char* name) {
        std::ifstream in(root / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ManualRunLoop loop{std::chrono::system_clock::now()};
    fs::path root;
    std::shared_ptr<MemoryPasteboard> pasteboard;
    std::unique_ptr<CaptureService> service;
    std::vector<fs::path> opened, shown;
    int changes = 0;
};

TEST_F(CaptureServiceTest, ASavedShotIsFiledCopiedInThreeFormsAndThumbnailed) {
    CaptureService& capture = make({.shot = shotTool()});
    std::vector<CaptureOutcome> outcomes;
    capture.shoot(CaptureMode::screen, [&](CaptureOutcome o) { outcomes.push_back(o); });
    ASSERT_TRUE(until([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, std::vector{CaptureOutcome::saved});
    ASSERT_TRUE(capture.last());
    const fs::path file = capture.last()->url;
    EXPECT_FALSE(capture.last()->isVideo);
    EXPECT_EQ(file.parent_path(), root / "Pictures" / "PELMORA");
    EXPECT_EQ(file.filename().string(), "PELMORA " + CaptureService::stamp(loop.now()) + ".png");
    EXPECT_EQ(log("shot.log"), ":99 " + file.string() + "\n");
    EXPECT_EQ(pasteboard->types(), (std::vector<std::string>{"image/png", "image/tiff", "text/uri-list"}));
    EXPECT_EQ(*pasteboard->data("text/uri-list"),
              QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded).toStdString() +
                  "\r\n");
    QImage tiff;
    ASSERT_TRUE(tiff.loadFromData(QByteArray::fromStdString(*pasteboard->data("image/tiff")), "TIFF"));
    EXPECT_EQ(tiff.pixelColor(5, 5), QColor(200, 30, 40));
    EXPECT_TRUE(capture.justCopied());
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(capture.recordingStart());
    ASSERT_TRUE(until([&] { return !capture.thumbnail().isNull(); }));
    EXPECT_LE(capture.thumbnail().width(), CaptureService::kThumbWidth);

    // A copy 2 s later keeps the mark until 2.5 s after it.
    loop.advance(2s);
    capture.copyLast();
    loop.advance(2s);
    EXPECT_TRUE(capture.justCopied());
    loop.advance(600ms);
    EXPECT_FALSE(capture.justCopied());

    // A second shot in the same second gets a name of its own.
    outcomes.clear();
    capture.shoot(CaptureMode::selection, [&](CaptureOutcome o) { outcomes.push_back(o); });
    ASSERT_TRUE(until([&] { return !outcomes.empty(); }));
    EXPECT_NE(capture.last()->url, file);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_NE(log("shot.log").find("--select " + capture.last()->url.string()), std::string::npos);

    capture.reveal();
    capture.open();
    EXPECT_EQ(shown, std::vector{capture.last()->url});
    EXPECT_EQ(opened, std::vector{capture.last()->url});
}

TEST_F(CaptureServiceTest, AShotWithoutAFileIsCancelledAndChangesNothing) {
    // Escape: while the marker exists the tool ends without writing.
    const fs::path escape = root / "escape";
    CaptureService& capture = make({.shot = tool("maim-or-escape", "[ -e \"" + escape.string() + "\" ] && exit 1\n" +
                                                                       "for a; do t=\"$a\"; done\ncp \"" +
                                                                       (root / "picture.png").string() + "\" \"$t\"\n")});
    std::vector<CaptureOutcome> outcomes;
    capture.shoot(CaptureMode::screen, [&](CaptureOutcome o) { outcomes.push_back(o); });
    ASSERT_TRUE(until([&] { return !outcomes.empty() && !capture.thumbnail().isNull(); }));
    const auto last = capture.last();
    const auto items = pasteboard->items();
    loop.advance(3s);
    { std::ofstream(escape) << ""; }
    // The folder went meanwhile: it is made again.
    fs::remove_all(root / "Pictures");
    outcomes.clear();
    capture.shoot(CaptureMode::window, [&](CaptureOutcome o) { outcomes.push_back(o); });
    ASSERT_TRUE(until([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, std::vector{CaptureOutcome::cancelled});
    EXPECT_EQ(capture.last(), last);
    EXPECT_FALSE(capture.thumbnail().isNull());
    EXPECT_EQ(pasteboard->items(), items);
    EXPECT_FALSE(capture.justCopied());
    EXPECT_TRUE(fs::is_directory(root / "Pictures" / "PELMORA"));
}

TEST_F(CaptureServiceTest, AMissingToolOrDisplayFailsAtOnce) {
    struct Case {
        std::string shot;
        std::string display;
    };
    for (const Case& c : {Case{(root / "tools" / "absent").string(), ":99"}, Case{shotTool(), ""}}) {
        ::unsetenv("DISPLAY");
        CaptureService& capture = make({.shot = c.shot, .recorder = c.shot}, c.display);
        std::vector<CaptureOutcome> outcomes;
        capture.shoot(CaptureMode::screen, [&](CaptureOutcome o) { outcomes.push_back(o); });
        EXPECT_EQ(outcomes, std::vector{CaptureOutcome::failed});
        capture.startRecording([&](CaptureOutcome o) { outcomes.push_back(o); });
        EXPECT_EQ(outcomes, (std::vector{CaptureOutcome::failed, CaptureOutcome::failed}));
        EXPECT_FALSE(capture.isRecording());
        EXPECT_EQ(changes, 0);
    }
}

TEST_F(CaptureServiceTest, RecordingEndsSavedFailedOrCancelledByItsFileAndItsLength) {
    // Writes the file and ends on "q"; ends at once; ends on "q" without a file; leaves an empty
    // file on "q".
    const std::string saving = tool("rec-save", "for a; do t=\"$a\"; done\nread line\n[ \"$line\" = q ] && echo movie > \"$t\"\n");
    const std::string quitting = tool("rec-quit", "exit 1\n");
    const std::string empty = tool("rec-empty", "read line\n");
    const std::string blank = tool("rec-blank", "for a; do t=\"$a\"; done\n: > \"$t\"\nread line\n");
    struct Case {
        std::string recorder;
        Duration lasted;
        CaptureOutcome outcome;
    };
    for (const Case& c : {Case{saving, 1s, CaptureOutcome::saved}, Case{quitting, 0s, CaptureOutcome::failed},
                          Case{empty, 2900ms, CaptureOutcome::failed}, Case{empty, 3s, CaptureOutcome::cancelled},
                          Case{blank, 1s, CaptureOutcome::failed}, Case{blank, 3s, CaptureOutcome::cancelled}}) {
        SCOPED_TRACE(c.recorder + " " + std::to_string(c.lasted.count()));
        changes = 0;
        CaptureService& capture = make({.recorder = c.recorder});
        std::vector<CaptureOutcome> outcomes;
        capture.startRecording([&](CaptureOutcome o) { outcomes.push_back(o); });
        ASSERT_TRUE(capture.isRecording());
        EXPECT_EQ(capture.recordingStart(), loop.now());
        EXPECT_EQ(changes, 1);
        // A second start changes nothing and is never answered.
        capture.startRecording([&](CaptureOutcome) { ADD_FAILURE() << "answered"; });
        loop.advance(c.lasted);
        if (c.recorder != quitting)
            capture.stopRecording();
        ASSERT_TRUE(until([&] { return !outcomes.empty(); }));
        EXPECT_EQ(outcomes, std::vector{c.outcome});
        EXPECT_FALSE(capture.isRecording());
        EXPECT_FALSE(capture.recordingStart());
        EXPECT_EQ(changes, 2);
        if (c.outcome == CaptureOutcome::saved) {
            ASSERT_TRUE(capture.last());
            EXPECT_TRUE(capture.last()->isVideo);
            EXPECT_EQ(capture.last()->url.parent_path(), root / "Videos" / "PELMORA");
            EXPECT_EQ(capture.last()->url.extension(), ".mov");
            EXPECT_TRUE(pasteboard->types().empty());
            capture.copyLast();
            EXPECT_EQ(pasteboard->types(), std::vector<std::string>{"text/uri-list"});
            EXPECT_TRUE(capture.justCopied());
        } else {
            EXPECT_FALSE(capture.last());
            std::error_code error;
            for (const auto& film : fs::directory_iterator(root / "Videos" / "PELMORA", error))
                EXPECT_GT(film.file_size(), 0u) << "no empty film is left: " << film.path();
        }
    }
}

TEST_F(CaptureServiceTest, ARecorderThatIgnoresQuitGetsAnInterruptThenATerminate) {
    const std::string log = (root / "signals.log").string();
    const std::string stubborn = tool("rec-stubborn", "trap 'echo INT >> " + log + "' INT\ntrap 'echo TERM >> " + log +
                                                          "; exit 0' TERM\necho ready >> " + log +
                                                          "\nwhile :; do sleep 0.05; done\n");
    CaptureService& capture = make({.recorder = stubborn});
    std::vector<CaptureOutcome> outcomes;
    capture.startRecording([&](CaptureOutcome o) { outcomes.push_back(o); });
    ASSERT_TRUE(until([&] { return this->log("signals.log") == "ready\n"; }));
    loop.advance(5s);
    capture.stopRecording();
    loop.advance(1900ms);
    EXPECT_EQ(this->log("signals.log"), "ready\n");
    loop.advance(100ms);
    ASSERT_TRUE(until([&] { return this->log("signals.log") == "ready\nINT\n"; }));
    EXPECT_TRUE(capture.isRecording());
    loop.advance(6s);
    ASSERT_TRUE(until([&] { return !outcomes.empty(); }));
    EXPECT_EQ(this->log("signals.log"), "ready\nINT\nTERM\n");
    EXPECT_EQ(outcomes, std::vector{CaptureOutcome::cancelled});
}

TEST_F(CaptureServiceTest, AdoptingTakesOnlyANewExistingFile) {
    CaptureService& capture = make({});
    capture.adopt(root / "missing.jpg");
    EXPECT_FALSE(capture.last());
    EXPECT_EQ(changes, 0);
    const fs::path picture = root / "picture.png";
    capture.adopt(picture);
    ASSERT_TRUE(capture.last());
    EXPECT_EQ(*capture.last(), (CaptureResult{picture, false}));
    EXPECT_EQ(changes, 1);
    capture.adopt(picture);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(capture.justCopied());
    EXPECT_TRUE(pasteboard->types().empty());
    ASSERT_TRUE(until([&] { return !capture.thumbnail().isNull(); }));
}

TEST(CaptureStamp, DateAndTimeInFileNames) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 14;
    local.tm_min = 7;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    EXPECT_EQ(CaptureService::stamp(std::chrono::system_clock::from_time_t(std::mktime(&local))),
              "2026-03-05 14-07-09");
}

} // namespace
} // namespace pelmora
