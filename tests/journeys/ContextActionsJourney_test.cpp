// SPDX-License-Identifier: MIT
// The context actions (Ctrl+Alt+A) over real programs: text selected in an xterm that runs a
// command opens the panel on that text and leaves the command running; a result pasted from the
// panel lands in the program it opened over, a terminal or the journeys' editor; "Show in Files"
// on a desktop without a file manager on the bus opens the folder with the one set for folders,
// or says there is none; "Move to…" asks for the folder in a dialog in front of the panel.
#include "JourneyDesktop.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;
using pelmora::test::TestProcess;

namespace {

class ContextActionsJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"xterm", "xclip"}; }

    void TearDown() override {
        if (m_terminal)
            m_terminal->stop();
        Journey::TearDown();
    }

    // An xterm in front that prints a line and then runs the script's command; its window.
    std::optional<JourneyDesktop::Window> terminal(const std::string& command) {
        const std::string title = "Journey terminal";
        m_terminal = desktop->spawn({"xterm", "-T", title, "-geometry", "70x10+300+200", "-e", "sh", "-c",
                                     "echo '" + m_firstLine + "'; " + command});
        if (!m_terminal)
            return std::nullopt;
        std::optional<JourneyDesktop::Window> found;
        eventually([&] {
            for (const auto& id : split(desktop->x11().xdotoolOutput({"search", "--onlyvisible", "--name", title})))
                if (auto frame = desktop->geometry(std::stoul(id)))
                    found = JourneyDesktop::Window{std::stoul(id), title, *frame};
            return found.has_value() && desktop->x11().focusedWindow() == found->id;
        }, 20s);
        return found;
    }
    // The first line selected as a person does, by a triple click; true once the terminal holds
    // it as the PRIMARY selection.
    bool selectFirstLine(const JourneyDesktop::Window& window) {
        const int x = window.frame.x + 20, y = window.frame.y + 7;
        if (desktop->x11().xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", "3",
                                    "--delay", "80", "1"}) != 0)
            return false;
        return eventually([&] {
            return desktop->run({"xclip", "-o", "-selection", "primary"}).output.find(m_firstLine) != std::string::npos;
        }, 10s);
    }
    // The panel opened by Ctrl+Alt+A, with the keyboard.
    std::optional<JourneyDesktop::Window> openPanel() {
        if (!desktop->key("ctrl+alt+a"))
            return std::nullopt;
        return desktop->focusedProgramWindow(500, 400);
    }
    // A file's path printed in a terminal and selected there, and the panel opened on the file;
    // the terminal's window is kept in m_window.
    std::optional<JourneyDesktop::Window> openPanelOnFile(const std::filesystem::path& file) {
        m_firstLine = file.string();
        m_window = terminal("exec sleep 600");
        if (!m_window) {
            ADD_FAILURE() << "the xterm did not come to the front";
            return std::nullopt;
        }
        if (!selectFirstLine(*m_window)) {
            ADD_FAILURE() << "the triple click selected nothing";
            return std::nullopt;
        }
        auto panel = openPanel();
        if (!panel)
            ADD_FAILURE() << "Ctrl+Alt+A showed no panel with the keyboard; " << desktop->describeWindows();
        return panel;
    }
    // "Count words" chosen by its name and run: the panel shows its result.
    bool countWords(const JourneyDesktop::Window& panel) {
        return desktop->type("count") && desktop->key("Return") &&
               eventually([&] { return desktop->findText(panel.frame, "characters").has_value(); }, 20s);
    }

    static std::vector<std::string> split(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string word; in >> word;)
            out.push_back(word);
        return out;
    }

    std::unique_ptr<TestProcess> m_terminal;
    std::optional<JourneyDesktop::Window> m_window;
    // What the terminal prints first.
    std::string m_firstLine = "Lighthouse keeper notes";
};

TEST_F(ContextActionsJourney, TextSelectedInATerminalOpensThePanelAndTheCommandGoesOn) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    const auto pidFile = desktop->home() / "sleep.pid";
    auto window = terminal("echo $$ > '" + pidFile.string() + "'; exec sleep 600");
    ASSERT_TRUE(window) << "the xterm did not come to the front";
    pid_t sleeping = 0;
    ASSERT_TRUE(eventually([&] { return (sleeping = std::atoi(pelmora::test::fileText(pidFile).c_str())) > 0; }, 10s));
    ASSERT_TRUE(selectFirstLine(*window)) << "the triple click selected nothing";
    ASSERT_TRUE(desktop->copy("held on the clipboard"));

    auto panel = openPanel();
    ASSERT_TRUE(panel) << "Ctrl+Alt+A showed no panel with the keyboard; " << desktop->describeWindows();
    EXPECT_TRUE(eventually([&] { return desktop->findText(panel->frame, "lighthouse keeper").has_value(); }, 20s))
        << "the panel shows: " << desktop->screenText(panel->frame);
    EXPECT_FALSE(desktop->findText(panel->frame, "nothing selected").has_value());
    // A Ctrl+C would have reached the terminal by now and ended the command.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(::kill(sleeping, 0), 0) << "the command in the terminal was interrupted";
    EXPECT_EQ(desktop->clipboard(), "held on the clipboard") << "the clipboard is the person's";
    ASSERT_TRUE(desktop->key("Escape"));
}

TEST_F(ContextActionsJourney, AResultPastedFromThePanelLandsInTheTerminalItOpenedOver) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    const auto out = desktop->home() / "pasted.txt";
    auto window = terminal("cat > '" + out.string() + "'");
    ASSERT_TRUE(window) << "the xterm did not come to the front";
    ASSERT_TRUE(selectFirstLine(*window)) << "the triple click selected nothing";
    auto panel = openPanel();
    ASSERT_TRUE(panel) << "Ctrl+Alt+A showed no panel with the keyboard; " << desktop->describeWindows();
    ASSERT_TRUE(countWords(*panel)) << "no count shown: " << desktop->screenText(panel->frame);
    ASSERT_TRUE(desktop->key("ctrl+Return"));
    EXPECT_TRUE(eventually([&] { return desktop->x11().focusedWindow() == window->id; }, 10s))
        << "the terminal did not get the keyboard back";
    const std::string result = desktop->clipboard();
    EXPECT_TRUE(result.starts_with("Words: 3\nCharacters: ")) << result;
    // The pasted line goes to cat once it is ended.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(desktop->key("Return"));
    EXPECT_TRUE(eventually([&] { return pelmora::test::fileText(out) == result + "\n"; }, 10s)) << "the terminal got \"" << pelmora::test::fileText(out) << "\"";
}

TEST_F(ContextActionsJourney, AResultPastedFromThePanelLandsInTheEditorItOpenedOver) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    auto editor = desktop->openTextWindow("Journey notes", "<p>four words to count</p>");
    ASSERT_TRUE(editor) << "the editor did not come to the front";
    ASSERT_TRUE(desktop->key("ctrl+a"));
    auto panel = openPanel();
    ASSERT_TRUE(panel) << "Ctrl+Alt+A showed no panel with the keyboard; " << desktop->describeWindows();
    ASSERT_TRUE(countWords(*panel)) << "no count shown: " << desktop->screenText(panel->frame);
    ASSERT_TRUE(desktop->key("ctrl+Return"));
    EXPECT_EQ(desktop->clipboard(), "Words: 4\nCharacters: 19\nLines: 1");
    // The editor says its line breaks as \n.
    EXPECT_TRUE(eventually([&] {
        editor->pump();
        return editor->text == "Words: 4\\nCharacters: 19\\nLines: 1";
    }, 20s)) << "the editor holds \"" << editor->text << "\"";
}

TEST_F(ContextActionsJourney, ShowInFilesOpensTheFolderWithTheDesktopsFileManagerOrSaysWhyNot) {
    // A file manager as the desktop knows one: its entry, and the default for folders
    // (xdg-mime reads mimeapps.list); it writes down what it was asked to open.
    const auto home = desktop->home();
    const auto opened = home / "opened.txt";
    std::filesystem::create_directories(home / "bin");
    std::ofstream(home / "bin/journey-files") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << opened.string() << "'\n";
    std::filesystem::permissions(home / "bin/journey-files", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(home / ".local/share/applications");
    std::ofstream(home / ".local/share/applications/journey-files.desktop")
        << "[Desktop Entry]\nType=Application\nName=Journey Files\nExec=" << (home / "bin/journey-files").string()
        << " %U\nMimeType=inode/directory;\n";
    std::filesystem::create_directories(home / ".config");
    std::ofstream(home / ".config/mimeapps.list") << "[Default Applications]\ninode/directory=journey-files.desktop\n";
    std::filesystem::create_directories(home / "Reports");
    const auto report = home / "Reports/report.txt";
    std::ofstream(report) << "figures\n";

    // The machine's shared data without its applications: a file manager it has installed claims
    // folders there (its entry and mimeinfo.cache), and the desktop of this journey has none.
    const auto share = home / "share";
    std::filesystem::create_directories(share);
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share"))
        if (entry.path().filename() != "applications")
            std::filesystem::create_directory_symlink(entry.path(), share / entry.path().filename());

    ASSERT_TRUE(desktop->launch({"--background"}, {"XDG_DATA_DIRS=" + share.string()}));
    ASSERT_TRUE(desktop->started());
    auto panel = openPanelOnFile(report);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(desktop->type("show in") && desktop->key("Return"));
    EXPECT_TRUE(eventually([&] { return pelmora::test::fileText(opened) == "file://" + (home / "Reports").string() + "\n"; }, 20s))
        << "the file manager was asked for \"" << pelmora::test::fileText(opened) << "\"";

    // Without a file manager for folders the panel says so.
    std::filesystem::remove(home / ".config/mimeapps.list");
    std::filesystem::remove(home / ".local/share/applications/journey-files.desktop");
    std::filesystem::remove(opened);
    ASSERT_TRUE(desktop->activate(m_window->id));
    panel = openPanel();
    ASSERT_TRUE(panel) << "Ctrl+Alt+A showed no panel the second time; " << desktop->describeWindows();
    ASSERT_TRUE(desktop->type("show in") && desktop->key("Return"));
    EXPECT_TRUE(eventually([&] { return desktop->findText(panel->frame, "no file manager").has_value(); }, 20s))
        << "the panel shows: " << desktop->screenText(panel->frame);
    EXPECT_FALSE(std::filesystem::exists(opened));
}

TEST_F(ContextActionsJourney, ShareShowsItsMenuOverThePanel) {
    const auto report = desktop->home() / "report.txt";
    std::ofstream(report) << "figures\n";
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    auto panel = openPanelOnFile(report);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(desktop->type("share") && desktop->key("Return"));
    // The menu stands over the panel's lower half.
    const JourneyDesktop::Rect around{panel->frame.x - 100, panel->frame.y, panel->frame.width + 200, panel->frame.height + 300};
    EXPECT_TRUE(eventually([&] { return desktop->findText(around, "open with").has_value(); }, 20s))
        << "no share menu; the screen shows: " << desktop->screenText(around) << "; " << desktop->describeWindows();
    EXPECT_TRUE(desktop->programWindow("", 500, 400).has_value()) << "the panel stays under the menu";
    // Its first entry copies the file.
    ASSERT_TRUE(desktop->key("Down") && desktop->key("Return"));
    EXPECT_TRUE(eventually([&] { return desktop->clipboard() == report.string(); }, 10s)) << desktop->clipboard();
    EXPECT_TRUE(eventually([&] { return !desktop->programWindow("", 500, 400).has_value(); }, 10s))
        << "the panel closes with its menu; " << desktop->describeWindows();
}

TEST_F(ContextActionsJourney, MoveToAsksForTheFolderInADialogAboveThePanel) {
    const auto report = desktop->home() / "report.txt";
    std::ofstream(report) << "figures\n";
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    auto panel = openPanelOnFile(report);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(desktop->type("move to") && desktop->key("Return"));
    // The folder chooser: the program's window that takes the keyboard from the panel, in front of
    // the panel it was asked from. Not any other big window of the program: the island, as wide
    // while it shows a notice, raises itself above the panel and its dialog.
    std::optional<JourneyDesktop::Window> dialog;
    EXPECT_TRUE(eventually([&] {
        const unsigned long focus = desktop->x11().focusedWindow();
        for (const auto& shown : desktop->programWindows())
            if (shown.id == focus && shown.id != panel->id && shown.frame.width >= 300 && shown.frame.height >= 200)
                dialog = shown;
        return dialog.has_value();
    }, 20s)) << "no folder dialog with the keyboard; " << desktop->describeWindows();
    ASSERT_TRUE(dialog);
    const auto dialogPlace = desktop->stackingPlace(dialog->id);
    const auto panelPlace = desktop->stackingPlace(panel->id);
    ASSERT_TRUE(dialogPlace && panelPlace) << desktop->describeWindows();
    EXPECT_GT(*dialogPlace, *panelPlace) << "the dialog stands under the panel; " << desktop->describeWindows();
    EXPECT_TRUE(eventually([&] { return desktop->findText(dialog->frame, "move here").has_value(); }, 20s))
        << "the dialog shows: " << desktop->screenText(dialog->frame) << "; " << desktop->describeWindows();
    auto shown = [&](unsigned long id) {
        for (const auto& w : desktop->programWindows())
            if (w.id == id)
                return true;
        return false;
    };
    EXPECT_TRUE(shown(panel->id)) << "the panel stays under its dialog";
    // Cancelled, nothing moves, and the panel goes with its dialog.
    ASSERT_TRUE(desktop->key("Escape"));
    EXPECT_TRUE(eventually([&] { return !shown(dialog->id) && !shown(panel->id); }, 20s)) << desktop->describeWindows();
    EXPECT_TRUE(std::filesystem::exists(report));
}

} // namespace
