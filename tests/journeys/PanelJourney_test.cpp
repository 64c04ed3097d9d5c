// SPDX-License-Identifier: MIT
// The panel, the way in a person has: its hot key and the tray icon on the top panel.
#include "JourneyDesktop.h"

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace {

class PanelJourney : public Journey {
protected:
    std::optional<JourneyDesktop::Window> panel() { return desktop->programWindow("PELMORA", 400, 500); }
    std::optional<JourneyDesktop::Window> settledPanel() { return desktop->settledWindow("PELMORA", 400, 500); }
    // Open where a person can see all of it: on the screen and out of the top panel's strip.
    void expectInSight(const JourneyDesktop::Window& shown) {
        SCOPED_TRACE(::testing::Message() << "the panel at " << shown.frame.x << "," << shown.frame.y << " "
                                          << shown.frame.width << "x" << shown.frame.height);
        EXPECT_GE(shown.frame.y, JourneyDesktop::kPanelHeight) << "under the top panel";
        EXPECT_GE(shown.frame.x, 0);
        EXPECT_LE(shown.frame.right(), JourneyDesktop::kWidth);
        EXPECT_LE(shown.frame.bottom(), JourneyDesktop::kHeight);
    }
};

TEST_F(PanelJourney, TheHotKeyAndTheTrayIconOpenAndCloseThePanelInSight) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started()) << "no tray icon on the top panel, or no window";
    EXPECT_FALSE(panel()) << "a background start keeps the panel closed";

    ASSERT_TRUE(desktop->key("ctrl+alt+s"));
    std::optional<JourneyDesktop::Window> shown;
    ASSERT_TRUE((shown = settledPanel())) << "Ctrl+Alt+S opened nothing; " << desktop->describeWindows();
    expectInSight(*shown);
    // Pressed again once the window manager has given it the keyboard, as a person would.
    ASSERT_TRUE(eventually([&] { return desktop->x11().focusedWindow() == shown->id; }, 10s));
    ASSERT_TRUE(desktop->key("ctrl+alt+s"));
    ASSERT_TRUE(eventually([&] { return !panel(); }, 10s)) << "Ctrl+Alt+S did not close it";

    // The tray icon clicked: the panel opens under it, at the top panel's right end.
    const unsigned long icon = desktop->trayIcon();
    const auto place = desktop->geometry(icon);
    ASSERT_TRUE(place);
    SCOPED_TRACE(::testing::Message() << "the tray icon at " << place->x << "," << place->y << " " << place->width
                                      << "x" << place->height);
    ASSERT_TRUE(desktop->clickWindow(icon, place->width / 2, place->height / 2));
    ASSERT_TRUE((shown = settledPanel())) << "the tray icon opened nothing; " << desktop->describeWindows();
    expectInSight(*shown);
    EXPECT_LE(shown->frame.x, place->x + place->width) << "not under the tray icon";
    EXPECT_GE(shown->frame.right(), place->x) << "not under the tray icon";
    ASSERT_TRUE(eventually([&] { return desktop->x11().focusedWindow() == shown->id; }, 10s));
    // And clicked again, it closes.
    ASSERT_TRUE(desktop->clickWindow(icon, place->width / 2, place->height / 2));
    ASSERT_TRUE(eventually([&] { return !panel(); }, 10s)) << "a second click on the tray icon left it open";
}

} // namespace
