// SPDX-License-Identifier: MIT
// The quick panel (Ctrl+Alt+P) with one favourite, "Mute sound": it opens in the middle of the
// work area, its tile mutes the desktop's sound server and unmutes it again as pactl reads, the
// panel staying open, and Escape closes it.
#include "JourneyDesktop.h"

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace {

class QuickPanelJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"pactl"}; }

    std::string muted() { return desktop->run({"pactl", "get-sink-mute", "speakers"}, 5s).output; }
    // The program's window the size of a one-row panel (344 wide), once it shows.
    std::optional<JourneyDesktop::Window> panel(std::chrono::milliseconds timeout) {
        std::optional<JourneyDesktop::Window> found;
        eventually([&] {
            for (const auto& w : desktop->programWindows())
                if (std::abs(w.frame.width - 344) <= 4 && w.frame.height >= 120 && w.frame.height <= 200)
                    found = w;
            return found.has_value();
        }, timeout);
        return found;
    }
};

TEST_F(QuickPanelJourney, OpensInTheMiddleItsTileMutesTheSoundAndEscapeClosesIt) {
    desktop->writeSettings(R"({"suite.favorites": ["sound.mute"]})");
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    ASSERT_EQ(muted(), "Mute: no\n");
    const auto area = desktop->workArea();
    ASSERT_TRUE(area);

    ASSERT_TRUE(desktop->key("ctrl+alt+p"));
    const auto shown = panel(10s);
    ASSERT_TRUE(shown) << "Ctrl+Alt+P showed no quick panel; the program shows " << desktop->describeWindows();
    // It fades in at its place: once its frame is still, it stands in the middle.
    const auto still = desktop->settledWindow(shown->name, 300, 120, 10s);
    ASSERT_TRUE(still) << "the quick panel never came to rest: " << desktop->describeWindows();
    const auto frame = desktop->geometry(shown->id).value_or(shown->frame);
    EXPECT_LE(std::abs(frame.x + frame.width / 2 - (area->x + area->width / 2)), 12)
        << "the panel at " << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height
        << " is not in the middle of the work area " << area->x << "," << area->y << " " << area->width << "x"
        << area->height;
    EXPECT_LE(std::abs(frame.y + frame.height / 2 - (area->y + area->height / 2)), 12)
        << "the panel at " << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height
        << " is not in the middle of the work area " << area->x << "," << area->y << " " << area->width << "x"
        << area->height;

    // The one tile, first in the grid under the header: a click mutes, another unmutes.
    const int tileX = frame.x + 14 + 38, tileY = frame.y + 12 + 22 + 8 + 40;
    ASSERT_TRUE(desktop->hover(tileX, tileY));
    ASSERT_TRUE(desktop->click(tileX, tileY));
    std::string state;
    EXPECT_TRUE(eventually([&] { return (state = muted()) == "Mute: yes\n"; }, 10s))
        << "a click on the \"Mute sound\" tile left the speakers at \"" << state << "\"";
    ASSERT_TRUE(desktop->click(tileX, tileY));
    EXPECT_TRUE(eventually([&] { return (state = muted()) == "Mute: no\n"; }, 10s))
        << "a second click on the tile left the speakers at \"" << state << "\"";
    EXPECT_TRUE(panel(1s)) << "a tile's click closed the panel: " << desktop->describeWindows();

    // Escape closes it.
    ASSERT_TRUE(desktop->key("Escape"));
    EXPECT_TRUE(eventually([&] { return desktop->programWindows(shown->name).empty() || !panel(0ms); }, 10s))
        << "Escape left the quick panel open: " << desktop->describeWindows();
}

} // namespace
