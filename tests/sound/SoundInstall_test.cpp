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

TEST_F(SoundInstallTest, PicturesGetDevicesInMemoryAndNoFeature) {
    SoundExtras::install([](FeatureHub& hub) -> AudioService* {
        auto* suite = dynamic_cast<Suite*>(&hub);
        return suite && suite->app() ? &suite->app()->audio() : nullptr;
    });
    AppModel& preview = makeModel(true);
    preview.start();
    EXPECT_TRUE(preview.audio().outputs().empty());
    EXPECT_FALSE(preview.hub().toggleMics);
}

} // namespace
