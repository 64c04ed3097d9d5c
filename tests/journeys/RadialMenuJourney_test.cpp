// SPDX-License-Identifier: MIT
// The radial menu (Ctrl+Alt+R) as a person uses it as a click menu: a tap opens the pie centred
// where the pointer rests; the slice under the pointer names its action in the middle; Escape
// closes it and runs nothing, even with a slice lit; a click on the five-minute timer's slice
// closes it and starts the countdown, kept in the settings and counting down on the island.
#include "JourneyDesktop.h"

#include <cmath>
#include <numbers>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

constexpr const char* kPie = "PELMORA Radial Menu";
// The pie's slices: the favourites in order, the first straight up and the others clockwise,
// this far from the middle; the fourth of the eight is the five-minute timer.
constexpr double kSliceRadius = 118;
constexpr int kSlices = 8;
constexpr int kTimerSlice = 3;

class RadialMenuJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"tesseract"}; }

    void SetUp() override {
        Journey::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The favourites as the pie shows them, set down as a person's settings would hold them.
        desktop->writeSettings(R"({"suite.favorites": ["capture.area", "clipboard.open", "shelf.open", "timer.5",)"
                               R"( "sound.mute", "mic.mute", "display.off", "command.open"]})");
    }

    // The pie opened by a tap of its key with the pointer resting there, come to rest; none when
    // it did not show.
    std::optional<JourneyDesktop::Window> tapOpen(int x, int y) {
        if (!desktop->hover(x, y) || !desktop->key("ctrl+alt+r"))
            return std::nullopt;
        return desktop->settledWindow(kPie, 300, 300, 10s);
    }
    static std::pair<int, int> middle(const JourneyDesktop::Window& pie) {
        return {pie.frame.x + pie.frame.width / 2, pie.frame.y + pie.frame.height / 2};
    }
    static std::pair<int, int> slice(const JourneyDesktop::Window& pie, int index) {
        const double angle = 2 * std::numbers::pi * index / kSlices;
        const auto [x, y] = middle(pie);
        return {x + int(std::lround(std::sin(angle) * kSliceRadius)), y - int(std::lround(std::cos(angle) * kSliceRadius))};
    }
    // The pointer on the timer's slice: the middle of the pie names it. What the middle read
    // when it did not.
    std::optional<std::string> pointAtTheTimer(const JourneyDesktop::Window& pie) {
        const auto [x, y] = slice(pie, kTimerSlice);
        if (!desktop->hover(x, y))
            return "xdotool could not move the pointer";
        const auto [cx, cy] = middle(pie);
        const JourneyDesktop::Rect centre{cx - 56, cy - 56, 112, 112};
        std::string said;
        if (eventually([&] { return (said = desktop->screenText(centre)).find("timer 5") != std::string::npos; }, 10s))
            return std::nullopt;
        return "the middle of the pie reads \"" + said + "\"";
    }
};

TEST_F(RadialMenuJourney, ATapOpensItAtThePointerEscapeRunsNothingAndAClickedTimerCountsDownOnTheIsland) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());

    // Opened where the pointer rests, well away from the screen's middle.
    auto pie = tapOpen(420, 640);
    ASSERT_TRUE(pie) << "a tap of Ctrl+Alt+R showed no pie; " << desktop->describeWindows();
    auto [cx, cy] = middle(*pie);
    EXPECT_LE(std::abs(cx - 420), 2) << "the pie's middle is at " << cx << "," << cy << ", the pointer at 420,640";
    EXPECT_LE(std::abs(cy - 640), 2) << "the pie's middle is at " << cx << "," << cy << ", the pointer at 420,640";

    // Escape with the timer's slice lit: the pie goes and nothing runs.
    auto why = pointAtTheTimer(*pie);
    ASSERT_FALSE(why) << *why;
    ASSERT_TRUE(desktop->key("Escape"));
    ASSERT_TRUE(eventually([&] { return !desktop->programWindow(kPie); }, 10s))
        << "Escape left the pie open; " << desktop->describeWindows();

    // Opened again elsewhere, its timer slice clicked: the pie goes and the countdown starts.
    pie = tapOpen(1100, 520);
    ASSERT_TRUE(pie) << "the second tap showed no pie; " << desktop->describeWindows();
    std::tie(cx, cy) = middle(*pie);
    EXPECT_LE(std::abs(cx - 1100) + std::abs(cy - 520), 4) << "the pie's middle is at " << cx << "," << cy;
    why = pointAtTheTimer(*pie);
    ASSERT_FALSE(why) << *why;
    const auto [sx, sy] = slice(*pie, kTimerSlice);
    ASSERT_TRUE(desktop->click(sx, sy));
    EXPECT_TRUE(eventually([&] { return !desktop->programWindow(kPie); }, 10s))
        << "the click left the pie open; " << desktop->describeWindows();
    std::string timers;
    ASSERT_TRUE(eventually([&] { return (timers = desktop->storedTimers()).find("\"total\":300") != std::string::npos; }, 10s))
        << "no five-minute countdown kept after the click: \"" << timers << "\"";
    // The one the click started, and none from Escape.
    EXPECT_EQ(occurrences(timers, "\"total\":"), 1u) << timers;

    // The island's wings count it down: its right one reads 4:5x a moment after.
    const JourneyDesktop::Rect island{JourneyDesktop::kWidth / 2 - 220, JourneyDesktop::kPanelHeight, 440, 44};
    std::string said;
    EXPECT_TRUE(eventually([&] { return (said = desktop->screenText(island)).find("4:5") != std::string::npos; }, 15s))
        << "the island reads \"" << said << "\"";
}

} // namespace
