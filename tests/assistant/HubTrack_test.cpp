// SPDX-License-Identifier: MIT
// The assistant's reading of the hub's now-playing slot.
#include "HubFixture.h"
#include "island/HomeDoubles.h"

#include "assistant/HubTrack.h"
#include "panel/Suite.h"

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

class HubTrackTest : public test::HubFixture {};

TEST_F(HubTrackTest, ReadsTheTrackInTheSlot) {
    AppModel& app = makeModel();
    Suite& hub = app.hub();
    EXPECT_FALSE(hubTrack(hub)) << "no feed in the slot";
    test::FakeNowPlaying playing(loop);
    hub.setNowPlaying(&playing);
    EXPECT_FALSE(hubTrack(hub)) << "no track";
    playing.current = NowPlayingItem{"Song", "Ada", "Album", 200, 0, 1, loop.now(), true, 42};
    const auto track = hubTrack(hub);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->title, "Song");
    EXPECT_EQ(track->artist, "Ada");
    EXPECT_TRUE(track->playing);
    hub.setNowPlaying(nullptr);
}

} // namespace
