// SPDX-License-Identifier: MIT
// The quit guard over another program: Ctrl+Q quits it only when held, or pressed twice.
#include "JourneyDesktop.h"

#include <thread>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace {

class QuitGuardJourney : public Journey {
protected:
    // A tap of Ctrl+Q in the editor is kept from it: a letter typed after it arrives, and the
    // editor is still there and never heard Ctrl+Q (its keys come in order).
    void expectTheTapKept(JourneyDesktop::TextWindow& editor) {
        ASSERT_TRUE(desktop->key("ctrl+q"));
        ASSERT_TRUE(desktop->type("k"));
        ASSERT_TRUE(eventually([&] {
            editor.pump();
            return editor.text == "k" || editor.quit;
        }, 20s)) << "the letter after Ctrl+Q never arrived";
        EXPECT_FALSE(editor.quit) << "one tap of Ctrl+Q reached the editor";
        EXPECT_FALSE(editor.process->wait(0ms)) << "one tap of Ctrl+Q ended the editor";
    }
};

TEST_F(QuitGuardJourney, HeldCtrlQQuitsTheProgramInFrontATapDoesNot) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    auto editor = desktop->openTextWindow("Journey notes");
    ASSERT_TRUE(editor);
    expectTheTapKept(*editor);
    if (HasFatalFailure())
        return;
    // Held longer than the guard asks (0.65 s): the program asks the editor to close, as its
    // close button would.
    ASSERT_EQ(desktop->x11().xdotool({"keydown", "ctrl+q"}), 0);
    const bool ended = eventually([&] { return editor->process->wait(0ms).has_value(); }, 20s);
    desktop->x11().xdotool({"keyup", "ctrl+q"});
    EXPECT_TRUE(ended) << "held Ctrl+Q did not quit the editor";
}

TEST_F(QuitGuardJourney, WithTheSecondPressChosenCtrlQTwiceQuits) {
    // The program keeps its settings under "suite.".
    desktop->writeSettings(R"({"suite.quitGuardDouble": true})");
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    auto editor = desktop->openTextWindow("Journey notes");
    ASSERT_TRUE(editor);
    // Ctrl+Q, a letter and Ctrl+Q again within the second, in one go: the first press is kept
    // from the editor, so the letter comes before the editor hears Ctrl+Q from the second.
    ASSERT_EQ(desktop->x11().xdotool({"key", "ctrl+q", "k", "ctrl+q"}), 0);
    EXPECT_TRUE(eventually([&] {
        editor->pump();
        return editor->quit;
    }, 20s)) << "Ctrl+Q pressed twice did not reach the editor; the keyboard is with "
              << (desktop->x11().focusedWindow() == editor->window ? "the editor" : "another window") << "; "
              << desktop->describeWindows();
    EXPECT_EQ(editor->textAtQuit, "k") << "the first Ctrl+Q reached the editor";
    EXPECT_TRUE(editor->process->wait(20s).has_value()) << "the editor is still running";
}

} // namespace
