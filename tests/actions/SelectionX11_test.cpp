// SPDX-License-Identifier: MIT
// The pin window and the selection reader on a private X server and session bus. The reader: the
// accessibility bus gives the selected text; with the application's accessibility off, a
// synthetic Ctrl+C (xdotool) gives it and the clipboard gets back what it held, as xclip sees
// it; with nothing selected, the clipboard itself arrives, marked.
#include "X11Session.h"

#include "actions/AtSpiSelection.h"
#include "actions/PinWindow.h"
#include "actions/SelectionReader.h"

#include "host/QtRunLoop.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QStyleHints>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;

namespace {

X11Session* g_session = nullptr;

void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

std::unique_ptr<TestProcess> client(bool accessible, bool nothing = false) {
    std::vector<std::string> env = g_session->env();
    env.push_back("QT_QPA_PLATFORM=xcb");
    // Qt turns its accessibility on whenever this is set, whatever the value.
    if (accessible)
        env.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
    std::vector<std::string> argv{PELMORA_CONTEXT_TEST_CLIENT};
    if (nothing)
        argv.push_back("--nothing");
    auto process = TestProcess::start(argv, env);
    if (!process)
        return nullptr;
    std::optional<std::string> line;
    eventually([&] { return (line = process->readLine(50ms)).has_value(); }, 20s, pump);
    if (line != "ready")
        return nullptr;
    return process;
}

// Another program asks our clipboard for one target; we answer while it waits.
std::string fetch(const std::string& target) {
    // The echo ends the last line, which would not be read otherwise.
    auto xclip = TestProcess::start({"sh", "-c", "xclip -o -selection clipboard -t \"$0\"; echo", target}, g_session->env());
    std::string text;
    std::optional<std::string> line;
    eventually([&] {
        if ((line = xclip->readLine(20ms)))
            text += *line;
        return xclip->wait(1ms).has_value();
    }, 10s, pump);
    while ((line = xclip->readLine(20ms)))
        text += *line;
    return text;
}

class SelectionX11Test : public ::testing::Test {
protected:
    ActionContext readWith(SelectionReader::Hooks hooks) {
        SelectionReader reader(loop, std::move(hooks));
        std::optional<ActionContext> got;
        reader.read([&](ActionContext context) { got = std::move(context); });
        eventually([&] { return got.has_value(); }, 10s, pump);
        return got.value_or(ActionContext());
    }
    QtRunLoop loop;
};

} // namespace

TEST_F(SelectionX11Test, TheAccessibilityBusGivesTheSelectedText) {
    auto app = client(true);
    ASSERT_TRUE(app);
    AtSpiSelection::prepare();
    ASSERT_TRUE(eventually([] { return AtSpiSelection::ready(); }, 20s, pump)) << "no accessibility bus";
    std::optional<std::string> text;
    // The application joins the registry a moment after it shows; a busy machine gets a longer wait.
    EXPECT_TRUE(eventually([&] { return (text = AtSpiSelection::read(2s)) == "beta"; }, 20s, pump)) << text.value_or("<none>");

    SelectionReader::Hooks hooks;
    hooks.accessibleSelection = [] { return AtSpiSelection::read(2s); };
    hooks.sendCopy = [] { ADD_FAILURE() << "no copy is needed"; };
    const ActionContext context = readWith(hooks);
    EXPECT_EQ(context.text, "beta");
    EXPECT_FALSE(context.fromClipboard);
}

TEST_F(SelectionX11Test, WithAccessibilityOffTheCopyGivesItAndTheClipboardComesBack) {
    auto app = client(false);
    ASSERT_TRUE(app);
    auto* data = new QMimeData;
    data->setText("held before");
    data->setData("application/x-pelmora-test", "private bytes");
    QGuiApplication::clipboard()->setMimeData(data);
    pump();

    AtSpiSelection::prepare();
    eventually([] { return AtSpiSelection::ready(); }, 20s, pump);
    EXPECT_EQ(AtSpiSelection::read(1s), std::nullopt) << "the application is not accessible";

    int copies = 0;
    SelectionReader::Hooks hooks;
    hooks.accessibleSelection = [] { return AtSpiSelection::read(1s); };
    hooks.sendCopy = [&] {
        ++copies;
        ASSERT_EQ(g_session->run({"xdotool", "key", "--clearmodifiers", "ctrl+c"}), 0);
    };
    bool paused = false;
    std::vector<bool> pauses;
    hooks.pauseHistory = [&](bool on) {
        paused = on;
        pauses.push_back(on);
    };
    const ActionContext context = readWith(hooks);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(context.text, "beta");
    EXPECT_FALSE(context.fromClipboard);
    EXPECT_EQ(pauses, (std::vector<bool>{true, false})) << "the history sees neither the copy nor the restore";
    EXPECT_EQ(fetch("UTF8_STRING"), "held before");
    EXPECT_EQ(fetch("application/x-pelmora-test"), "private bytes");
}

TEST_F(SelectionX11Test, WithNothingSelectedTheClipboardArrivesMarked) {
    auto app = client(false, true);
    ASSERT_TRUE(app);
    QGuiApplication::clipboard()->setText("https://example.org/page");
    pump();
    SelectionReader::Hooks hooks;
    hooks.sendCopy = [] { ASSERT_EQ(g_session->run({"xdotool", "key", "--clearmodifiers", "ctrl+c"}), 0); };
    const ActionContext context = readWith(hooks);
    EXPECT_TRUE(context.fromClipboard);
    EXPECT_EQ(context.url, "https://example.org/page");
}

// A terminal running a command, with its first line selected by a triple click: the desktop's
// reader takes the selection from PRIMARY, sends the terminal no key (a Ctrl+C would end the
// command) and leaves the clipboard alone.
TEST_F(SelectionX11Test, ATerminalsSelectionIsReadWithoutAKeyAndItsCommandGoesOn) {
    if (g_session->run({"sh", "-c", "command -v xterm >/dev/null"}) != 0)
        GTEST_SKIP() << "no xterm";
    const std::string pidFile = (std::filesystem::temp_directory_path() / ("pelmora-xterm-" + std::to_string(::getpid()))).string();
    std::filesystem::remove(pidFile);
    auto terminal = TestProcess::start({"xterm", "-T", "Selection terminal", "-geometry", "60x8+100+100", "-e", "sh", "-c",
                                        "echo Lighthouse keeper notes; echo $$ > " + pidFile + "; exec sleep 600"},
                                       g_session->env());
    ASSERT_TRUE(terminal);
    pid_t sleeping = 0;
    ASSERT_TRUE(eventually([&] {
        std::ifstream in(pidFile);
        return (in >> sleeping) && sleeping > 0;
    }, 20s, pump));
    std::string window;
    ASSERT_TRUE(eventually([&] {
        window = g_session->xdotoolOutput({"search", "--onlyvisible", "--name", "Selection terminal"});
        while (!window.empty() && (window.back() == '\n' || window.back() == ' '))
            window.pop_back();
        return !window.empty() && window.find('\n') == std::string::npos;
    }, 20s, pump));
    ASSERT_EQ(g_session->xdotool({"windowactivate", "--sync", window}), 0);
    ASSERT_EQ(g_session->xdotool({"mousemove", "--window", window, "20", "7", "click", "--repeat", "3", "--delay", "80", "1"}), 0);
    ASSERT_TRUE(eventually([&] {
        auto xclip = TestProcess::start({"xclip", "-o", "-selection", "primary"}, g_session->env());
        const auto line = xclip ? xclip->readLine(2s) : std::nullopt;
        return line && line->find("Lighthouse keeper notes") != std::string::npos;
    }, 10s, pump)) << "the triple click selected nothing";
    QGuiApplication::clipboard()->setText("held before");
    pump();

    int copies = 0;
    SelectionReader::Hooks hooks = SelectionReader::desktop(nullptr);
    ASSERT_TRUE(hooks.keysAllowed);
    EXPECT_FALSE(hooks.keysAllowed()) << "the terminal in front takes no key";
    hooks.sendCopy = [&] { ++copies; };
    const ActionContext context = readWith(hooks);
    EXPECT_EQ(copies, 0);
    EXPECT_NE(context.text.value_or("").find("Lighthouse keeper notes"), std::string::npos) << context.text.value_or("<none>");
    EXPECT_FALSE(context.fromClipboard);
    EXPECT_EQ(fetch("UTF8_STRING"), "held before");
    EXPECT_EQ(::kill(sleeping, 0), 0) << "the command goes on";
    terminal->stop();
    std::filesystem::remove(pidFile);
}

// Under a loaded run the window manager now and then lets a click pass without focusing the window
// (as a person would, the test clicks again). Each click waits out the double-click time first: a
// second click at the same spot, on this window or the one closed before it, would be a double
// click, which closes a pin.
static bool clickUntilActive(QWidget* window) {
    const QPointer<QWidget> watched(window);
    const auto doubleClick = std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto until = std::chrono::steady_clock::now() + doubleClick;
        while (std::chrono::steady_clock::now() < until)
            pump();
        if (!watched || g_session->run({"xdotool", "click", "1"}) != 0)
            return false;
        if (eventually([&] { return watched && watched->isActiveWindow(); }, 2s, pump))
            return true;
    }
    return false;
}

// The pin window on a real display, driven by real pointer and key events.
TEST(PinWindowX11, PlacedInsideTheScreenZoomedCopiedAndClosedByKeys) {
    ASSERT_EQ(g_session->run({"xdotool", "mousemove", "0", "0"}), 0);
    QImage picture(600, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    int copies = 0;
    PinWindow::onCopied() = [&] { ++copies; };
    PinWindow* pin = PinWindow::pin(picture, std::string("wide.png"));
    ASSERT_TRUE(eventually([&] { return pin->windowHandle() && pin->windowHandle()->isExposed() && pin->size() == QSize(320, 160); },
                           10s, pump));
    // Centred on the pointer in the corner, then kept 12 points inside the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(eventually([&] { return pin->frameGeometry().topLeft() == screen.topLeft() + QPoint(12, 12); }, 5s, pump))
        << pin->frameGeometry().x() << "," << pin->frameGeometry().y();

    const QPoint middle = pin->frameGeometry().center();
    ASSERT_EQ(g_session->run({"xdotool", "mousemove", std::to_string(middle.x()), std::to_string(middle.y()), "click", "4"}), 0);
    EXPECT_TRUE(eventually([&] { return pin->width() > 320; }, 5s, pump)) << "the wheel zooms";
    EXPECT_NEAR(static_cast<double>(pin->width()) / pin->height(), 2.0, 0.02);

    // A click gives the pin the keyboard (the window manager's doing, so it is awaited); then the
    // keys reach it.
    ASSERT_TRUE(clickUntilActive(pin)) << "the click gives the pin the keyboard";
    ASSERT_EQ(g_session->run({"xdotool", "key", "--clearmodifiers", "ctrl+c"}), 0);
    EXPECT_TRUE(eventually([&] { return copies == 1; }, 5s, pump)) << "Ctrl+C copies";
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(600, 300));
    ASSERT_EQ(g_session->run({"xdotool", "key", "Escape"}), 0);
    EXPECT_TRUE(eventually([] { return PinWindow::open().empty(); }, 5s, pump)) << "Escape closes";

    PinWindow* second = PinWindow::pin(picture, std::nullopt);
    // Shown is not yet mapped: a click before the window is on the screen would land elsewhere.
    ASSERT_TRUE(eventually([&] { return second->windowHandle() && second->windowHandle()->isExposed(); }, 10s, pump));
    const QPoint inside = second->frameGeometry().center();
    ASSERT_EQ(g_session->run({"xdotool", "mousemove", std::to_string(inside.x()), std::to_string(inside.y())}), 0);
    ASSERT_TRUE(clickUntilActive(second)) << "the click gives the pin the keyboard";
    ASSERT_EQ(g_session->run({"xdotool", "key", "--clearmodifiers", "ctrl+w"}), 0);
    EXPECT_TRUE(eventually([] { return PinWindow::open().empty(); }, 5s, pump)) << "Ctrl+W closes";
    PinWindow::onCopied() = nullptr;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Test listing needs no display.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).starts_with("--gtest_list_tests"))
            return RUN_ALL_TESTS();
    auto session = X11Session::start();
    if (!session) {
        std::fprintf(stderr, "no Xvfb\n");
        return 1;
    }
    g_session = session.get();
    qputenv("DISPLAY", QByteArray::fromStdString(session->display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    g_session = nullptr;
    return result;
}
