// SPDX-License-Identifier: MIT
// Windows beside a window manager that keeps its own keys: the Windows card names the keys the
// window manager holds, a snapping key it leaves free moves an xterm, and an xterm's title bar
// dragged to the left edge snaps it to the left half.
#include "JourneyDesktop.h"

#include <regex>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace {

class WindowsJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"tesseract", "xterm"}; }

    // An xterm as the person opens one, and its window once mapped.
    unsigned long openTerminal(const std::string& title) {
        m_terminal = desktop->spawn({"xterm", "-title", title, "-geometry", "80x24+400+300"});
        unsigned long id = 0;
        eventually([&] {
            const auto found = desktop->run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, 5s);
            if (found.status != 0 || found.output.empty())
                return false;
            id = std::stoul(found.output);
            return true;
        }, 20s);
        return id;
    }
    // The window's place once it has stopped moving.
    std::optional<JourneyDesktop::Rect> settled(unsigned long window) {
        std::optional<JourneyDesktop::Rect> last, now;
        int same = 0;
        eventually([&] {
            now = desktop->geometry(window);
            same = now && now == last ? same + 1 : 0;
            last = now;
            return same >= 3;
        }, 10s);
        return now;
    }
    std::unique_ptr<pelmora::test::TestProcess> m_terminal;
};

TEST_F(WindowsJourney, TheWindowsCardNamesTheKeysTheWindowManagerHoldsAndAFreeKeySnaps) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    const unsigned long terminal = openTerminal("Journey Term");
    ASSERT_NE(terminal, 0u) << "xterm showed no window";

    // Ctrl+Alt+U, which openbox leaves free, puts the xterm in the work area's top left quarter.
    ASSERT_TRUE(desktop->activate(terminal));
    const auto area = desktop->workArea();
    ASSERT_TRUE(area);
    const auto before = settled(terminal);
    ASSERT_TRUE(before);
    ASSERT_TRUE(desktop->key("ctrl+alt+u"));
    std::optional<JourneyDesktop::Rect> now;
    EXPECT_TRUE(eventually([&] {
        now = desktop->geometry(terminal);
        return now && now->x <= area->x + 10 && now->y <= area->y + 40 && now->right() <= area->x + area->width / 2 + 10 &&
               now->width > area->width / 2 - 40 && now->bottom() <= area->y + area->height / 2 + 10 &&
               now->height > area->height / 2 - 60;
    }, 10s)) << "Ctrl+Alt+U left the xterm at " << now->x << "," << now->y << " " << now->width << "x" << now->height
             << " in the work area " << area->x << "," << area->y << " " << area->width << "x" << area->height;

    // The panel's features tab (the sixth) with the Windows card: it says which keys openbox holds.
    std::string why;
    const auto panel = desktop->panelByHotKey(why);
    ASSERT_TRUE(panel) << why;
    ASSERT_TRUE(desktop->key("6"));
    // The Windows card, further down, opened by its options button.
    std::optional<JourneyDesktop::Rect> title, options;
    for (int turn = 0; turn < 20 && !options; ++turn) {
        if ((title = desktop->findText(panel->frame, "taskbar")) &&
            (options = desktop->findText({panel->frame.x, title->y, panel->frame.width, 140}, "options")))
            break;
        desktop->movePointer(panel->frame.x + panel->frame.width / 2, panel->frame.y + panel->frame.height / 2);
        desktop->x11().xdotool({"click", "--repeat", "2", "5"});
    }
    ASSERT_TRUE(options) << "no Windows card with its options in the features tab; the panel reads \""
                         << desktop->screenText(panel->frame) << "\"";
    ASSERT_TRUE(desktop->click(options->x + options->width / 2, options->y + options->height / 2));
    std::string said;
    bool switcher = false, snapping = false;
    for (int turn = 0; turn < 16 && !(switcher && snapping); ++turn) {
        // Tesseract reads the arrows as stray letters ("ctrl+alt+<", "ctri+altte,"): the Ctrl+Alt
        // keys before "snap windows" are they.
        said += " | " + desktop->screenText(panel->frame);
        switcher = switcher || std::regex_search(said, std::regex(R"(holds alt.?\+.?tab.*open the switcher)"));
        snapping = snapping || std::regex_search(said, std::regex(R"(holds ct\w*.?\+.?alt[^.]*snap windows)"));
        if (switcher && snapping)
            break;
        desktop->movePointer(panel->frame.x + panel->frame.width / 2, panel->frame.y + panel->frame.height / 2);
        desktop->x11().xdotool({"click", "--repeat", "2", "5"});
    }
    EXPECT_TRUE(switcher) << "the card does not say that the window manager holds Alt+Tab; it reads \"" << said << "\"";
    EXPECT_TRUE(snapping) << "the card does not say that the window manager holds Ctrl+Alt+arrows; it reads \"" << said << "\"";
}

TEST_F(WindowsJourney, AnXtermsTitleBarDraggedToTheLeftEdgeSnapsItToTheLeftHalf) {
    desktop->writeSettings(R"({"suite.edgeSnap": true})");
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    const unsigned long terminal = openTerminal("Journey Drag");
    ASSERT_NE(terminal, 0u) << "xterm showed no window";
    ASSERT_TRUE(desktop->activate(terminal));
    const auto area = desktop->workArea();
    const auto before = settled(terminal);
    ASSERT_TRUE(area && before);

    // The title bar held by a hand and carried to the screen's left edge in steps, then let go.
    const int grabX = before->x + before->width / 2, grabY = before->y - 8;
    ASSERT_TRUE(desktop->hover(grabX, grabY));
    ASSERT_EQ(desktop->x11().xdotool({"mousedown", "1"}), 0);
    for (int step = 1; step <= 12; ++step)
        ASSERT_TRUE(desktop->movePointer(grabX - (grabX * step) / 12, grabY + 100));
    ASSERT_TRUE(desktop->movePointer(0, grabY + 100));
    ASSERT_EQ(desktop->x11().xdotool({"mouseup", "1"}), 0);

    std::optional<JourneyDesktop::Rect> now;
    EXPECT_TRUE(eventually([&] {
        now = desktop->geometry(terminal);
        return now && now->x <= area->x + 10 && now->right() <= area->x + area->width / 2 + 10 &&
               now->width > area->width / 2 - 40 && now->height > area->height - 80;
    }, 10s)) << "the xterm dropped at the left edge stands at " << now->x << "," << now->y << " " << now->width << "x"
             << now->height << " in the work area " << area->x << "," << area->y << " " << area->width << "x"
             << area->height;
}

} // namespace
