// SPDX-License-Identifier: MIT
// The music stage while mpv (with its MPRIS script) plays and nobody touches the computer: it
// covers the screen showing the song, space pauses mpv and plays it again as its MPRIS status
// reads, and Escape closes it.
#include "JourneyDesktop.h"

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace {

constexpr const char* kMprisScript = "/usr/lib/mpv-mpris/mpris.so";

class MusicStageJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"tesseract", "mpv", "ffmpeg", "playerctl"}; }
    void SetUp() override {
        if (!std::filesystem::exists(kMprisScript))
            GTEST_SKIP() << "mpv-mpris is not installed; the journey needs it";
        Journey::SetUp();
    }
    void TearDown() override {
        if (m_mpv)
            m_mpv->stop();
        Journey::TearDown();
    }
    bool play() {
        const auto song = desktop->home() / "lantern.ogg";
        if (desktop->run({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=330:duration=120",
                          "-metadata", "title=Lantern Waltz", "-metadata", "artist=Quay Band", song.string()})
                .status != 0)
            return false;
        m_mpv = desktop->spawn({"mpv", "--no-config", "--no-input-terminal", "--really-quiet", "--no-video",
                                "--ao=pulse", std::string("--script=") + kMprisScript, song.string()});
        return m_mpv != nullptr;
    }
    // mpv's MPRIS PlaybackStatus, through playerctl.
    std::string status() {
        std::string out = desktop->run({"/bin/sh", "-c", "playerctl --player=mpv status 2>/dev/null"}, 5s).output;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    // The program's window that covers the whole screen.
    std::optional<JourneyDesktop::Window> stage() {
        for (const auto& w : desktop->programWindows())
            if (w.frame.x <= 0 && w.frame.y <= 0 && w.frame.width >= JourneyDesktop::kWidth &&
                w.frame.height >= JourneyDesktop::kHeight)
                return w;
        return std::nullopt;
    }
    std::unique_ptr<pelmora::test::TestProcess> m_mpv;
};

TEST_F(MusicStageJourney, AwayFromTheComputerItShowsTheSongSpacePausesAndEscapeCloses) {
    // A short delay of its own (the stage's choices start at 20 s), so the journey stays short.
    desktop->writeSettings(R"({"suite.stageIdleSeconds": 3})");
    ASSERT_TRUE(play()) << "no song made";
    std::string state;
    ASSERT_TRUE(eventually([&] { return (state = status()) == "Playing"; }, 20s)) << "mpv is \"" << state << "\"";
    ASSERT_TRUE(desktop->launch({"--background"}));
    // Its icon docked; the stage may come before its windows settle, so no more is waited for.
    ASSERT_TRUE(eventually([&] { return desktop->trayIcon() != 0; }, 60s)) << "the program's icon never docked";

    // Nobody touches the computer: the stage covers the screen.
    std::optional<JourneyDesktop::Window> full;
    ASSERT_TRUE(eventually([&] { return (full = stage()).has_value(); }, 20s))
        << "3 s away from the computer with mpv playing, no stage covers the screen; the program shows "
        << desktop->describeWindows();
    const JourneyDesktop::Rect screen{0, 0, JourneyDesktop::kWidth, JourneyDesktop::kHeight};
    std::string said;
    EXPECT_TRUE(eventually([&] { return (said = desktop->screenText(screen)).find("lantern waltz") != std::string::npos; }, 15s))
        << "the stage does not show the song; the screen reads \"" << said << "\"";

    // Space pauses mpv, plays it again and pauses it once more; the stage stays.
    for (const char* want : {"Paused", "Playing", "Paused"}) {
        ASSERT_TRUE(desktop->key("space"));
        EXPECT_TRUE(eventually([&] { return (state = status()) == want; }, 10s))
            << "space on the stage should leave mpv " << want << ", it is \"" << state << "\"";
    }
    EXPECT_TRUE(stage()) << "space closed the stage: " << desktop->describeWindows();

    // Escape closes it; with the music paused nothing brings it back.
    ASSERT_TRUE(desktop->key("Escape"));
    EXPECT_TRUE(eventually([&] { return !stage(); }, 10s))
        << "Escape left the stage on the screen: " << desktop->describeWindows();
    EXPECT_EQ(status(), "Paused") << "Escape changed what mpv does";
}

} // namespace
