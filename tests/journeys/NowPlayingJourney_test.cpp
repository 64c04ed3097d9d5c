// SPDX-License-Identifier: MIT
// Music playing in mpv (with its MPRIS script) as the island's home tab shows it, whether mpv
// started before the program or after, and played and paused from the island as playerctl sees.
#include "JourneyDesktop.h"

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace nowplaying {

constexpr int kIslandCentre = JourneyDesktop::kWidth / 2;
constexpr int kIslandTop = JourneyDesktop::kPanelHeight;
constexpr const char* kMprisScript = "/usr/lib/mpv-mpris/mpris.so";

class NowPlayingJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"tesseract", "mpv", "ffmpeg", "playerctl"}; }
    void SetUp() override {
        if (!std::filesystem::exists(kMprisScript))
            GTEST_SKIP() << "mpv-mpris is not installed; the journey needs it";
        Journey::SetUp();
    }
    // A two-minute tone with a title tag, played by mpv into the desktop's sound server.
    std::unique_ptr<pelmora::test::TestProcess> play() {
        const auto song = desktop->home() / "harbour.ogg";
        if (!std::filesystem::exists(song) &&
            desktop->run({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=120",
                          "-metadata", "title=Harbour Lights", "-metadata", "artist=Quay Band", song.string()})
                    .status != 0)
            return nullptr;
        return desktop->spawn({"mpv", "--no-config", "--no-input-terminal", "--really-quiet", "--no-video",
                               "--ao=pulse", std::string("--script=") + kMprisScript, song.string()});
    }
    std::string status() {
        std::string out = desktop->run({"/bin/sh", "-c", "playerctl status 2>/dev/null"}).output;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    // The island opened by the pointer resting on it shows the song on its home tab, and its
    // middle button pauses mpv and plays it again.
    void showsAndPlaysFromTheIsland(const char* when) {
        ASSERT_TRUE(desktop->hover(kIslandCentre, kIslandTop + 3));
        const JourneyDesktop::Rect body{kIslandCentre - 340, kIslandTop + 30, 360, 90};
        std::string said;
        ASSERT_TRUE(eventually([&] { return (said = desktop->screenText(body)).find("harbour lights") != std::string::npos; }, 20s))
            << when << ": the home tab reads \"" << said << "\"";
        EXPECT_NE(said.find("quay band"), std::string::npos) << when << ": no artist in \"" << said << "\"";
        // Play/pause: the middle of the three buttons under the song.
        const int buttonX = kIslandCentre - 73, buttonY = kIslandTop + 170;
        ASSERT_TRUE(desktop->hover(buttonX, buttonY));
        ASSERT_TRUE(desktop->click(buttonX, buttonY));
        std::string state;
        EXPECT_TRUE(eventually([&] { return (state = status()) == "Paused"; }, 10s))
            << when << ": after a click on pause mpv is " << state;
        ASSERT_TRUE(desktop->click(buttonX, buttonY));
        EXPECT_TRUE(eventually([&] { return (state = status()) == "Playing"; }, 10s))
            << when << ": after a click on play mpv is " << state;
    }
};

TEST_F(NowPlayingJourney, MpvStartedBeforeTheProgram) {
    auto mpv = play();
    ASSERT_TRUE(mpv) << "no song made";
    ASSERT_TRUE(eventually([&] { return status() == "Playing"; }, 20s)) << "mpv is " << status();
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    showsAndPlaysFromTheIsland("mpv started first");
}

TEST_F(NowPlayingJourney, MpvStartedAfterTheProgram) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    auto mpv = play();
    ASSERT_TRUE(mpv) << "no song made";
    ASSERT_TRUE(eventually([&] { return status() == "Playing"; }, 20s)) << "mpv is " << status();
    showsAndPlaysFromTheIsland("mpv started after the program");
}

} // namespace nowplaying
