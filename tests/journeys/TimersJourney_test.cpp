// SPDX-License-Identifier: MIT
// A countdown started from the command bar, as a person starts one: kept in the settings, and
// ringing with the "Time is up" notice on the island when it ends.
#include "JourneyDesktop.h"

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace {

std::string fromBase64(const std::string& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const auto at = alphabet.find(c);
        if (at == std::string::npos)
            continue;
        bits = (bits << 6) | unsigned(at);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += char((bits >> count) & 0xff);
        }
    }
    return out;
}

class TimersJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"tesseract"}; }
    // The countdowns as the program keeps them in the settings (JSON as data, in base64).
    std::string storedTimers() {
        const std::string settings = desktop->settings();
        const auto key = settings.find("\"suite.timers\"");
        if (key == std::string::npos)
            return {};
        const auto data = settings.find("\"$data\": \"", key);
        if (data == std::string::npos)
            return {};
        const auto start = data + 10;
        return fromBase64(settings.substr(start, settings.find('"', start) - start));
    }
};

TEST_F(TimersJourney, AMinuteStartedFromTheCommandBarRingsOnTheIsland) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    ASSERT_TRUE(desktop->key("ctrl+alt+space"));
    ASSERT_TRUE(desktop->focusedProgramWindow(600, 300)) << "no command bar";
    ASSERT_TRUE(desktop->type("Timer 1 min"));
    ASSERT_TRUE(desktop->key("Return"));
    ASSERT_TRUE(eventually([&] { return storedTimers().find("\"total\":60") != std::string::npos; }, 20s))
        << "no one-minute countdown kept: " << storedTimers();
    EXPECT_EQ(storedTimers().find("\"ringing\":true"), std::string::npos) << "it rings at once";

    // A minute on it rings, and a ringing countdown is no longer kept; the island says so, with
    // the countdown's label.
    ASSERT_TRUE(eventually([&] { return storedTimers().find("\"total\":60") == std::string::npos; }, 120s))
        << "the countdown never ended";
    // The notice opens the island under its strip of the screen: read when it shows there, as
    // it goes again after a few seconds.
    const JourneyDesktop::Rect notice{JourneyDesktop::kWidth / 2 - 360, 30, 720, 90};
    std::string said;
    EXPECT_TRUE(eventually([&] {
        if (desktop->lightPixels(notice) < 200)
            return false;
        said = desktop->screenText({notice.x, 0, notice.width, 200});
        // "Time is up", its last letters sometimes misread on a busy machine.
        return said.find("time is u") != std::string::npos && said.find("1 min") != std::string::npos;
    }, 30s)) << "the island reads \"" << said << "\"";
}

} // namespace
