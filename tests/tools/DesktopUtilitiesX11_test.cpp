// SPDX-License-Identifier: MIT
// The utilities on a private X server through the model, as the tools tab runs them: "Copy IP"
// puts the address on the real X clipboard, which xclip reads back; "Terminal" starts the program
// of a desktop entry on the display; and the app chooser opens above a floating panel.
#include "X11Session.h"

#include "panel/AppModel.h"
#include "tools/DesktopUtilities.h"

#include "host/DefaultsStore.h"
#include "host/QtRunLoop.h"

#include <Base/Files.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

X11Session* g_session = nullptr;

void pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Everything a program prints, once it has ended.
std::string output(const std::vector<std::string>& argv) {
    // The last line may lack its line break: the echo ends it.
    std::vector<std::string> shell{"sh", "-c", "\"$@\"; echo", "sh"};
    shell.insert(shell.end(), argv.begin(), argv.end());
    auto process = TestProcess::start(shell, g_session->env());
    std::string text;
    std::optional<std::string> line;
    eventually(
        [&] {
            while ((line = process->readLine(10ms)))
                text += (text.empty() ? "" : "\n") + *line;
            return process->wait(1ms).has_value();
        },
        10s, pump);
    while ((line = process->readLine(10ms)))
        text += (text.empty() ? "" : "\n") + *line;
    return text;
}

// The window a window is transient for, as xprop tells it; 0 for none.
unsigned long transientFor(unsigned long window) {
    // "WM_TRANSIENT_FOR(WINDOW): window id # 0x1400007"
    const std::string text = output({"xprop", "-id", std::to_string(window), "WM_TRANSIENT_FOR"});
    const auto hash = text.find("# 0x");
    return hash == std::string::npos ? 0 : std::stoul(text.substr(hash + 2), nullptr, 16);
}

class DesktopUtilitiesX11 : public ::testing::Test {
protected:
    DesktopUtilitiesX11() {
        std::string pattern = (fs::temp_directory_path() / "utilities-x11-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        // Only the test's own desktop entries are found.
        ::setenv("XDG_DATA_HOME", (folder / "home").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (folder / "data").c_str(), 1);
    }
    ~DesktopUtilitiesX11() override {
        model.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    void make() {
        AppModel::Hosts hosts{loop, defaults, nullptr, {"PELMORA"}, "1.2", nullptr};
        hosts.utilityDesktop = &desktop;
        hosts.utilitiesFolder = folder / "support";
        model = std::make_unique<AppModel>(std::move(hosts), false);
        model->onHide = [this] { ++hides; };
    }

    fs::path folder;
    QtRunLoop loop;
    MemoryDefaults defaults;
    DesktopUtilities desktop;
    std::unique_ptr<AppModel> model;
    int hides = 0;
};

TEST_F(DesktopUtilitiesX11, CopyIPPutsTheAddressOnTheClipboard) {
    const auto address = UtilityStore::localIPv4();
    if (!address)
        GTEST_SKIP() << "this machine has no IPv4 address but the loopback one";
    make();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    model->run(BuiltinUtility::copyIP);
    ASSERT_TRUE(eventually([&] { return model->toast().has_value(); }, 10s, pump));
    EXPECT_EQ(model->toast()->text, "Copied " + *address);
    EXPECT_EQ(model->toast()->symbol, "network");
    EXPECT_EQ(hides, 0) << "the panel stays for the clipboard";
    EXPECT_EQ(output({"xclip", "-o", "-selection", "clipboard"}), *address);
}

// Debian's own choice of terminal (the x-terminal-emulator alternative every terminal package
// registers under) comes before any desktop entry, and starts on the panel's display.
TEST_F(DesktopUtilitiesX11, TheTerminalIsTheDesktopsDefaultStartedOnTheDisplay) {
    const fs::path marker = folder / "started";
    const fs::path program = folder / "bin" / "x-terminal-emulator";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\nprintf '%s|%s' \"$DISPLAY\" \"$1\" > '" << marker.string() << ".part'\nmv '"
                           << marker.string() << ".part' '" << marker.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    fs::create_directories(folder / "data" / "applications");
    std::ofstream(folder / "data" / "applications" / "xterm.desktop")
        << "[Desktop Entry]\nType=Application\nName=Another terminal\nExec=/bin/false %U\n";
    const std::string path = ::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", ((folder / "bin").string() + ":" + path).c_str(), 1);
    make();
    model->run(BuiltinUtility::terminal);
    EXPECT_EQ(hides, 1) << "the panel steps aside for a program";
    ASSERT_TRUE(eventually([&] { return fs::exists(marker); }, 10s, pump));
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(base::readRegularFile(marker).value_or(""), g_session->display() + "|");
    for (int round = 0; round < 5; ++round)
        pump();
    EXPECT_FALSE(model->toast()) << "an opened program is told by itself";
}

TEST_F(DesktopUtilitiesX11, TheAppChooserOpensAboveTheFloatingPanel) {
    make();
    UtilityStore& store = model->utilities();
    const fs::path entry = folder / "apps" / "notes.desktop";
    fs::create_directories(entry.parent_path());
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Notes\nExec=/bin/true\n";

    // A frameless window that floats above the others and has the keyboard, as the panel does.
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    panel.resize(372, 500);
    panel.show();

    for (bool choose : {false, true}) {
        // The person presses "Choose app…" in the panel.
        panel.activateWindow();
        ASSERT_TRUE(eventually([&] { return QApplication::activeWindow() == &panel; }, 10s, pump));
        std::optional<X11Session::ManagedWindow> chooser;
        unsigned long owner = 0;
        // Watches for the chooser while it runs, then answers it as a person would.
        QTimer watch;
        int ticks = 0;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QFileDialog* dialog = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* shown = qobject_cast<QFileDialog*>(top); shown && shown->isVisible())
                    dialog = shown;
            if (!dialog)
                return;
            for (const auto& window : g_session->managedWindows(::getpid()))
                if (window.window == dialog->winId())
                    chooser = window;
            if ((!chooser || !chooser->has("ABOVE")) && ++ticks < 200)
                return;
            watch.stop();
            owner = transientFor(dialog->winId());
            if (choose) {
                // The file typed into the chooser's field, then Open.
                if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(QString::fromStdString(entry.string()));
                static_cast<QDialog*>(dialog)->accept();
            } else {
                dialog->reject();
            }
        });
        watch.start(50);
        model->chooseUtilityApp();
        ASSERT_TRUE(chooser) << "the chooser was never managed";
        EXPECT_TRUE(chooser->has("ABOVE")) << "it floats above the others";
        EXPECT_EQ(owner, panel.winId()) << "it belongs to the panel";
        EXPECT_EQ(store.draftTarget(), choose ? entry.string() : "");
        EXPECT_EQ(store.draftName(), choose ? "Notes" : "");
    }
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
    // The chooser is Qt's own, whatever desktop the machine would offer.
    ::unsetenv("QT_QPA_PLATFORMTHEME");
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    g_session = nullptr;
    return status;
}
