// SPDX-License-Identifier: MIT
// The island at the top centre: it hangs below the top panel's strip and over it, opens when the
// pointer rests on it, switches tabs by a click, and a notice's button acts on one click.
#include "JourneyDesktop.h"

#include <QDateTime>
#include <cstdlib>
#include <QUuid>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace {

constexpr int kIslandCentre = JourneyDesktop::kWidth / 2;
constexpr int kIslandTop = JourneyDesktop::kPanelHeight;
// The open island's outline: its width with the ears.
constexpr int kOpenWidth = 668;
// A countdown's notice and its button are in the program's accent.
constexpr unsigned kAccent = 0xdbc7a3;

std::string asBase64(const std::string& text) {
    return QByteArray::fromStdString(text).toBase64().toStdString();
}

class IslandJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"tesseract"}; }

    std::optional<JourneyDesktop::Window> island() { return desktop->programWindow("PELMORA Island"); }
    int drawnWidth() {
        const auto w = island();
        const auto shape = w ? desktop->shapeExtents(w->id) : std::nullopt;
        return shape ? shape->width : -1;
    }
    // The island stands over the top panel in the window stack.
    void expectAboveThePanel(const char* when) {
        const auto w = island();
        ASSERT_TRUE(w) << when << ": no island; " << desktop->describeWindows();
        EXPECT_EQ(w->frame.y, kIslandTop) << when << ": the island does not hang from the top panel's lower edge";
        const auto islandPlace = desktop->stackingPlace(w->id);
        const auto panelPlace = desktop->stackingPlace(desktop->panelWindow());
        ASSERT_TRUE(islandPlace && panelPlace);
        EXPECT_GT(*islandPlace, *panelPlace) << when << ": the top panel is stacked over the island";
    }
};

TEST_F(IslandJourney, HangsBelowTheTopPanelOverItOpensOnHoverAndSwitchesTabsByAClick) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    expectAboveThePanel("at the start");
    ASSERT_LT(drawnWidth(), kOpenWidth) << "open before the pointer came";

    // Resting on the top centre opens it on its home tab.
    ASSERT_TRUE(desktop->hover(kIslandCentre, kIslandTop + 3));
    ASSERT_TRUE(eventually([&] { return drawnWidth() == kOpenWidth; }, 10s))
        << "the island did not open under the pointer: " << drawnWidth() << " wide";
    const JourneyDesktop::Rect body{kIslandCentre - 320, kIslandTop + 36, 640, 190};
    std::string said;
    EXPECT_TRUE(eventually([&] { return (said = desktop->screenText(body)).find("nothing playing") != std::string::npos; }, 20s))
        << "the home tab reads \"" << said << "\"";

    // The files tab's chip (the third, after home and the agents) clicked: the shelf shows.
    ASSERT_TRUE(desktop->click(kIslandCentre - 152, kIslandTop + 16));
    EXPECT_TRUE(eventually([&] { return (said = desktop->screenText(body)).find("drop files") != std::string::npos; }, 20s))
        << "the island reads \"" << said << "\" after a click on the files tab";
    EXPECT_EQ(drawnWidth(), kOpenWidth) << "the click closed the island";

    // Away from it, it closes again.
    ASSERT_TRUE(desktop->hover(200, 700));
    EXPECT_TRUE(eventually([&] { return drawnWidth() < kOpenWidth; }, 10s)) << "the island stayed open";

    // The main panel shown and hidden does not bring the top panel over the island.
    ASSERT_TRUE(desktop->key("ctrl+alt+s"));
    ASSERT_TRUE(desktop->settledWindow("PELMORA", 400, 500)) << "Ctrl+Alt+S opened nothing";
    expectAboveThePanel("with the main panel open");
    ASSERT_TRUE(desktop->key("ctrl+alt+s"));
    ASSERT_TRUE(eventually([&] { return !desktop->programWindow("PELMORA", 400, 500); }, 10s));
    expectAboveThePanel("after the main panel");
}

TEST_F(IslandJourney, AFinishedCountdownsPlusAMinuteClickedOnceRunsItAgain) {
    // A countdown of 20 s that was running when the program last quit: it rings soon after the start.
    const double endsAt = double(QDateTime::currentSecsSinceEpoch()) + 20 - 978307200.0;
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const std::string timers = R"([{"id":")" + id + R"(","label":"Tea","total":20,"ringing":false,"endsAt":)" +
                               std::to_string(endsAt) + "}]";
    desktop->writeSettings(R"({"suite.timers": {"$data": ")" + asBase64(timers) + R"("}})");
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    ASSERT_NE(desktop->storedTimers().find("\"total\":20"), std::string::npos) << "the countdown was not taken: " << desktop->storedTimers();

    // Its notice, with the button, on the island.
    const JourneyDesktop::Rect notice{kIslandCentre - 360, kIslandTop, 720, 120};
    // Once it shows, the pointer rests on it, as a person's does to read it: it then stays
    // however long the reading takes.
    ASSERT_TRUE(eventually([&] { return desktop->lightPixels(notice) >= 200; }, 60s)) << "no notice came";
    ASSERT_TRUE(desktop->hover(kIslandCentre, kIslandTop + 30));
    // Its title read, the pointer goes onto it; the button, dark words on the accent that text
    // recognition reads badly on the dark island, is found by its colour right of the title, where two looks in a
    // row agree (the notice grows into its place, and a loaded machine draws the growth in steps).
    std::optional<JourneyDesktop::Rect> title;
    ASSERT_TRUE(eventually([&] { return (title = desktop->findText(notice, "time")).has_value(); }, 60s))
        << "no \"Time is up\" on the island; it reads \"" << desktop->screenText(notice) << "\"";
    ASSERT_TRUE(desktop->hover(title->x + title->width / 2, title->y + title->height / 2));
    std::optional<JourneyDesktop::Rect> button, before;
    ASSERT_TRUE(eventually([&] {
        before = button;
        button = desktop->noticeMainButton(notice, *title, kAccent);
        return button && before && std::abs(button->x - before->x) <= 2 && std::abs(button->y - before->y) <= 2;
    }, 60s)) << "no \"+1 min\" button at rest on the island; it reads \"" << desktop->screenText(notice) << "\"";
    const std::string readBefore = desktop->screenText(notice);
    ASSERT_TRUE(desktop->hover(button->x + button->width / 2, button->y + button->height / 2));
    ASSERT_TRUE(desktop->click(button->x + button->width / 2, button->y + button->height / 2));

    // One click: the countdown runs again, a minute longer, and is kept so.
    std::string stored;
    EXPECT_TRUE(eventually([&] {
        stored = desktop->storedTimers();
        return stored.find("\"total\":80") != std::string::npos && stored.find("\"endsAt\"") != std::string::npos;
    }, 10s)) << "one click on \"+1 min\" at " << button->x << "," << button->y << " " << button->width << "x"
             << button->height << " (the island read \"" << readBefore << "\") did not run the countdown again: " << stored << "; the island reads \""
             << desktop->screenText(notice) << "\"; " << desktop->describeWindows();
    EXPECT_EQ(stored.find("\"ringing\":true"), std::string::npos) << stored;
}

} // namespace
