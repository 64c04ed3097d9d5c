// SPDX-License-Identifier: MIT
// The clipboard history: copies made in other programs, the clipboard panel opened by its key,
// an entry chosen there and pasted into the program in front, plain and rich.
#include "JourneyDesktop.h"

#include <fstream>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace {

class ClipboardJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"xclip"}; }
    // The history as the program keeps it on disk, in the person's data folder.
    std::string history() {
        std::ifstream in(desktop->home() / ".local/share/PELMORA/Clipboard/history.json");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    bool recorded(const std::string& text) {
        return eventually([&] { return history().find(text) != std::string::npos; }, 20s);
    }
    // The clipboard panel: opened by Ctrl+Alt+V over the editor, with the keyboard.
    std::optional<JourneyDesktop::Window> openPanel() {
        if (!desktop->key("ctrl+alt+v"))
            return std::nullopt;
        return desktop->focusedProgramWindow(200, 200);
    }
};

TEST_F(ClipboardJourney, AnOlderCopyChosenInThePanelIsPastedIntoTheProgramInFront) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    auto editor = desktop->openTextWindow("Journey notes");
    ASSERT_TRUE(editor) << "the editor did not come to the front";
    ASSERT_TRUE(desktop->copy("alpha journey text"));
    ASSERT_TRUE(recorded("alpha journey text")) << "the first copy never reached the history";
    ASSERT_TRUE(desktop->copy("beta journey text"));
    ASSERT_TRUE(recorded("beta journey text")) << "the second copy never reached the history";

    ASSERT_TRUE(openPanel()) << "Ctrl+Alt+V showed no clipboard panel with the keyboard";
    // The newest is first; the one under it is the older copy.
    ASSERT_TRUE(desktop->key("Down"));
    ASSERT_TRUE(desktop->key("Return"));
    ASSERT_TRUE(eventually([&] {
        editor->pump();
        return editor->text == "alpha journey text";
    }, 20s)) << "the editor holds \"" << editor->text << "\"";
    EXPECT_EQ(desktop->clipboard(), "alpha journey text") << "the chosen entry is on the clipboard";
}

TEST_F(ClipboardJourney, ARichCopyIsPastedWithItsFormatting) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    // Copied in one editor as a person does (everything selected, Ctrl+C): the copy offers HTML.
    auto source = desktop->openTextWindow("Journey letter", "<p><b>bold journey</b> plain words</p>");
    ASSERT_TRUE(source);
    ASSERT_TRUE(desktop->key("ctrl+a"));
    ASSERT_TRUE(desktop->key("ctrl+c"));
    ASSERT_TRUE(recorded("plain words")) << "the rich copy never reached the history";
    // Something else copied since, so the rich one comes from the history, not the clipboard.
    ASSERT_TRUE(desktop->copy("something else"));
    ASSERT_TRUE(recorded("something else"));

    auto editor = desktop->openTextWindow("Journey notes");
    ASSERT_TRUE(editor);
    ASSERT_TRUE(openPanel()) << "Ctrl+Alt+V showed no clipboard panel with the keyboard";
    ASSERT_TRUE(desktop->key("Down"));
    ASSERT_TRUE(desktop->key("Return"));
    ASSERT_TRUE(eventually([&] {
        editor->pump();
        return editor->text == "bold journey plain words";
    }, 20s)) << "the editor holds \"" << editor->text << "\"";
    EXPECT_EQ(editor->bold, int(std::string("bold journey").size())) << "the formatting was lost";
    EXPECT_NE(desktop->clipboard("text/html").find("bold journey"), std::string::npos);
}

} // namespace
