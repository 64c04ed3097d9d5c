// SPDX-License-Identifier: MIT
// "pelmora, pause the music" from the voice assistant to a scripted MPRIS player on the test's own
// session bus, through the program's now-playing source; the words come from a scripted recogniser.
#include "NowPlayingPeers.h"

#include "voice/VoiceAssistant.h"

#include "spine/SettingsDefaults.h"

#include "host/DefaultsStore.h"
#include "host/ManualRunLoop.h"
#include "host/MemoryAudioHost.h"
#include "host/MemoryAudioInput.h"
#include "host/MemoryAudioOutput.h"
#include "host/MemorySpeechSynthesizer.h"
#include "host/ScriptedRecognizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;

namespace {

class VoiceMusicTest : public ::testing::Test {
protected:
    VoiceMusicTest() { SettingsDefaults::setStore(&store); }
    ~VoiceMusicTest() override { SettingsDefaults::setStore(nullptr); }

    bool pump(const std::function<bool()>& until) {
        const auto limit = std::chrono::steady_clock::now() + 1min;
        while (std::chrono::steady_clock::now() < limit) {
            loop.runPending();
            if (until())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    void feed(double db, int count) {
        const float a = float(std::pow(10.0, db / 20.0));
        std::vector<float> samples(1024);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = i % 2 ? -a : a;
        for (int i = 0; i < count; ++i)
            input.deliver(samples);
        loop.runPending();
    }

    MemoryDefaults store;
    ManualRunLoop loop;
    MemoryAudioHost devices{loop};
    MemoryAudioInput input;
    ScriptedRecognizer recognizer;
    MemorySpeechSynthesizer synthesizer;
    MemoryAudioOutput output{loop};
    SpeechPermissions permissions;
    VoiceMeter meter;
};

TEST_F(VoiceMusicTest, ThePauseCommandPausesThePlayerAndSaysSo) {
    ASSERT_TRUE(std::filesystem::is_regular_file(helperLibrary())) << helperLibrary();
    ScriptedPlayer player("voice");
    ASSERT_TRUE(player.ready());
    ASSERT_TRUE(player.set(R"({"status":"Playing","title":"Song","length":200000000})"));
    MprisNowPlaying source(MprisNowPlaying::Hosts{loop, helperLibrary()});
    source.start();
    ASSERT_TRUE(pump([&] { return source.playing(); }));

    AudioDevice mic;
    mic.id = 1;
    mic.uid = "builtin";
    mic.transport = AudioTransport::builtIn;
    devices.system().inputs = {mic};
    devices.system().defaultInput = 1;
    SuiteSettings settings;
    settings.voiceWake = true;
    VoiceAssistant::Links links;
    links.settings = &settings;
    links.playing = [&]() -> std::optional<bool> { return source.playing(); };
    links.toggleMusic = [&] { source.toggle(); };
    VoiceAssistant assistant(loop, {devices, input, recognizer, synthesizer, output, permissions}, links, meter);
    assistant.apply(settings);
    ASSERT_EQ(assistant.phase(), VoiceAssistant::Phase::idle);

    feed(-70, 200);
    feed(-30, 2);
    ASSERT_TRUE(recognizer.last());
    const std::size_t from = player.lines().count();
    recognizer.send(RecognitionEvent::finished("pelmora pause the music"));
    loop.runPending();
    EXPECT_TRUE(player.call(from, "PlayPause"));
    EXPECT_EQ(assistant.reply(), "Paused.");
    EXPECT_TRUE(pump([&] { return !source.playing(); }));
    source.stop();
    player.quit();
}

} // namespace
