// SPDX-License-Identifier: MIT
// A call as the program meets one: a call app's window whose process records from the
// microphone. The island's call tab's Mute mutes the server's microphone and brings no other
// window forward.
#include "JourneyDesktop.h"

#include <filesystem>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace {

constexpr int kCallIslandCentre = JourneyDesktop::kWidth / 2;
constexpr int kCallIslandTop = JourneyDesktop::kPanelHeight;

class CallJourney : public Journey {
protected:
    JourneyDesktop::Options options() const override { return {.sound = true}; }
    std::vector<std::string> peers() const override { return {"tesseract", "pactl", "pacat", "xterm", "xdotool"}; }

    // A window of its own by title, once mapped.
    unsigned long windowNamed(const std::string& title) {
        unsigned long id = 0;
        eventually([&] {
            const auto found = desktop->run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, 5s);
            if (found.status != 0 || found.output.empty())
                return false;
            id = std::stoul(found.output);
            return true;
        }, 20s);
        return id;
    }
    // A program copied under another file name, as the call app's executable.
    std::string copyAs(const std::string& program, const std::string& folder, const std::string& name) {
        const auto found = desktop->run({"/bin/sh", "-c", "command -v " + program}).output;
        const std::filesystem::path from = std::filesystem::canonical(found.substr(0, found.find('\n')));
        const std::filesystem::path to = desktop->home() / folder / name;
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(from, to);
        return to.string();
    }
};

TEST_F(CallJourney, TheCallTabsMuteMutesTheMicrophoneAndRaisesNoOtherWindow) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    ASSERT_EQ(desktop->run({"pactl", "get-source-mute", "microphone"}).output, "Mute: no\n");

    // The stand-in call app: a terminal under the call app's file name, recording from the
    // microphone with a recorder of the same name, its child.
    const std::string app = copyAs("xterm", "call", "zoom");
    const std::string recorder = copyAs("pacat", "recorder", "zoom");
    auto call = desktop->spawn({app, "-title", "Journey Call", "-geometry", "80x24+100+300", "-e", recorder, "-r",
                                "--device=microphone", "/dev/null"});
    const unsigned long callWindow = windowNamed("Journey Call");
    ASSERT_NE(callWindow, 0u) << "the stand-in call app showed no window";
    ASSERT_TRUE(eventually([&] {
        return desktop->run({"pactl", "list", "short", "source-outputs"}).output.find("protocol-native") != std::string::npos;
    }, 20s)) << "the stand-in records nothing";

    // Another program in front of it.
    auto notes = desktop->spawn({"xterm", "-title", "Journey Notes", "-geometry", "80x24+900+300"});
    const unsigned long notesWindow = windowNamed("Journey Notes");
    ASSERT_NE(notesWindow, 0u) << "xterm showed no window";
    ASSERT_TRUE(desktop->activate(notesWindow));

    // The island, under the pointer, shows the call on its home tab; a click there opens the
    // call tab with its Mute.
    const JourneyDesktop::Rect body{kCallIslandCentre - 340, kCallIslandTop, 680, 240};
    std::optional<JourneyDesktop::Rect> onCall, mute;
    ASSERT_TRUE(eventually([&] {
        desktop->hover(kCallIslandCentre, kCallIslandTop + 3);
        return (onCall = desktop->findText(body, "zoom")).has_value();
    }, 40s)) << "the island shows no call; it reads \"" << desktop->screenText(body) << "\"";
    ASSERT_TRUE(desktop->hover(onCall->x + onCall->width / 2, onCall->y + onCall->height / 2));
    ASSERT_TRUE(desktop->click(onCall->x + onCall->width / 2, onCall->y + onCall->height / 2));
    ASSERT_TRUE(eventually([&] { return (mute = desktop->findText(body, "mute")).has_value(); }, 20s))
        << "the call tab shows no Mute; the island reads \"" << desktop->screenText(body) << "\"";
    const auto callPlace = desktop->stackingPlace(callWindow);
    const auto notesPlace = desktop->stackingPlace(notesWindow);
    ASSERT_TRUE(callPlace && notesPlace);
    ASSERT_GT(*notesPlace, *callPlace);

    ASSERT_TRUE(desktop->hover(mute->x + mute->width / 2, mute->y + mute->height / 2));
    ASSERT_TRUE(desktop->click(mute->x + mute->width / 2, mute->y + mute->height / 2));
    std::string said;
    EXPECT_TRUE(eventually([&] {
        return (said = desktop->run({"pactl", "get-source-mute", "microphone"}).output) == "Mute: yes\n";
    }, 10s)) << "after Mute the microphone says " << said;
    EXPECT_GT(*desktop->stackingPlace(notesWindow), *desktop->stackingPlace(callWindow))
        << "Mute brought the call app's window over the xterm in front";
    EXPECT_FALSE(desktop->program()->wait(0ms)) << "the program ended on Mute: " << desktop->programLog();
}

} // namespace
