// SPDX-License-Identifier: MIT
// The sound extras as the program's assembly installs them: made when the hub starts, with their
// steps, and reached by the call controls' microphone switch. A program of its own: an installed
// maker stays for every later hub of the process.
#include "SoundDoubles.h"

#include "HubFixture.h"

#include "commands/SuiteActions.h"
#include "sound/Mixer.h"
#include "sound/SoundExtras.h"

#include "host/MemoryAudioHost.h"

#include <gmock/gmock.h>

using namespace pelmora;
using soundtest::device;
using ::testing::Contains;

namespace {

class SoundInstallTest : public test::HubFixture {
protected:
    // The feature as the program's assembly installs it: on the panel model's sound service.
    static void install() {
        SoundExtras::install([](FeatureHub& hub) -> AudioService* {
            auto* suite = dynamic_cast<Suite*>(&hub);
            return suite && suite->app() ? &suite->app()->audio() : nullptr;
        });
    }
    // A panel model (not started) whose sound devices are the host's.
    void makeModelOn(AudioHost& host) {
        AppModel::Hosts hosts{loop, store, &bus, {"PELMORA"}, "2.4.1", &sounds, PELMORA_PANDA_CLIPS_DIR};
        hosts.system.emplace(system.hosts());
        hosts.agentReaders = agentReaders;
        hosts.audio = &host;
        model = std::make_unique<AppModel>(std::move(hosts), false);
    }
};

TEST_F(SoundInstallTest, TheHubMakesTheFeatureWithItsStepsAndItsMicrophoneSwitch) {
    MemoryAudioHost host(loop);
    host.system().inputs = {device(1, "Built-in Microphone", AudioTransport::builtIn)};
    host.system().outputs = {device(1, "Built-in Speakers", AudioTransport::builtIn)};
    install();
    makeModelOn(host);
    EXPECT_FALSE(model->hub().toggleMics) << "nothing before the hub starts";
    model->start();
    EXPECT_EQ(model->audio().outputs().size(), 1u) << "the panel model's service has started";
    EXPECT_THAT(model->hub().applyStepNames(), Contains("sound.output"));
    EXPECT_THAT(model->hub().applyStepNames(), Contains("sound.mics"));
    EXPECT_THAT(model->hub().shutdownStepNames(), Contains("sound"));

    model->hub().toggleCallMic();
    EXPECT_TRUE(model->hub().micMuted());
    EXPECT_EQ(host.read().inputs[0].muted, true) << "the microphone itself is muted";
    model->shutdown();
    EXPECT_EQ(host.read().inputs[0].muted, false) << "given back at the quit";
    model.reset();
}

TEST_F(SoundInstallTest, TheHubOffersTheOutputsByNameWhileTheFeatureRuns) {
    MemoryAudioHost host(loop);
    host.system().outputs = {device(1, "Built-in Speakers", AudioTransport::builtIn),
                             device(2, "USB Headset", AudioTransport::usb)};
    host.system().defaultOutput = 1;
    install();
    makeModelOn(host);
    EXPECT_FALSE(model->hub().soundOutputs) << "nothing before the hub starts";
    model->start();
    ASSERT_TRUE(model->hub().soundOutputs);
    const FeatureHub::SoundOutputs outputs = *model->hub().soundOutputs;
    EXPECT_EQ(outputs.names(), (std::vector<std::string>{"Built-in Speakers", "USB Headset"}));
    EXPECT_EQ(outputs.current(), "Built-in Speakers");

    outputs.select("USB Headset");
    loop.runPending();
    EXPECT_EQ(host.read().defaultOutput, 2u);
    EXPECT_EQ(outputs.current(), "USB Headset");
    outputs.select("No Such Output");
    loop.runPending();
    EXPECT_EQ(host.read().defaultOutput, 2u) << "an unknown name changes nothing";
    outputs.setVolume(0.25);
    EXPECT_THAT(host.writes, Contains("volume output 2 0.25")) << "the current output's volume";

    model->shutdown();
    model.reset();
}

// The command bar's, the radial menu's and the assistant's sound actions act on the devices.
TEST_F(SoundInstallTest, TheSuitesSoundActionsReachTheDevicesWhileTheFeatureRuns) {
    MemoryAudioHost host(loop);
    host.system().inputs = {device(1, "Built-in Microphone", AudioTransport::builtIn)};
    host.system().outputs = {device(1, "Built-in Speakers", AudioTransport::builtIn),
                             device(2, "USB Headset", AudioTransport::usb)};
    host.system().defaultOutput = 1;
    install();
    makeModelOn(host);
    model->start();
    ASSERT_EQ(FeatureHub::shared(), &model->hub());
    loop.runPending();

    SuiteActions::run("sound.mute");
    loop.runPending();
    EXPECT_EQ(host.read().outputs[0].muted, true) << "the current output is muted";
    SuiteActions::run("sound.mute");
    loop.runPending();
    EXPECT_EQ(host.read().outputs[0].muted, false) << "and given its sound back";

    SuiteActions::run("sound.output");
    loop.runPending();
    EXPECT_EQ(host.read().defaultOutput, 2u) << "the next output";

    SuiteActions::run("mic.mute");
    loop.runPending();
    EXPECT_EQ(host.read().inputs[0].muted, true) << "every microphone";
    SuiteActions::run("mic.mute");
    loop.runPending();
    EXPECT_EQ(host.read().inputs[0].muted, false);

    model->shutdown();
    model.reset();
}

TEST_F(SoundInstallTest, PicturesGetDevicesInMemoryAndNoFeature) {
    install();
    AppModel& preview = makeModel(true);
    preview.start();
    EXPECT_TRUE(preview.audio().outputs().empty());
    EXPECT_FALSE(preview.hub().toggleMics);
    EXPECT_FALSE(preview.hub().soundOutputs);
}

TEST_F(SoundInstallTest, TheHubRunsTheMixerByItsSettingAndStopsItAtTheQuit) {
    MemoryAudioHost host(loop);
    host.system().outputs = {device(1, "Built-in Speakers", AudioTransport::builtIn)};
    host.system().defaultOutput = 1;
    AudioProcess player;
    player.object = 1;
    player.pid = 999999; // gone: known by its process id only while it plays
    player.output = player.playback = true;
    host.system().processes = {player};
    const std::string rules = R"({"pid:999999":{"volume":0.5,"muted":false}})";
    store.set(Mixer::storeKey, DefaultsData{std::vector<std::uint8_t>(rules.begin(), rules.end())});
    install();
    makeModelOn(host);
    model->start();
    FeatureHub& hub = model->hub();
    ASSERT_TRUE(hub.mixer);
    EXPECT_THAT(hub.applyStepNames(), Contains("mixer"));
    const auto shutdown = hub.shutdownStepNames();
    EXPECT_LT(std::find(shutdown.begin(), shutdown.end(), "mixer"), std::find(shutdown.begin(), shutdown.end(), "sound"))
        << "the mixer stops before the extras";
    EXPECT_FALSE(hub.mixer->active()) << "off by default";

    hub.settings.mixer = true;
    loop.runPending();
    EXPECT_TRUE(hub.mixer->active());
    EXPECT_EQ(host.memoryTaps.running().size(), 1u) << "the stored rule plays its app through an engine";

    // No music in the island: the spectrum is let go and its levels emptied once.
    hub.setSpectrumLevels({0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
    loop.advance(std::chrono::seconds(1));
    EXPECT_TRUE(hub.spectrumLevels().empty());
    EXPECT_EQ(hub.mixer->spectrumFor(), 0);

    model->shutdown();
    EXPECT_TRUE(host.memoryTaps.running().empty()) << "no private sink left";
    model.reset();
}

} // namespace
