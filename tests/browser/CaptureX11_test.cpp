// SPDX-License-Identifier: MIT
// Screenshots and recordings on a private X server with the real tools: maim shoots a window of
// known colours, a selection dragged by xdotool and one given up with Escape, the same on the
// area picker's still; ffmpeg records a
// short film that ffprobe reads back; the clipboard offers the shot's three forms to xclip.
#include "X11Session.h"

#include "browser/AreaPicker.h"
#include "browser/CaptureService.h"

#include "host/ManualRunLoop.h"
#include "host/X11Pasteboard.h"

#include <Base/ChildProcess.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

X11Session* g_session = nullptr;

void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

// A plain window of one colour at a known place, left where it is put by the window manager.
class ColourWindow {
public:
    ColourWindow(int x, int y, int width, int height, unsigned long rgb) {
        m_display = XOpenDisplay(g_session->display().c_str());
        if (!m_display)
            return;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = rgb;
        m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), x, y, unsigned(width), unsigned(height), 0,
                                 CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                 &attributes);
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
    }
    ~ColourWindow() {
        if (m_display) {
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
    }
    // Another client holds the pointer: our own grab is refused (and let go at once otherwise).
    bool pointerHeldElsewhere() const {
        const int result = XGrabPointer(m_display, m_window, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                        0, 0, CurrentTime);
        if (result == GrabSuccess)
            XUngrabPointer(m_display, CurrentTime);
        XSync(m_display, False);
        return result == AlreadyGrabbed;
    }
    bool viewable() const {
        XWindowAttributes attributes{};
        return m_display && XGetWindowAttributes(m_display, m_window, &attributes) &&
               attributes.map_state == IsViewable;
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

std::string run(const std::vector<std::string>& arguments) {
    base::ChildProcess child(arguments);
    child.timeLimit = 30s;
    const auto ran = child.run();
    return ran ? ran->standardOutput : std::string();
}

class CaptureX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelmora-capture-x11-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        CaptureService::Hosts hosts;
        hosts.pictures = root / "Pictures";
        hosts.videos = root / "Videos";
        hosts.display = g_session->display();
        hosts.pasteboard = std::make_shared<X11Pasteboard>(loop);
        capture = std::make_unique<CaptureService>(loop, std::move(hosts));
    }
    void TearDown() override {
        capture.reset();
        std::error_code error;
        fs::remove_all(root, error);
    }
    bool until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s,
               const std::function<void()>& meanwhile = nullptr) {
        return eventually(
            [&] {
                loop.runPending();
                if (meanwhile && !condition())
                    meanwhile();
                return condition();
            },
            limit, pump);
    }
    // What xclip reads of the clipboard, while this program answers it.
    std::string xclip(const std::string& target) {
        auto reader = TestProcess::start({"xclip", "-o", "-selection", "clipboard", "-t", target}, g_session->env());
        std::string text;
        std::optional<std::string> line;
        eventually(
            [&] {
                while ((line = reader->readLine(10ms)))
                    text += *line + "\n";
                return reader->wait(1ms).has_value();
            },
            10s, pump);
        return text;
    }

    ManualRunLoop loop{std::chrono::system_clock::now()};
    fs::path root;
    std::unique_ptr<CaptureService> capture;
};

TEST_F(CaptureX11Test, TheWholeScreenHoldsTheWindowsColoursAndTheClipboardOffersThreeForms) {
    ColourWindow red(100, 80, 200, 150, 0xdd2211);
    ColourWindow blue(400, 300, 120, 90, 0x1144ee);
    ASSERT_TRUE(eventually([&] { return red.viewable() && blue.viewable(); }, 5s));
    std::optional<CaptureOutcome> outcome;
    capture->shoot(CaptureMode::screen, [&](CaptureOutcome o) { outcome = o; });
    ASSERT_TRUE(until([&] { return outcome.has_value(); }));
    ASSERT_EQ(outcome, CaptureOutcome::saved);
    const QImage shot(QString::fromStdString(capture->last()->url.string()));
    ASSERT_EQ(shot.size(), QSize(1280, 800));
    EXPECT_EQ(shot.pixelColor(200, 155), QColor(0xdd, 0x22, 0x11));
    EXPECT_EQ(shot.pixelColor(460, 345), QColor(0x11, 0x44, 0xee));
    const std::string targets = xclip("TARGETS");
    for (const char* type : {"image/png\n", "image/tiff\n", "text/uri-list\n"})
        EXPECT_NE(targets.find(type), std::string::npos) << targets;
    EXPECT_NE(xclip("text/uri-list").find("/Pictures/PELMORA/PELMORA%20"), std::string::npos);
}

TEST_F(CaptureX11Test, ADraggedSelectionGivesThatRectangleAndEscapeGivesNoFile) {
    ColourWindow green(0, 0, 1280, 800, 0x22aa33);
    ASSERT_TRUE(eventually([&] { return green.viewable(); }, 5s));
    std::optional<CaptureOutcome> outcome;
    capture->shoot(CaptureMode::selection, [&](CaptureOutcome o) { outcome = o; });
    // The drag begins once the selection tool holds the pointer; the tool reads the pointer
    // at its own pace, so each step waits a little for it.
    ASSERT_TRUE(until([&] { return green.pointerHeldElsewhere(); }, 30s));
    g_session->xdotool({"mousemove", "300", "200", "sleep", "0.3", "mousedown", "1", "sleep", "0.3", "mousemove",
                        "350", "240", "sleep", "0.3", "mousemove", "420", "290", "sleep", "0.3", "mouseup", "1"});
    ASSERT_TRUE(until([&] { return outcome.has_value(); }, 30s));
    ASSERT_EQ(outcome, CaptureOutcome::saved);
    const QImage shot(QString::fromStdString(capture->last()->url.string()));
    EXPECT_NEAR(shot.width(), 120, 2);
    EXPECT_NEAR(shot.height(), 90, 2);
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(0x22, 0xaa, 0x33));

    const auto saved = capture->last();
    outcome.reset();
    capture->shoot(CaptureMode::selection, [&](CaptureOutcome o) { outcome = o; });
    ASSERT_TRUE(until([&] { return green.pointerHeldElsewhere(); }, 30s));
    // The tool takes the keyboard a moment after the pointer: an Escape before then is lost.
    ASSERT_TRUE(until([&] {
        g_session->xdotool({"key", "Escape"});
        return until([&] { return outcome.has_value(); }, 2s);
    }, 30s));
    EXPECT_EQ(outcome, CaptureOutcome::cancelled);
    EXPECT_EQ(capture->last(), saved);
}

// The area picked on a still of the screen: shown over all of it, dimmed, holding the pointer
// and the keyboard while it is up; a drag gives that part of the screen undimmed, Escape gives
// nothing, and neither leaves a grab behind.
TEST_F(CaptureX11Test, TheAreaPickerShowsTheDimmedScreenAndADragGivesThatPart) {
    capture.reset();
    CaptureService::Hosts hosts;
    hosts.pictures = root / "Pictures";
    hosts.display = g_session->display();
    hosts.pickArea = [](std::function<void(std::optional<QImage>)> done) { AreaPicker::pick(std::move(done)); };
    capture = std::make_unique<CaptureService>(loop, std::move(hosts));
    ColourWindow green(0, 0, 1280, 800, 0x22aa33);
    ASSERT_TRUE(eventually([&] { return green.viewable(); }, 5s));
    const auto picker = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->windowTitle() == "PELMORA Capture Area")
                return widget;
        return static_cast<QWidget*>(nullptr);
    };

    std::optional<CaptureOutcome> outcome;
    capture->shoot(CaptureMode::selection, [&](CaptureOutcome o) { outcome = o; });
    ASSERT_TRUE(until([&] { return picker() != nullptr && green.pointerHeldElsewhere(); }, 10s)) << "no picker holds the pointer";
    EXPECT_EQ(picker()->geometry(), QRect(0, 0, 1280, 800));
    // On the screen the green is dimmed.
    ASSERT_TRUE(until([&] {
        const QColor seen = QGuiApplication::primaryScreen()->grabWindow(0, 40, 700, 1, 1).toImage().pixelColor(0, 0);
        return seen.green() < 0xaa - 40;
    }, 10s)) << "the screen is not dimmed";
    g_session->xdotool({"mousemove", "300", "200", "sleep", "0.2", "mousedown", "1", "sleep", "0.2", "mousemove", "350",
                        "240", "sleep", "0.2", "mousemove", "420", "290", "sleep", "0.2", "mouseup", "1"});
    ASSERT_TRUE(until([&] { return outcome.has_value(); }, 20s));
    ASSERT_EQ(outcome, CaptureOutcome::saved);
    const QImage shot(QString::fromStdString(capture->last()->url.string()));
    EXPECT_EQ(shot.size(), QSize(120, 90));
    EXPECT_EQ(shot.pixelColor(60, 45), QColor(0x22, 0xaa, 0x33)) << "the shot is of the screen, not of the dimming";
    EXPECT_TRUE(until([&] { return picker() == nullptr && !green.pointerHeldElsewhere(); }, 5s)) << "a grab was left behind";

    const auto saved = capture->last();
    outcome.reset();
    capture->shoot(CaptureMode::selection, [&](CaptureOutcome o) { outcome = o; });
    ASSERT_TRUE(until([&] { return picker() != nullptr && green.pointerHeldElsewhere(); }, 10s));
    ASSERT_TRUE(until([&] {
        g_session->xdotool({"key", "Escape"});
        return until([&] { return outcome.has_value(); }, 1s);
    }, 10s));
    EXPECT_EQ(outcome, CaptureOutcome::cancelled);
    EXPECT_EQ(capture->last(), saved);
    EXPECT_TRUE(until([&] { return picker() == nullptr && !green.pointerHeldElsewhere(); }, 5s)) << "a grab was left behind";
}

TEST_F(CaptureX11Test, AShortRecordingIsAPlayableFilm) {
    std::optional<CaptureOutcome> outcome;
    capture->startRecording([&](CaptureOutcome o) { outcome = o; });
    ASSERT_TRUE(capture->isRecording());
    // Frames are being written once the file grows beyond what it first held.
    const auto size = [&]() -> std::uintmax_t {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(root / "Videos" / "PELMORA", error))
            return entry.file_size(error);
        return 0;
    };
    ASSERT_TRUE(until([&] { return size() > 0; }, 30s));
    const std::uintmax_t first = size();
    ASSERT_TRUE(until([&] { return size() > first; }, 30s));
    capture->stopRecording();
    ASSERT_TRUE(until([&] { return outcome.has_value(); }, 30s));
    ASSERT_EQ(outcome, CaptureOutcome::saved);
    ASSERT_TRUE(capture->last());
    EXPECT_TRUE(capture->last()->isVideo);
    const std::string probe = run({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=codec_name,width,height", "-of", "compact=p=0:nk=1",
                                   capture->last()->url.string()});
    EXPECT_EQ(probe, "h264|1280|800\n");
    // Its first frame becomes the thumbnail.
    EXPECT_TRUE(until([&] { return !capture->thumbnail().isNull(); }, 30s));
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto session = X11Session::start();
    if (!session) {
        std::fprintf(stderr, "Xvfb did not come up\n");
        return 1;
    }
    g_session = session.get();
    ::setenv("DISPLAY", session->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    g_session = nullptr;
    return status;
}
