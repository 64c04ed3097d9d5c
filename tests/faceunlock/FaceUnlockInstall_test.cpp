// SPDX-License-Identifier: MIT
// Face unlock as the assembly installs it: made when a hub that serves the person starts, never
// for the pictures' hub, its step in the apply pass. A program of its own, run through
// keyring-session.sh: an installed maker stays for every later hub.
#include "HubFixture.h"

#include "faceunlock/FaceUnlock.h"

#include "panel/Suite.h"

#include <gmock/gmock.h>

using namespace pelmora;
using ::testing::Contains;
using ::testing::Not;

namespace {

class FaceUnlockInstallTest : public test::HubFixture {};

TEST_F(FaceUnlockInstallTest, TheHubMakesTheServiceAndItsStepTurnsAnUnsetSwitchOff) {
    FaceUnlock::install();
    makeModel();
    Suite& hub = model->hub();
    hub.settings.faceUnlock = true;
    model->start();
    ASSERT_TRUE(FaceUnlock::shared());
    EXPECT_THAT(hub.applyStepNames(), Contains("faceUnlock"));
    EXPECT_THAT(hub.shutdownStepNames(), Contains("faceUnlock"));
    // No enrolment in this keyring: the first pass switches the feature off instead of starting.
    EXPECT_FALSE(hub.settings.faceUnlock.get());
    EXPECT_FALSE(FaceUnlock::shared()->running());
    EXPECT_FALSE(FaceUnlock::shared()->ready());
    model.reset();
    EXPECT_FALSE(FaceUnlock::shared());
}

TEST_F(FaceUnlockInstallTest, ThePicturesHubMakesNoService) {
    FaceUnlock::install();
    makeModel(true);
    model->start();
    EXPECT_FALSE(FaceUnlock::shared());
    EXPECT_THAT(model->hub().applyStepNames(), Not(Contains("faceUnlock")));
}

} // namespace
