// SPDX-License-Identifier: MIT
// The voice assistant as the assembly installs it: made when an interactive hub starts, its
// apply, housekeeping and shutdown steps in the hub, the mascot reading the level meter. A
// program of its own: an installed maker stays for every later hub.
#include "HubFixture.h"

#include "app/VoiceFeature.h"
#include "island/PandaView.h"
#include "panel/Suite.h"
#include "voice/VoiceAssistant.h"

#include <gmock/gmock.h>

using namespace pelmora;

namespace {

class VoiceInstallTest : public test::HubFixture {};

TEST_F(VoiceInstallTest, TheHubMakesTheAssistantAndItsStepsAndTheMascotReadsTheMeter) {
    VoiceFeature::install();
    makeModel();
    Suite& hub = model->hub();
    EXPECT_FALSE(VoiceFeature::assistant()) << "nothing before the hub starts";
    model->start();
    VoiceAssistant* assistant = VoiceFeature::assistant();
    ASSERT_TRUE(assistant);
    EXPECT_THAT(hub.applyStepNames(), ::testing::Contains("voice"));
    const auto stops = hub.shutdownStepNames();
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.front(), "voice");
    EXPECT_EQ(assistant->phase(), VoiceAssistant::Phase::off) << "voiceWake is off at first";

    VoiceMeter::shared().reset();
    VoiceMeter::shared().setInput(0.7);
    VoiceMeter::shared().setOutput(0.4);
    EXPECT_EQ(PandaView::voiceLevel(PandaTalk::listening), 0.7);
    EXPECT_EQ(PandaView::voiceLevel(PandaTalk::speaking), 0.4);
    VoiceMeter::shared().reset();

    model.reset();
    EXPECT_FALSE(VoiceFeature::assistant());
    EXPECT_FALSE(PandaView::voiceLevel(PandaTalk::listening));

    // The panel pictures' model never has one.
    makeModel(true);
    EXPECT_FALSE(VoiceFeature::assistant());
}

} // namespace
