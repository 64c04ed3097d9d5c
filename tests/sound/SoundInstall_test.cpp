// SPDX-License-Identifier: MIT
// The sound extras as the program's assembly installs them: made when the hub starts, with their
// steps, and reached by the call controls' microphone switch. A program of its own: an installed
// maker stays for every later hub of the process.
#include "SoundDoubles.h"

#include "HubFixture.h"

#include "sound/SoundExtras.h"

#include "host/MemoryAudioHost.h"

#include <gmock/gmock.h>

using namespace pelmora;
using soundtest::device;
using ::testing::Contains;

namespace {

class SoundInstallTest : public test::HubFixture {};

TEST_F(SoundInstallTest, TheHubMakesTheFeatureWithItsStepsAndItsMicrophoneSwitch) {
    MemoryAudioHost host(loop);
    host.system().inputs = {device(1, "Built-in Microphone", AudioTransport::builtIn)};
    host.system().outputs = {device(1, "Built-in Speakers", AudioTransport::builtIn)};
    SoundExtras::install([](FeatureHub& hub) -> AudioService* {
        auto* suite = dynamic_cast<Suite*>(&hub);
        return suite && suite->app() ? &suite->app()->audio() : nullptr;
    });
    AppModel::Hosts hosts{loop, store, &bus, {"PELMORA"}, "2.4.1", &sounds, PELMORA_PANDA_CLIPS_DIR};
    hosts.system.emplace(system.hosts());
    hosts.agentReaders = agentReaders;
    hosts.audio = &host;
    model = std::make_unique<AppModel>(std::move(hosts), false);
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
    SoundExtras::install([](FeatureHub& hub) -> AudioService* {
        auto* suite = dynamic_cast<Suite*>(&hub);
        return suite && suite->app() ? &suite->app()->audio() : nullptr;
    });
    AppModel::Hosts hosts{loop, store, &bus, {"PELMORA"}, "2.4.1", &sounds, PELMORA_PANDA_CLIPS_DIR};
    hosts.system.emplace(system.hosts());
    hosts.agentReaders = agentReaders;
    hosts.audio = &host;
    model = std::make_unique<AppModel>(std::move(hosts), false);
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

TEST_F(SoundInstallTest, PicturesGetDevicesInMemoryAndNoFeature) {
    SoundExtras::install([](FeatureHub& hub) -> AudioService* {
        auto* suite = dynamic_cast<Suite*>(&hub);
        return suite && suite->app() ? &suite->app()->audio() : nullptr;
    });
    AppModel& preview = makeModel(true);
    preview.start();
    EXPECT_TRUE(preview.audio().outputs().empty());
    EXPECT_FALSE(preview.hub().toggleMics);
    EXPECT_FALSE(preview.hub().soundOutputs);
}

} // namespace
