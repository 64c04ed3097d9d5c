// SPDX-License-Identifier: MIT
// The lyrics in the program: the media area's maker fills the hub's slot, follows the tracks of
// the now-playing feed while the island's lyrics are on, and the phone link reads what it holds.
#include "HubFixture.h"
#include "../island/HomeDoubles.h"

#include "media/LyricsService.h"
#include "media/MediaFeature.h"
#include "panel/Suite.h"

#include <gmock/gmock.h>

using namespace pelmora;

namespace {

class SuiteLyrics : public test::HubFixture {
protected:
    static NowPlayingItem item(std::string title, std::string artist) {
        NowPlayingItem item;
        item.title = std::move(title);
        item.artist = std::move(artist);
        item.duration = 200;
        return item;
    }
};

TEST_F(SuiteLyrics, TheMakerFillsTheSlotAndLoadsNewTracksWhileLyricsAreOn) {
    AppModel& app = makeModel();
    Suite& hub = app.hub();
    test::FakeNowPlaying playing(loop);
    hub.setNowPlaying(&playing);
    app.start();
    {
        std::shared_ptr<void> kept = MediaFeature::make(hub);
        auto* lyrics = dynamic_cast<LyricsService*>(hub.lyrics());
        ASSERT_NE(lyrics, nullptr);
        EXPECT_THAT(hub.applyStepNames(), ::testing::Contains("lyrics"));

        // A track without artist is not looked up: it ends in missing at once, without network.
        playing.current = item("Untitled", "");
        playing.notify();
        EXPECT_EQ(lyrics->state(), Lyrics::State::missing);
        EXPECT_EQ(hub.lyricsReport().state, CloudReports::Lyrics::State::missing);

        // The same track reported again (its position moved) changes nothing; no track clears.
        lyrics->preview({{0, "kept", {}}});
        playing.current->elapsed = 12;
        playing.notify();
        EXPECT_EQ(lyrics->state(), Lyrics::State::synced);
        playing.current.reset();
        playing.notify();
        EXPECT_EQ(lyrics->state(), Lyrics::State::idle);

        // With the island's lyrics off a new track is not loaded.
        hub.settings.islandLyrics = false;
        loop.runPending();
        playing.current = item("Other", "");
        playing.notify();
        EXPECT_EQ(lyrics->state(), Lyrics::State::idle);
    }
    EXPECT_EQ(hub.lyrics(), nullptr);
    hub.setNowPlaying(nullptr);
}

TEST_F(SuiteLyrics, TheRenderedPanelsShowSampleLinesAndThePhoneReadsThem) {
    AppModel& app = makeModel(true);
    Suite& hub = app.hub();
    EXPECT_EQ(hub.lyricsReport().state, CloudReports::Lyrics::State::idle);
    MediaFeature::previewInto(hub, item("Sample", "Artist"), QImage());
    ASSERT_NE(hub.nowPlaying(), nullptr);
    EXPECT_EQ(hub.nowPlaying()->item()->title, "Sample");
    ASSERT_NE(hub.lyrics(), nullptr);
    EXPECT_EQ(hub.lyrics()->state(), Lyrics::State::synced);
    const CloudReports::Lyrics report = hub.lyricsReport();
    EXPECT_EQ(report.state, CloudReports::Lyrics::State::synced);
    ASSERT_EQ(report.lines.size(), 6u);
    EXPECT_NEAR(report.lines[1].time, 214.0 / 6, 1e-9);
    EXPECT_EQ(hub.lyrics()->lines(84).current, report.lines[2].text);
    hub.setLyrics(nullptr);
    hub.setNowPlaying(nullptr);
}

} // namespace
