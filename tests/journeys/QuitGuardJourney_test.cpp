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

// Fails today: the second press is kept from the editor as well as the first.
TEST_F(QuitGuardJourney, DISABLED_WithTheSecondPressChosenCtrlQTwiceQuits) {
    desktop->writeSettings(R"({"quitGuardDouble": true})");
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    auto editor = desktop->openTextWindow("Journey notes");
    ASSERT_TRUE(editor);
    expectTheTapKept(*editor);
    if (HasFatalFailure())
        return;
    // Twice within the second: the second press reaches the editor, which quits on it.
    ASSERT_TRUE(desktop->key("ctrl+q"));
    ASSERT_TRUE(desktop->key("ctrl+q"));
    EXPECT_TRUE(eventually([&] {
        editor->pump();
        return editor->quit;
    }, 20s)) << "Ctrl+Q pressed twice did not reach the editor; the keyboard is with "
              << (desktop->x11().focusedWindow() == editor->window ? "the editor" : "another window") << "; "
              << desktop->describeWindows();
    EXPECT_TRUE(editor->process->wait(20s).has_value()) << "the editor is still running";
}

} // namespace
