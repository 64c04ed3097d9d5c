// SPDX-License-Identifier: MIT
// A screenshot or a screen recording in a Wayland session goes through the desktop's portals: a
// scripted one (tests/data/portal) on a private session bus that allows or refuses, or none at all.
#include "browser/CaptureService.h"

#include "host/ManualRunLoop.h"
#include "host/ScreenCastPortal.h"
#include "host/ScreenshotPortal.h"

#include "X11Session.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include <unistd.h>

using namespace pelmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "portal_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

template <typename F> bool eventually(F done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

int lines(const fs::path& file) {
    std::ifstream in(file);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        ++count;
    return count;
}

class ScreenshotPortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        root = fs::temp_directory_path() / ("portal-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "pictures");
        log = root / "calls.log";
        // A bus of the test's own: the person's portal is never asked.
        daemon = test::TestProcess::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon);
        const auto address = daemon->readLine(10s);
        ASSERT_TRUE(address);
        this->address = *address;
        bus.emplace(QDBusConnection::connectToBus(QString::fromStdString(this->address),
                                                  QStringLiteral("portal-test-") + QString::number(++count)));
        ASSERT_TRUE(bus->isConnected());
    }
    void TearDown() override {
        portalProcess.reset();
        if (bus)
            QDBusConnection::disconnectFromBus(bus->name());
        daemon.reset();
        fs::remove_all(root);
    }
    void startPortal(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"/usr/bin/python3", std::string(test::paths::testData) + "/portal/screenshot-portal.py"});
        arguments.push_back(log.string());
        portalProcess = test::TestProcess::start(arguments, {"DBUS_SESSION_BUS_ADDRESS=" + address});
        ASSERT_TRUE(portalProcess);
        ASSERT_EQ(portalProcess->readLine(15s), std::optional<std::string>("ready"));
    }
    CaptureService service() {
        CaptureService::Hosts hosts;
        hosts.pictures = root / "pictures";
        hosts.videos = root / "videos";
        hosts.wayland = true;
        hosts.portal = std::make_shared<ScreenshotPortal>(*bus);
        hosts.screenCast = std::make_shared<ScreenCastPortal>(*bus);
        hosts.tools.streamRecorder = std::string(test::paths::testData) + "/portal/stream-recorder.sh";
        return CaptureService(loop, std::move(hosts));
    }
    // Shoots and waits for the one answer.
    std::optional<CaptureOutcome> shoot(CaptureService& capture, CaptureMode mode) {
        std::optional<CaptureOutcome> outcome;
        int answers = 0;
        capture.shoot(mode, [&](CaptureOutcome o) {
            outcome = o;
            ++answers;
        });
        EXPECT_TRUE(eventually([&] { return outcome.has_value(); }));
        // Later events and virtual time bring no second answer and no second request.
        loop.advance(CaptureService::kShotLimit + 1min);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(answers, 1);
        return outcome;
    }
    std::vector<std::string> calls() const {
        std::ifstream in(log);
        std::vector<std::string> found;
        for (std::string line; std::getline(in, line);)
            found.push_back(line);
        return found;
    }

    static inline int count = 0;
    ManualRunLoop loop;
    fs::path root, log;
    std::string address;
    std::unique_ptr<test::TestProcess> daemon, portalProcess;
    std::optional<QDBusConnection> bus;
};

} // namespace

TEST_F(ScreenshotPortalTest, AShotInAWaylandSessionIsThePortalsPictureInThePicturesFolder) {
    const fs::path picture = root / "given.png";
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string()), "PNG"));
    startPortal({"allow", picture.string()});
    EXPECT_TRUE(ScreenshotPortal::offers(*bus, QStringLiteral("org.freedesktop.portal.Screenshot")));
    EXPECT_FALSE(ScreenshotPortal::offers(*bus, QStringLiteral("org.freedesktop.portal.GlobalShortcuts")));
    CaptureService capture = service();

    EXPECT_EQ(shoot(capture, CaptureMode::screen), CaptureOutcome::saved);
    ASSERT_TRUE(capture.last());
    EXPECT_EQ(capture.last()->url.parent_path(), root / "pictures" / "PELMORA");
    EXPECT_EQ(QImage(QString::fromStdString(capture.last()->url.string())).size(), QSize(4, 3));
    EXPECT_EQ(shoot(capture, CaptureMode::selection), CaptureOutcome::saved);

    std::ifstream in(log);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "interactive=False") << "the whole screen needs no choice";
    EXPECT_EQ(second, "interactive=True") << "the portal's dialog picks the area";
}

TEST_F(ScreenshotPortalTest, ARefusalIsToldOnceAndNotAskedAgain) {
    startPortal({"refuse"});
    CaptureService capture = service();
    EXPECT_EQ(shoot(capture, CaptureMode::window), CaptureOutcome::refused);
    EXPECT_EQ(lines(log), 1) << "one request, no retry";
    EXPECT_FALSE(capture.last());
    EXPECT_TRUE(fs::is_empty(root / "pictures") || fs::is_empty(root / "pictures" / "PELMORA"));
}

TEST_F(ScreenshotPortalTest, WithoutAPortalTheShotIsUnavailableAndARecordingToo) {
    EXPECT_FALSE(ScreenshotPortal::offers(*bus, QStringLiteral("org.freedesktop.portal.Screenshot"), 2000));
    CaptureService capture = service();
    EXPECT_EQ(shoot(capture, CaptureMode::screen), CaptureOutcome::unavailable);
    std::optional<CaptureOutcome> recorded;
    capture.startRecording([&](CaptureOutcome o) { recorded = o; });
    EXPECT_TRUE(eventually([&] { return recorded.has_value(); }));
    EXPECT_EQ(recorded, CaptureOutcome::unavailable) << "no screen-cast portal answers";
    EXPECT_FALSE(capture.isRecording());
}

TEST_F(ScreenshotPortalTest, ARecordingInAWaylandSessionReadsThePortalsStream) {
    startPortal({"cast", "allow"});
    CaptureService capture = service();
    // The recorder the program runs for a stream: GStreamer on the connection and node it is given.
    const std::vector<std::string> command = capture.streamCommand(42, "/tmp/a.mov");
    const std::vector<std::string> expected{
        "-e", "-q", "pipewiresrc", "fd=3", "path=42", "do-timestamp=true", "keepalive-time=1000", "!", "videoconvert",
        "!", "video/x-raw,format=I420", "!", "x264enc", "speed-preset=ultrafast", "tune=zerolatency", "!", "qtmux", "!", "filesink", "location=/tmp/a.mov"};
    EXPECT_EQ(std::vector<std::string>(command.begin() + 1, command.end()), expected);

    std::optional<CaptureOutcome> outcome;
    int answers = 0;
    capture.startRecording([&](CaptureOutcome o) {
        outcome = o;
        ++answers;
    });
    ASSERT_TRUE(eventually([&] { return capture.isRecording(); }));
    EXPECT_EQ(calls(), (std::vector<std::string>{"CreateSession", "SelectSources types=1 cursor=2", "Start",
                                                 "OpenPipeWireRemote"}))
        << "the whole screen with the pointer drawn in";
    // The recorder got the stream's node and the connection the portal handed out.
    fs::path args;
    ASSERT_TRUE(eventually([&] {
        if (fs::exists(root / "videos" / "PELMORA"))
            for (const auto& entry : fs::directory_iterator(root / "videos" / "PELMORA"))
                if (entry.path().extension() == ".args")
                    args = entry.path();
        return !args.empty() && lines(args) >= 21; // the 20 arguments and the descriptor's line
    }));
    std::ifstream in(args);
    std::vector<std::string> given;
    for (std::string line; std::getline(in, line);)
        given.push_back(line);
    EXPECT_NE(std::find(given.begin(), given.end(), "path=42"), given.end());
    EXPECT_NE(std::find(given.begin(), given.end(), "fd=3"), given.end());
    EXPECT_EQ(given.back(), "descriptor 3 open");

    capture.stopRecording();
    // The recorder's end is told through the program's loop.
    ASSERT_TRUE(eventually([&] {
        loop.runPending();
        return outcome.has_value();
    }));
    EXPECT_EQ(outcome, CaptureOutcome::saved) << "the interrupt finishes the file";
    ASSERT_TRUE(capture.last());
    EXPECT_EQ(capture.last()->url.parent_path(), root / "videos" / "PELMORA");
    EXPECT_TRUE(eventually([&] { return calls().size() == 5; }));
    EXPECT_EQ(calls().back(), "Close") << "the desktop stops sharing the screen";
    loop.advance(1min);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(answers, 1);
}

TEST_F(ScreenshotPortalTest, ARefusedRecordingIsToldOnceAndNothingRuns) {
    startPortal({"cast", "refuse"});
    CaptureService capture = service();
    std::optional<CaptureOutcome> outcome;
    int answers = 0;
    capture.startRecording([&](CaptureOutcome o) {
        outcome = o;
        ++answers;
    });
    ASSERT_TRUE(eventually([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome, CaptureOutcome::refused);
    EXPECT_FALSE(capture.isRecording());
    loop.advance(CaptureService::kShotLimit + 1min);
    EXPECT_TRUE(eventually([&] { return calls().size() == 3; }));
    EXPECT_EQ(calls(), (std::vector<std::string>{"CreateSession", "SelectSources types=1 cursor=2", "Close"}))
        << "no Start, no retry";
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(fs::exists(root / "videos" / "PELMORA") && !fs::is_empty(root / "videos" / "PELMORA"));
}
