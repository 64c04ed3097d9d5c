// SPDX-License-Identifier: MIT
// The sound tab over the desktop's sound server: an app's row in the mixer, its level set and
// reset from its menu, the output switched and the microphone muted, each read back with pactl.
#include "JourneyDesktop.h"

#include <regex>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace {

class SoundJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"tesseract", "pactl", "paplay", "parec", "sox"}; }

    // A long tone played by paplay under a name of its own, as an app plays into the server.
    std::unique_ptr<pelmora::test::TestProcess> play(const std::string& name) {
        const auto tone = desktop->home() / "tone.wav";
        if (desktop->run({"sox", "-n", "-r", "44100", "-c", "2", tone.string(), "synth", "120", "sine", "440", "vol",
                          "0.2"}).status != 0)
            return nullptr;
        return desktop->spawn({"paplay", "--client-name=" + name, tone.string()});
    }
    // The sink input of the client as `pactl list sink-inputs` has it; empty when gone.
    std::string streamOf(const std::string& client) {
        const std::string list = desktop->run({"pactl", "list", "sink-inputs"}).output;
        const auto at = list.find("application.name = \"" + client + "\"");
        if (at == std::string::npos)
            return {};
        const auto start = list.rfind("Sink Input #", at);
        return list.substr(start, list.find("Sink Input #", at) - start);
    }
    // The name of the sink the client plays into.
    std::string sinkOf(const std::string& client) {
        std::smatch m;
        const std::string stream = streamOf(client);
        if (!std::regex_search(stream, m, std::regex(R"(\n\s*Sink: (\d+))")))
            return {};
        const std::string sinks = desktop->run({"pactl", "list", "short", "sinks"}).output;
        std::smatch line;
        if (!std::regex_search(sinks, line, std::regex("(^|\n)" + m[1].str() + R"(\t(\S+))")))
            return {};
        return line[2];
    }
    // The loudest sample heard on the speakers over half a second, 0-1 (-1 when unread).
    double loudness() {
        const auto heard = desktop->run(
            {"/bin/sh", "-c",
             "parec -d speakers.monitor --format=s16le --channels=1 --rate=44100 --raw 2>/dev/null | head -c 44100 | "
             "sox -t raw -r 44100 -e signed -b 16 -c 1 - -n stat 2>&1"},
            10s);
        std::smatch m;
        if (!std::regex_search(heard.output, m, std::regex(R"(Maximum amplitude:\s*([0-9.]+))")))
            return -1;
        return std::stod(m[1]);
    }
    std::optional<JourneyDesktop::Window> openSound() {
        if (!desktop->launch({"--background"}) || !desktop->started())
            return std::nullopt;
        std::string why;
        auto panel = desktop->panelByHotKey(why);
        if (!panel) {
            ADD_FAILURE() << why;
            return std::nullopt;
        }
        // The second tab, by its number.
        if (!desktop->key("2"))
            return std::nullopt;
        if (!eventually([&] { return desktop->findText(panel->frame, "output").has_value(); }, 30s)) {
            ADD_FAILURE() << "2 showed no sound tab; the panel reads \"" << desktop->screenText(panel->frame) << "\"";
            return std::nullopt;
        }
        return panel;
    }
};

TEST_F(SoundJourney, AnAppsRowSetsItsLevelAndItsMenuResetsItTo100) {
    const std::string client = "Journey Tone";
    auto player = play(client);
    ASSERT_TRUE(player) << "paplay did not start";
    ASSERT_TRUE(eventually([&] { return sinkOf(client) == "speakers"; }, 20s)) << "paplay's stream never played";
    double full = -1;
    ASSERT_TRUE(eventually([&] { return (full = loudness()) > 0.1; }, 20s)) << "the tone is not heard: " << full;
    const auto panel = openSound();
    ASSERT_TRUE(panel);

    // App volume switched on by its switch: each playing app gets a row.
    const auto title = desktop->findText(panel->frame, "each");
    ASSERT_TRUE(title) << "no \"App volume\" card; the panel reads \"" << desktop->screenText(panel->frame) << "\"";
    ASSERT_TRUE(desktop->click(panel->frame.right() - 54, title->y + title->height / 2));
    // The card grows as its rows come in: the row's place is taken once two readings agree.
    std::optional<JourneyDesktop::Rect> row;
    ASSERT_TRUE(eventually([&] {
        const auto before = row;
        row = desktop->findText(panel->frame, "journey");
        return row && before && *row == *before;
    }, 30s)) << "no row for the playing app stood still; the panel reads \"" << desktop->screenText(panel->frame) << "\"";

    // Its slider's knob (at 100 %, the middle of its 0-200 % track) dragged to the left by a
    // hand: the app is heard about half as loud on the speakers.
    const int knobX = panel->frame.x + panel->frame.width / 2, knobY = row->y + row->height / 2 + 50;
    ASSERT_TRUE(desktop->hover(knobX, knobY));
    ASSERT_EQ(desktop->x11().xdotool({"mousedown", "1"}), 0);
    for (int step = 1; step <= 8; ++step)
        ASSERT_TRUE(desktop->movePointer(knobX - 10 * step, knobY));
    ASSERT_EQ(desktop->x11().xdotool({"mouseup", "1"}), 0);
    double heard = -1;
    EXPECT_TRUE(eventually([&] { return sinkOf(client) != "speakers"; }, 10s))
        << "the app still plays straight into the speakers";
    EXPECT_TRUE(eventually([&] { return (heard = loudness()) > 0.25 * full && heard < 0.75 * full; }, 20s))
        << "after the drag the speakers hear " << heard << " of " << full;

    // Its menu by a right click on the row, and "Reset to 100 %" chosen: the program stays, and
    // the app plays into the speakers again as loud as before.
    ASSERT_TRUE(desktop->click(row->x + row->width / 2, row->y + row->height / 2, 3));
    const JourneyDesktop::Rect below{row->x, row->y, 400, 200};
    std::optional<JourneyDesktop::Rect> reset;
    ASSERT_TRUE(eventually([&] { return (reset = desktop->findText(below, "reset")).has_value(); }, 10s))
        << "the right click showed no menu with \"Reset to 100 %\"; there: \"" << desktop->screenText(below) << "\"";
    ASSERT_TRUE(desktop->click(reset->x + reset->width / 2, reset->y + reset->height / 2));
    EXPECT_TRUE(eventually([&] { return sinkOf(client) == "speakers"; }, 10s))
        << "after the reset the app plays into \"" << sinkOf(client) << "\"";
    EXPECT_TRUE(eventually([&] { return (heard = loudness()) > 0.9 * full; }, 20s))
        << "after the reset the speakers hear " << heard << " of " << full;
    EXPECT_FALSE(desktop->program()->wait(0ms)) << "the program ended on the reset: " << desktop->programLog();
    EXPECT_TRUE(desktop->programWindow("PELMORA", 400, 500)) << "the panel went with the reset";
}

TEST_F(SoundJourney, TheOutputChosenInTheTabIsTheServersAndMuteAllMicsMutesTheMicrophone) {
    const auto panel = openSound();
    ASSERT_TRUE(panel);
    ASSERT_EQ(desktop->run({"pactl", "get-default-sink"}).output, "speakers\n");
    ASSERT_EQ(desktop->run({"pactl", "get-source-mute", "microphone"}).output, "Mute: no\n");

    // The output card's device clicked opens its list; Headphones chosen there.
    const JourneyDesktop::Rect top{panel->frame.x, panel->frame.y + 80, panel->frame.width, 120};
    const auto output = desktop->findText(top, "speakers");
    ASSERT_TRUE(output) << "no output named on the output card: \"" << desktop->screenText(top) << "\"";
    ASSERT_TRUE(desktop->click(output->x + output->width / 2, output->y + output->height / 2));
    std::optional<JourneyDesktop::Rect> headphones;
    ASSERT_TRUE(eventually([&] { return (headphones = desktop->findText(panel->frame, "headphones")).has_value(); }, 10s))
        << "the output card lists no Headphones: \"" << desktop->screenText(panel->frame) << "\"";
    ASSERT_TRUE(desktop->click(headphones->x + headphones->width / 2, headphones->y + headphones->height / 2));
    std::string sink;
    EXPECT_TRUE(eventually([&] { return (sink = desktop->run({"pactl", "get-default-sink"}).output) == "headphones\n"; }, 10s))
        << "the server's output is still " << sink;

    // "Mute all mics", further down, clicked: the server's microphone is muted.
    std::optional<JourneyDesktop::Rect> mute;
    for (int turn = 0; turn < 12 && !mute; ++turn) {
        if ((mute = desktop->findText(panel->frame, "mics")))
            break;
        desktop->movePointer(panel->frame.x + panel->frame.width / 2, panel->frame.y + panel->frame.height / 2);
        desktop->x11().xdotool({"click", "--repeat", "3", "5"});
    }
    ASSERT_TRUE(mute) << "no \"Mute all mics\" in the sound tab: \"" << desktop->screenText(panel->frame) << "\"";
    ASSERT_TRUE(desktop->click(mute->x + mute->width / 2, mute->y + mute->height / 2));
    std::string said;
    EXPECT_TRUE(eventually([&] {
        return (said = desktop->run({"pactl", "get-source-mute", "microphone"}).output) == "Mute: yes\n";
    }, 10s)) << "the microphone says " << said;
}

} // namespace
