// SPDX-License-Identifier: MIT
// A spoken command: Voice switched on in the panel's Features pane, espeak-ng's voice played into
// a microphone of the desktop's sound server, heard by the program's wake-word assistant and
// carried out, as pactl sees.
#include "JourneyDesktop.h"

#include <cctype>
#include <sstream>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace voice {

constexpr const char* kSpeechModel = "/usr/share/pocketsphinx/model/en-us";

class VoiceJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"espeak-ng", "paplay"}; }
    void SetUp() override {
        if (!std::filesystem::exists(kSpeechModel))
            GTEST_SKIP() << "pocketsphinx-en-us is not installed; the journey needs it";
        Journey::SetUp();
    }
    // The volume of the speakers in percent, as pactl reads it; -1 when it could not.
    int speakersVolume() {
        const std::string out = desktop->run({"pactl", "get-sink-volume", "speakers"}).output;
        const auto percent = out.find('%');
        if (percent == std::string::npos)
            return -1;
        auto start = percent;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(out[start - 1])))
            --start;
        return start == percent ? -1 : std::stoi(out.substr(start, percent - start));
    }
    // The streams recording from the source.
    int recordings(const std::string& source) {
        const std::string sources = desktop->run({"pactl", "list", "sources", "short"}).output;
        std::string index;
        std::istringstream rows(sources);
        for (std::string row; std::getline(rows, row);) {
            std::istringstream fields(row);
            std::string number, name;
            if (fields >> number >> name && name == source)
                index = number;
        }
        if (index.empty())
            return 0;
        int count = 0;
        std::istringstream outputs(desktop->run({"pactl", "list", "source-outputs", "short"}).output);
        for (std::string row; std::getline(outputs, row);) {
            std::istringstream fields(row);
            std::string number, from;
            if (fields >> number >> from && from == index)
                ++count;
        }
        return count;
    }
};

TEST_F(VoiceJourney, TheVolumeSetBySpeechIsTheSpeakersVolume) {
    // A person's microphone that hears what is played into "voicefeed": a sink whose sound comes
    // out of a source, in real time, as speech reaches a real microphone.
    ASSERT_EQ(desktop->run({"pactl", "load-module", "module-null-sink", "sink_name=voicefeed",
                            "sink_properties=device.description=Voice"})
                  .status,
              0);
    ASSERT_EQ(desktop->run({"pactl", "load-module", "module-remap-source", "master=voicefeed.monitor",
                            "source_name=headset", "source_properties=device.description=Headset"})
                  .status,
              0);
    ASSERT_EQ(desktop->run({"pactl", "set-default-source", "headset"}).status, 0);
    ASSERT_EQ(desktop->run({"pactl", "set-default-sink", "speakers"}).status, 0);
    ASSERT_EQ(speakersVolume(), 100);
    const auto speech = desktop->home() / "command.wav";
    ASSERT_EQ(desktop->run({"espeak-ng", "-v", "en-us", "-w", speech.string(), "pelmora, set the volume to thirty"})
                  .status,
              0);

    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    std::string why;
    const auto panel = desktop->panelByHotKey(why);
    ASSERT_TRUE(panel) << why;
    // The person switches Voice on in the panel's Features pane (its sixth, by its key): the
    // switch at the right of the group's row.
    ASSERT_TRUE(desktop->key("6"));
    std::optional<JourneyDesktop::Rect> title;
    ASSERT_TRUE(eventually([&] { return (title = desktop->findText(panel->frame, "voice")).has_value(); }, 20s))
        << "no Voice in the Features pane; it reads \"" << desktop->screenText(panel->frame) << "\"";
    const int switchX = panel->frame.right() - 52, switchY = title->y + title->height / 2 + 18;
    ASSERT_TRUE(desktop->click(switchX, switchY));
    ASSERT_TRUE(eventually([&] { return desktop->settings().find("\"suite.voiceWake\": true") != std::string::npos; }, 10s))
        << "Voice was not switched on: " << desktop->settings();
    ASSERT_TRUE(eventually([&] { return recordings("headset") > 0; }, 20s))
        << "the program never listened to the microphone";
    // On a busy machine the recogniser can fall behind the speech, and the listener then acts on
    // the words it had when the final result was late (the assistant asks "What volume?"): the
    // person says it again, at most three times in all.
    int volume = -1;
    for (int said = 0; said < 3 && volume != 30; ++said) {
        ASSERT_EQ(desktop->run({"paplay", "--device=voicefeed", speech.string()}).status, 0);
        eventually([&] { return (volume = speakersVolume()) == 30; }, 10s);
    }
    EXPECT_EQ(volume, 30) << "after the command said three times the speakers are at " << volume << " %";
}

} // namespace voice
