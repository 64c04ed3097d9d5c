// SPDX-License-Identifier: MIT
// A screenshot in a Wayland session goes through the desktop's screenshot portal: a scripted one
// (tests/data/portal) on a private session bus that allows or refuses, or none at all.
#include "browser/CaptureService.h"

#include "host/ManualRunLoop.h"
#include "host/ScreenshotPortal.h"

#include "X11Session.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QImage>

#include <gtest/gtest.h>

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
    EXPECT_EQ(recorded, CaptureOutcome::unavailable) << "XWayland's screen holds none of the native windows";
    EXPECT_FALSE(capture.isRecording());
}
