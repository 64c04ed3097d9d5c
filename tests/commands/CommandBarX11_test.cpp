// SPDX-License-Identifier: MIT
// The command bar on a real X server with a window manager: the bar's shortcut over another
// program's window opens the bar with the keyboard and that program as its front application,
// typing reaches the search, Escape clears then closes. This program is also its own helper:
// "--front" shows a window that takes the keyboard and says "ready"; "--menus" shows a window with
// a menu bar and prints the title of each item pressed. Menus are read over the accessibility bus
// of the private session the test runs in.
#include "X11Session.h"

#include "commands/Calculator.h"
#include "commands/CommandsSuite.h"

#include "host/AtSpiAccessibility.h"
#include "host/QtRunLoop.h"
#include "platform/Desktop.h"
#include "platform/HotKeyCenter.h"
#include "spine/SuiteSettings.h"

#include <QApplication>
#include <QGuiApplication>
#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <cstring>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

X11Session* g_session = nullptr;
std::string g_self;
Desktop* g_desktop = nullptr;

void pump() {
    if (g_desktop)
        g_desktop->dispatchPending();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

unsigned long ownKeyWindow() {
    QWindow* window = QGuiApplication::focusWindow();
    if (!window || !window->isVisible())
        return 0;
    return g_session->focusedWindow() == window->winId() ? window->winId() : 0;
}

// The xdotool name of a shortcut.
std::string barKeyName(const KeyCombo& combo) {
    return combo.modifiers & KeyCombo::controlMask ? "ctrl+alt+space" : "alt+space";
}

int frontHelper(int argc, char** argv) {
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setWindowTitle("Front");
    edit.resize(300, 60);
    edit.show();
    edit.activateWindow();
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

int menusHelper(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Menus");
    const auto report = [](QAction* action) {
        QObject::connect(action, &QAction::triggered, [action] {
            std::printf("pressed %s\n", action->text().toUtf8().constData());
            std::fflush(stdout);
        });
        return action;
    };
    QMenu* file = window.menuBar()->addMenu("File");
    report(file->addAction("New Window"))->setShortcut(QKeySequence("Ctrl+Shift+N"));
    file->addSeparator();
    QAction* save = report(file->addAction("Save"));
    save->setEnabled(false);
    QMenu* recent = file->addMenu("Recent");
    QMenu* projects = recent->addMenu("Projects");
    report(projects->addAction("Alpha"));
    QMenu* deep = projects->addMenu("Deep");
    report(deep->addAction("Too deep"));
    QMenu* edit = window.menuBar()->addMenu("Edit");
    report(edit->addAction("Find"))->setShortcut(QKeySequence("Ctrl+F"));
    window.resize(400, 200);
    window.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

} // namespace

TEST(CommandBarX11, AProgramsMenusAreReadAndPressedOverTheAccessibilityBus) {
    std::vector<std::string> env = g_session->env();
    env.push_back("QT_QPA_PLATFORM=xcb");
    // Qt turns its accessibility on whenever this is set, whatever the value.
    env.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
    auto app = TestProcess::start({g_self, "--menus"}, env);
    ASSERT_TRUE(app);
    std::optional<std::string> line;
    ASSERT_TRUE(eventually([&] { return (line = app->readLine(50ms)).has_value(); }, 20s, pump));
    ASSERT_EQ(line, "ready");

    AtSpiAccessibility host({}, 2s);
    ASSERT_TRUE(host.trusted()) << "no accessibility bus";
    std::vector<MenuRecord> records;
    // The application joins the registry a moment after it shows.
    ASSERT_TRUE(eventually([&] { return !(records = MenuIndex::collect(host, app->pid(), 0)).empty(); }, 20s, pump));
    std::vector<std::string> paths;
    for (const MenuRecord& record : records) {
        std::string path;
        for (const auto& part : record.path)
            path += "/" + part;
        paths.push_back(path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/File/New Window", "/File/Save", "/File/Recent/Projects/Alpha", "/Edit/Find"}));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].shortcut, "Ctrl+Shift+N");
    EXPECT_EQ(records[3].shortcut, "Ctrl+F");
    EXPECT_TRUE(records[0].enabled);
    EXPECT_FALSE(records[1].enabled);
    EXPECT_TRUE(host.perform(records[3].element, "AXPress"));
    ASSERT_TRUE(eventually([&] { return (line = app->readLine(50ms)).has_value(); }, 10s, pump));
    EXPECT_EQ(line, "pressed Find");
    app->stop();
}

TEST(CommandBarX11, TheShortcutOpensTheBarOverTheProgramInFront) {
    QtRunLoop loop;
    static Desktop* desktop = Desktop::open(loop).release();
    g_desktop = desktop;
    std::vector<std::string> env = g_session->env();
    env.push_back("QT_QPA_PLATFORM=xcb");
    auto front = TestProcess::start({g_self, "--front"}, env);
    ASSERT_TRUE(front);
    std::optional<std::string> line;
    ASSERT_TRUE(eventually([&] { return (line = front->readLine(50ms)).has_value(); }, 20s, pump));
    ASSERT_EQ(line, "ready");

    // An application installed for the person, listed as the program lists applications.
    std::string pattern = (fs::temp_directory_path() / "commandbar-apps-XXXXXX").string();
    const fs::path data = ::mkdtemp(pattern.data());
    const fs::path launched = data / "launched";
    fs::create_directories(data / "applications");
    std::ofstream(data / "applications/quillpad.desktop")
        << "[Desktop Entry]\nType=Application\nName=Quillpad\nExec=sh -c \"echo yes > '" << launched.string() << "'\"\n";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    std::shared_ptr<AppIndex> apps = CommandsSuite::desktopApps(loop);
    auto bar = CommandBar::onDesktop(
        loop,
        [apps] {
            CommandSources sources;
            sources.apps = apps->apps();
            sources.calculate = [](const std::string& q) { return Calculator::evaluate(q); };
            sources.formatNumber = [](double v) { return Calculator::format(v); };
            return sources;
        },
        [apps] { apps->refresh(); });
    CommandsSuite suite(HotKeyCenter::shared(), std::move(bar));
    SuiteSettings settings;
    settings.commandBar = true;
    suite.apply(settings);
    ASSERT_TRUE(HotKeyCenter::shared().isRegistered(CommandsSuite::barKey));

    // Pressed until the bar is open with the keyboard: a press the window manager takes for
    // itself is tried again; a bar already open is only waited for.
    const bool opened = eventually([&] {
        if (!suite.bar().isOpen())
            g_session->xdotool({"key", "--clearmodifiers", barKeyName(suite.barCombo())});
        return eventually([&] { return suite.bar().isOpen() && ownKeyWindow() != 0; }, 3s, pump);
    }, 20s);
    ASSERT_TRUE(opened) << "the shortcut never opened the bar with the keyboard";
    EXPECT_EQ(suite.bar().frontPID(), front->pid());

    g_session->xdotool({"type", "--delay", "30", "2+2"});
    ASSERT_TRUE(eventually([&] { return suite.bar().model().query == "2+2"; }, 10s, pump)) << suite.bar().model().query;
    ASSERT_FALSE(suite.bar().model().results.empty());
    EXPECT_EQ(suite.bar().model().results.front().title, "= 4");
    g_session->xdotool({"key", "Escape"});
    ASSERT_TRUE(eventually([&] { return suite.bar().model().query.empty(); }, 5s, pump));
    EXPECT_TRUE(suite.bar().isOpen());
    g_session->xdotool({"key", "Escape"});
    EXPECT_TRUE(eventually([&] { return !suite.bar().isOpen(); }, 5s, pump));

    // With this program's own window in front, the bar works over the program that was there before.
    QLineEdit own;
    own.setWindowTitle("Own");
    own.show();
    ASSERT_TRUE(eventually([&] {
        g_session->xdotool({"windowactivate", std::to_string(own.winId())});
        return eventually([&] { return ownKeyWindow() == own.winId(); }, 2s, pump);
    }, 20s)) << "this program's window never came to the front";
    const bool reopened = eventually([&] {
        if (!suite.bar().isOpen())
            g_session->xdotool({"key", "--clearmodifiers", barKeyName(suite.barCombo())});
        return eventually([&] { return suite.bar().isOpen(); }, 3s, pump);
    }, 20s);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(suite.bar().frontPID(), front->pid());
    EXPECT_EQ(suite.bar().model().query, "");

    // The application's name typed, Return launches it.
    g_session->xdotool({"type", "--delay", "30", "quillpad"});
    const std::string row = "app:" + (data / "applications/quillpad.desktop").string();
    ASSERT_TRUE(eventually([&] {
        const CommandResult* selected = suite.bar().model().selected();
        return suite.bar().model().query == "quillpad" && selected && selected->id == row;
    }, 10s, pump)) << "the installed application is not the top row";
    g_session->xdotool({"key", "Return"});
    EXPECT_TRUE(eventually([&] { return !suite.bar().isOpen() && fs::exists(launched); }, 10s, pump))
        << "Return did not launch the application";
    own.hide();
    front->stop();
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(data);
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--front") == 0)
        return frontHelper(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--menus") == 0)
        return menusHelper(argc, argv);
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
