// SPDX-License-Identifier: MIT
// A countdown started from the command bar, as a person starts one: kept in the settings, and
// ringing with the "Time is up" notice on the island when it ends.
#include "JourneyDesktop.h"

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace {

class TimersJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"tesseract"}; }
};

TEST_F(TimersJourney, AMinuteStartedFromTheCommandBarRingsOnTheIsland) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    ASSERT_TRUE(desktop->key("ctrl+alt+space"));
    ASSERT_TRUE(desktop->focusedProgramWindow(600, 300)) << "no command bar";
    ASSERT_TRUE(desktop->type("Timer 1 min"));
    ASSERT_TRUE(desktop->key("Return"));
    ASSERT_TRUE(eventually([&] { return desktop->storedTimers().find("\"total\":60") != std::string::npos; }, 20s))
        << "no one-minute countdown kept: " << desktop->storedTimers();
    EXPECT_EQ(desktop->storedTimers().find("\"ringing\":true"), std::string::npos) << "it rings at once";

    // A minute on it rings, and a ringing countdown is no longer kept; the island says so, with
    // the countdown's label.
    ASSERT_TRUE(eventually([&] { return desktop->storedTimers().find("\"total\":60") == std::string::npos; }, 120s))
        << "the countdown never ended";
    // The notice opens the island under its strip of the screen: read when it shows there, as
    // it goes again after a few seconds.
    const JourneyDesktop::Rect notice{JourneyDesktop::kWidth / 2 - 360, 30, 720, 90};
    // Once it shows, the pointer rests on it, as a person's does to read it: it then stays
    // however long the reading takes.
    ASSERT_TRUE(eventually([&] { return desktop->lightPixels(notice) >= 200; }, 30s)) << "no notice came";
    ASSERT_TRUE(desktop->hover(notice.x + notice.width / 2, notice.y + 30));
    std::string said;
    EXPECT_TRUE(eventually([&] {
        said = desktop->screenText({notice.x, 0, notice.width, 200});
        // "Time is up", its last letters sometimes misread on a busy machine.
        return said.find("time is u") != std::string::npos && said.find("1 min") != std::string::npos;
    }, 30s)) << "the island reads \"" << said << "\"";
}

} // namespace
