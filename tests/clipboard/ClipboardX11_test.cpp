// SPDX-License-Identifier: MIT
// The history on a real X server: xclip and small Qt owners copy, the history records within a
// poll, its own writes carry the marker, and Ctrl+Alt+Shift+V pastes plain text into a Qt
// window, then offers every original target again. This program is also its own helpers:
// "--owner rich|secret" owns a multi-target copy, "--receiver" is a text window that prints
// what it got, "--silent" owns the clipboard and never answers, "--forking" serves it from a
// forked copy as xclip does.
#include "X11Session.h"

#include "clipboard/ClipboardPanel.h"
#include "clipboard/ClipboardSuite.h"

#include "actions/SelectionReader.h"

#include "host/QtRunLoop.h"
#include "host/X11Pasteboard.h"
#include "platform/Desktop.h"
#include "platform/HotKeyCenter.h"
#include "platform/PlatformHosts.h"
#include "platform/kit/Overlay.h"
#include "spine/SuiteSettings.h"

#include <Base/Files.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

X11Session* g_session = nullptr;
std::string g_self;

Desktop* g_desktop = nullptr;

// The program's loop also empties Xlib's queue before it sleeps: events read there while a reply
// was awaited never wake the socket, and a hot key among them would wait for the next event.
void pump() {
    if (g_desktop)
        g_desktop->dispatchPending();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The shared hot-key centre keeps the first desktop's keys for the process, so every test that
// holds shortcuts uses one desktop, kept until exit.
void openDesktopOnce() {
    static QtRunLoop desktopLoop;
    static Desktop* desktop = Desktop::open(desktopLoop).release();
    g_desktop = desktop;
}

// The window of this program that has the keyboard on the X server, as Qt knows it; 0 otherwise.
unsigned long ownKeyWindow() {
    QWindow* window = QGuiApplication::focusWindow();
    if (!window || !window->isVisible())
        return 0;
    return g_session->focusedWindow() == window->winId() ? window->winId() : 0;
}

std::unique_ptr<TestProcess> helper(std::vector<std::string> args) {
    args.insert(args.begin(), g_self);
    std::vector<std::string> env = g_session->env();
    env.push_back("QT_QPA_PLATFORM=xcb");
    auto process = TestProcess::start(args, env);
    if (!process)
        return nullptr;
    std::optional<std::string> line;
    eventually([&] { return (line = process->readLine(50ms)).has_value(); }, 20s, pump);
    if (line != "ready")
        return nullptr;
    return process;
}

// xclip takes the clipboard with one target and the file's bytes, and serves it from then on.
void xclipCopy(const std::string& target, const std::string& bytes) {
    const fs::path file = fs::temp_directory_path() / ("clip-x11-" + std::to_string(::getpid()));
    std::ofstream(file, std::ios::binary) << bytes;
    g_session->run({"xclip", "-i", "-selection", "clipboard", "-t", target, file.string()});
    fs::remove(file);
}

std::string xclipRead(const std::string& target) {
    auto xclip = TestProcess::start({"sh", "-c", "xclip -o -selection clipboard -t \"$0\"; echo", target}, g_session->env());
    std::string text;
    std::optional<std::string> line;
    eventually([&] {
        while ((line = xclip->readLine(10ms)))
            text += *line + "\n";
        return xclip->wait(1ms).has_value();
    }, 10s, pump);
    return text;
}

std::string imageBytes(const char* format) {
    QImage image(8, 5, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

class ClipboardX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("clipboard-x11-" + std::to_string(::getpid()));
        fs::remove_all(root);
        board = std::make_unique<X11Pasteboard>(loop);
        ClipboardHistory::Hooks hooks;
        hooks.frontApp = [] { return std::nullopt; };
        hooks.keepClipboard = [] { return [] {}; };
        history = std::make_unique<ClipboardHistory>(loop, *board, root / "Clipboard", std::move(hooks));
        history->start();
    }
    void TearDown() override {
        history.reset();
        board.reset();
        fs::remove_all(root);
    }
    // Waits for the history to hold this many entries.
    bool holds(std::size_t count) {
        return eventually([&] { return history->items().size() == count; }, 10s, pump);
    }
    // A few polls go by.
    void polls(int count = 3) {
        const auto until = std::chrono::steady_clock::now() + ClipboardHistory::pollInterval * count;
        while (std::chrono::steady_clock::now() < until)
            pump();
    }

    QtRunLoop loop;
    fs::path root;
    std::unique_ptr<X11Pasteboard> board;
    std::unique_ptr<ClipboardHistory> history;
};

} // namespace

TEST_F(ClipboardX11Test, OtherProgramsCopiesAreRecordedClassified) {
    xclipCopy("UTF8_STRING", "Привіт, світе");
    ASSERT_TRUE(holds(1));
    EXPECT_EQ(history->items()[0].kind, ClipItem::Kind::text);
    EXPECT_EQ(*history->items()[0].text, "Привіт, світе");

    xclipCopy("UTF8_STRING", "https://example.com/x");
    ASSERT_TRUE(holds(2));
    EXPECT_EQ(history->items()[0].kind, ClipItem::Kind::link);

    xclipCopy("text/plain;charset=utf-8", "#0a0B0c");
    ASSERT_TRUE(holds(3));
    EXPECT_EQ(history->items()[0].kind, ClipItem::Kind::color);

    xclipCopy("image/png", imageBytes("PNG"));
    ASSERT_TRUE(holds(4));
    EXPECT_EQ(history->items()[0].title(), "8 \u00D7 5");

    xclipCopy("image/tiff", imageBytes("TIFF"));
    ASSERT_TRUE(holds(5));
    const ClipItem tiff = history->items()[0];
    EXPECT_EQ(tiff.kind, ClipItem::Kind::image);

    xclipCopy("text/uri-list", "file:///tmp/a%20b.txt\r\nfile:///tmp/c.txt\r\n");
    ASSERT_TRUE(holds(6));
    EXPECT_EQ(history->items()[0].files, (std::vector<std::string>{"/tmp/a b.txt", "/tmp/c.txt"}));

    // A repeat moves forward.
    xclipCopy("UTF8_STRING", "Привіт, світе");
    polls();
    ASSERT_EQ(history->items().size(), 6u);
    EXPECT_EQ(*history->items()[0].text, "Привіт, світе");

    history->flushFiles();
    const auto png = base::readRegularFile(history->file(tiff.id, "png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->substr(1, 3), "PNG");
}

TEST_F(ClipboardX11Test, RichCopiesKeepTheirHtmlAndSecretsAreSkipped) {
    auto secret = helper({"--owner", "secret"});
    ASSERT_TRUE(secret);
    polls();
    EXPECT_TRUE(history->items().empty());

    auto rich = helper({"--owner", "rich"});
    ASSERT_TRUE(rich);
    ASSERT_TRUE(holds(1));
    const ClipItem item = history->items()[0];
    EXPECT_EQ(*item.text, "Bold words");
    EXPECT_EQ(item.rich, "html");
    history->flushFiles();
    EXPECT_EQ(base::readRegularFile(history->file(item.id, "html")), "<b>Bold</b> words");
}

TEST_F(ClipboardX11Test, ACopyIsCreditedToTheProgramThatMadeItNotToTheOneInFront) {
    openDesktopOnce();
    // The history as the program makes it: the front application from the desktop's workspace.
    history.reset();
    ClipboardHistory::Hooks hooks;
    hooks.keepClipboard = [] { return [] {}; };
    history = std::make_unique<ClipboardHistory>(loop, *board, root / "Clipboard", std::move(hooks));
    history->start();
    auto front = helper({"--receiver"});
    ASSERT_TRUE(front);
    std::optional<std::string> frontName;
    ASSERT_TRUE(eventually([&] {
        for (const auto& app : platformHosts().workspace->runningApplications())
            if (app.active && app.pid == front->pid())
                frontName = app.name;
        return frontName.has_value();
    }, 10s, pump)) << "the window in front is not the workspace's front application";

    // xclip's window names neither its process nor a class: the server knows whose it is.
    xclipCopy("UTF8_STRING", "copied by a script");
    ASSERT_TRUE(holds(1));
    EXPECT_EQ(history->items()[0].appName, "xclip");
    EXPECT_NE(history->items()[0].appName, frontName);

    // An owner that forked to serve, with another program (no X client) orphaned between the
    // two: the copy is the serving copy's, named as this program.
    auto forking = helper({"--forking"});
    ASSERT_TRUE(forking);
    ASSERT_TRUE(forking->wait(10s).has_value());
    ASSERT_TRUE(holds(2));
    EXPECT_EQ(*history->items()[0].text, "served after a fork");
    EXPECT_EQ(history->items()[0].appName, fs::path(g_self).filename().string().substr(0, 15));

    // A program that owns the clipboard with windows of its own is named by its process too.
    auto rich = helper({"--owner", "rich"});
    ASSERT_TRUE(rich);
    ASSERT_TRUE(holds(3));
    std::ifstream comm("/proc/" + std::to_string(rich->pid()) + "/comm");
    std::string ownerName;
    std::getline(comm, ownerName);
    ASSERT_FALSE(ownerName.empty());
    EXPECT_EQ(history->items()[0].appName, ownerName);
}

TEST_F(ClipboardX11Test, AHundredMegabyteCopyIsReadOnlyAsFarAsTheHistoryKeepsIt) {
    std::string large(std::size_t(100) << 20, 'a');
    for (std::size_t i = 0; i < large.size(); i += 4096)
        large[i] = '\n';
    const std::uint64_t before = board->bytesReceived();
    xclipCopy("UTF8_STRING", large);
    large.clear();
    large.shrink_to_fit();
    ASSERT_TRUE(holds(1));
    EXPECT_LE(board->bytesReceived() - before, history->itemLimit + (std::size_t(1) << 20))
        << "the copy was read past what the history keeps";
    const ClipItem item = history->items()[0];
    EXPECT_TRUE(item.longText);
    history->flushFiles();
    EXPECT_EQ(history->fullText(item).size(), history->itemLimit);
    // The owner, whose transfer was stopped, still answers, and the next copy is read whole.
    EXPECT_NE(xclipRead("TARGETS").find("UTF8_STRING"), std::string::npos);
    xclipCopy("UTF8_STRING", "after the large copy");
    ASSERT_TRUE(holds(2));
    EXPECT_EQ(*history->items()[0].text, "after the large copy");
}

TEST_F(ClipboardX11Test, AnOwnerThatNeverAnswersHoldsNothingUp) {
    auto silent = helper({"--silent"});
    ASSERT_TRUE(silent);
    // The main loop keeps turning while the reader waits for the owner.
    int turns = 0;
    QTimer counter;
    QObject::connect(&counter, &QTimer::timeout, [&] { ++turns; });
    counter.start(50);
    polls(5);
    EXPECT_GT(turns, 20);
    EXPECT_TRUE(history->items().empty());
    silent->stop();
    xclipCopy("UTF8_STRING", "after the silence");
    ASSERT_TRUE(holds(1));
}

TEST_F(ClipboardX11Test, WritesCarryTheMarkerAndAreNotRecorded) {
    xclipCopy("UTF8_STRING", "first");
    ASSERT_TRUE(holds(1));
    xclipCopy("UTF8_STRING", "second");
    ASSERT_TRUE(holds(2));
    history->write(history->items()[1], false);
    EXPECT_EQ(*history->items()[0].text, "first");
    const std::string targets = xclipRead("TARGETS");
    EXPECT_NE(targets.find("com.pelmora.clipboard"), std::string::npos) << targets;
    EXPECT_EQ(xclipRead("UTF8_STRING"), "first\n");
    polls();
    EXPECT_EQ(history->items().size(), 2u);
}

TEST(ClipboardX11Keys, PlainPasteTypesPlainTextAndPutsEveryTargetBack) {
    QtRunLoop loop;
    openDesktopOnce();
    const fs::path root = fs::temp_directory_path() / ("clipboard-keys-" + std::to_string(::getpid()));
    ClipboardHistory::Hooks hooks;
    hooks.frontApp = [] { return std::nullopt; };
    hooks.keepClipboard = [] { return [snapshot = PasteboardSnapshot::take()] { snapshot.restore(); }; };
    auto suite = std::make_unique<ClipboardSuite>(loop, std::make_unique<X11Pasteboard>(loop), root / "Clipboard",
                                                  std::move(hooks), HotKeyCenter::shared());
    SuiteSettings settings;
    suite->apply(settings);
    ASSERT_TRUE(HotKeyCenter::shared().isRegistered(ClipboardSuite::plainKey));

    auto rich = helper({"--owner", "rich"});
    ASSERT_TRUE(rich);
    ASSERT_TRUE(eventually([&] { return suite->history().items().size() == 1; }, 10s, pump));
    const std::string before = xclipRead("TARGETS");
    ASSERT_NE(before.find("text/html"), std::string::npos) << before;

    auto receiver = helper({"--receiver"});
    ASSERT_TRUE(receiver);
    g_session->xdotool({"key", "--clearmodifiers", "ctrl+alt+shift+v"});
    std::optional<std::string> got;
    eventually([&] { return (got = receiver->readLine(20ms)).has_value(); }, 10s, pump);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "got:Bold words|bold:0");

    // 0.6 s later the clipboard offers what it offered before, and nothing was recorded.
    std::string now;
    auto everyTargetBack = [&] {
        now = xclipRead("TARGETS");
        std::istringstream lines(before);
        for (std::string target; std::getline(lines, target);)
            if (!target.empty() && now.find(target + "\n") == std::string::npos)
                return false;
        return now.find("com.pelmora.clipboard") == std::string::npos;
    };
    EXPECT_TRUE(eventually(everyTargetBack, 10s, pump)) << "before:\n" << before << "now:\n" << now;
    EXPECT_EQ(xclipRead("text/html"), "<b>Bold</b> words\n");
    const auto settle = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < settle)
        pump();
    EXPECT_EQ(suite->history().items().size(), 1u);
    suite.reset();
    fs::remove_all(root);
}

TEST(ClipboardX11Panel, CtrlAltVOpensThePanelWhoseChoiceArrivesInTheFrontWindow) {
    QtRunLoop loop;
    openDesktopOnce();
    const fs::path root = fs::temp_directory_path() / ("clipboard-panel-" + std::to_string(::getpid()));
    ClipboardHistory::Hooks hooks;
    hooks.frontApp = [] { return std::nullopt; };
    auto suite = std::make_unique<ClipboardSuite>(loop, std::make_unique<X11Pasteboard>(loop), root / "Clipboard",
                                                  std::move(hooks), HotKeyCenter::shared());
    auto panel = ClipboardPanel::onDesktop(loop, suite->history());
    suite->panel.toggle = [&] { panel->toggle(); };
    suite->panel.open = [&] { panel->open(); };
    suite->panel.close = [&] { panel->close(); };
    SuiteSettings settings;
    suite->apply(settings);
    ASSERT_TRUE(HotKeyCenter::shared().isRegistered(ClipboardSuite::panelKey));

    for (const char* text : {"alpha one", "bravo two", "charlie three"}) {
        const std::size_t before = suite->history().items().size();
        xclipCopy("UTF8_STRING", text);
        ASSERT_TRUE(eventually([&] { return suite->history().items().size() == before + 1; }, 10s, pump)) << text;
    }
    auto receiver = helper({"--receiver"});
    ASSERT_TRUE(receiver);
    auto nextLine = [&] {
        std::optional<std::string> got;
        eventually([&] { return (got = receiver->readLine(20ms)).has_value(); }, 10s, pump);
        return got.value_or("");
    };

    // Ctrl+Alt+V until the panel is open with the keyboard: a press the window manager's own
    // handling of the front window swallows is tried again, and keys typed before the panel has
    // the keyboard would reach the window behind. A panel already open is only waited for, so a
    // late press never closes it.
    auto openPanel = [&] {
        return eventually([&] {
            if (!panel->isOpen())
                g_session->xdotool({"key", "--clearmodifiers", "ctrl+alt+v"});
            return eventually([&] { return panel->isOpen() && ownKeyWindow() != 0; }, 3s, pump);
        }, 20s);
    };

    // Search by a word of the second copy, then Return.
    ASSERT_TRUE(openPanel()) << "Ctrl+Alt+V never opened the panel with the keyboard";
    g_session->xdotool({"type", "--delay", "30", "BRAVO"});
    ASSERT_TRUE(eventually([&] { return panel->browser().query() == "BRAVO"; }, 10s, pump)) << panel->browser().query();
    g_session->xdotool({"key", "Return"});
    EXPECT_EQ(nextLine(), "got:bravo two|bold:0");
    EXPECT_FALSE(panel->isOpen());
    EXPECT_EQ(*suite->history().items()[0].text, "bravo two") << "the pasted entry moved to the front";

    // Ctrl+3 pastes the third row; Escape with an empty search closes without pasting.
    ASSERT_TRUE(openPanel());
    g_session->xdotool({"key", "ctrl+3"});
    EXPECT_EQ(nextLine(), "got:bravo twoalpha one|bold:0");
    ASSERT_TRUE(openPanel());
    g_session->xdotool({"key", "Escape"});
    EXPECT_TRUE(eventually([&] { return !panel->isOpen(); }, 5s, pump));

    // Opened again at once, while it still fades out, it stays open; switching the history off
    // closes it.
    g_session->xdotool({"key", "--clearmodifiers", "ctrl+alt+v"});
    ASSERT_TRUE(eventually([&] { return panel->isOpen(); }, 10s, pump));
    const auto fadedOut = std::chrono::steady_clock::now() + 2 * std::chrono::milliseconds(int(Glass::kFadeOutSeconds * 1000));
    while (std::chrono::steady_clock::now() < fadedOut)
        pump();
    EXPECT_TRUE(panel->isOpen()) << "the end of the fade-out closed the panel opened again";
    settings.clipboard.set(false);
    suite->apply(settings);
    EXPECT_FALSE(panel->isOpen());
    panel.reset();
    suite.reset();
    fs::remove_all(root);
}

// --- the helpers

namespace {

int ownerHelper(int argc, char** argv, const std::string& mode) {
    QApplication app(argc, argv);
    auto* data = new QMimeData;
    if (mode == "rich") {
        data->setText("Bold words");
        data->setHtml("<b>Bold</b> words");
    } else {
        data->setText("hunter2");
        data->setData("x-kde-passwordManagerHint", "secret");
    }
    QGuiApplication::clipboard()->setMimeData(data);
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

int receiverHelper(int argc, char** argv) {
    QApplication app(argc, argv);
    QTextEdit edit;
    edit.setAcceptRichText(true);
    edit.resize(400, 200);
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    QObject::connect(&edit, &QTextEdit::textChanged, [&] {
        const bool bold = edit.toHtml().contains("font-weight:700") || edit.toHtml().contains("font-weight:600");
        std::printf("got:%s|bold:%d\n", edit.toPlainText().toUtf8().constData(), bold ? 1 : 0);
        std::fflush(stdout);
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (edit.hasFocus() && edit.isActiveWindow()) {
            std::printf("ready\n");
            std::fflush(stdout);
            poll.stop();
        }
    });
    poll.start(50);
    return app.exec();
}

int silentHelper() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 9, "CLIPBOARD"), nullptr);
    xcb_set_selection_owner(connection, window, reply->atom, XCB_CURRENT_TIME);
    std::free(reply);
    xcb_flush(connection);
    std::printf("ready\n");
    std::fflush(stdout);
    // Never reads a request, so never answers one.
    for (;;)
        std::this_thread::sleep_for(1h);
}

// Owns the clipboard as xclip does, then forks into the background to serve it; just before,
// another program is left orphaned with a process number between the two, as a busy machine
// does. The serving copy answers TARGETS and UTF8_STRING with "served after a fork".
int forkingHelper() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const auto atom = [&](const char* name) {
        auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    const xcb_atom_t clipboard = atom("CLIPBOARD"), targets = atom("TARGETS"), utf8 = atom("UTF8_STRING");
    const pid_t first = ::getpid();
    // The orphan: a program without X, its parent gone at once.
    if (const pid_t middle = ::fork(); middle == 0) {
        if (::fork() == 0) {
            // Not holding the test's output open: ctest would wait for it.
            const int nothing = ::open("/dev/null", O_RDWR);
            ::dup2(nothing, 1);
            ::dup2(nothing, 2);
            ::execl("/bin/sleep", "sleep", "20", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::_exit(0);
    } else if (middle > 0) {
        ::waitpid(middle, nullptr, 0);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    if (::fork() != 0)
        ::_exit(0);
    // The clipboard is taken once the first process is gone for good (reaped by the test), as
    // the server then names a process that no longer exists.
    while (::kill(first, 0) == 0)
        std::this_thread::sleep_for(10ms);
    xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
    xcb_flush(connection);
    const std::string text = "served after a fork";
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const auto kind = event->response_type & 0x7f;
        if (kind == XCB_SELECTION_CLEAR)
            ::_exit(0);
        if (kind == XCB_SELECTION_REQUEST) {
            auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
            xcb_atom_t property = request->property == XCB_ATOM_NONE ? request->target : request->property;
            if (request->target == targets) {
                const xcb_atom_t list[] = {targets, utf8};
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                                    2, list);
            } else if (request->target == utf8) {
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, utf8, 8,
                                    text.size(), text.data());
            } else {
                property = XCB_ATOM_NONE;
            }
            xcb_selection_notify_event_t notify{};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request->time;
            notify.requestor = request->requestor;
            notify.selection = request->selection;
            notify.target = request->target;
            notify.property = property;
            xcb_send_event(connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
            xcb_flush(connection);
        }
        std::free(event);
    }
    ::_exit(0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--owner") == 0 && argc > 2)
        return ownerHelper(argc, argv, argv[2]);
    if (argc > 1 && std::strcmp(argv[1], "--receiver") == 0)
        return receiverHelper(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--silent") == 0)
        return silentHelper();
    if (argc > 1 && std::strcmp(argv[1], "--forking") == 0)
        return forkingHelper();
    ::testing::InitGoogleTest(&argc, argv);
    g_self = fs::read_symlink("/proc/self/exe").string();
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
