// SPDX-License-Identifier: MIT
// The window switcher over three xterms on a desktop whose window manager keeps Alt+Tab: with
// "Replace Ctrl+Tab" on, Ctrl held and Tab pressed show the switcher at the middle of the work
// area with a live picture of each xterm, Tab moves on, and letting Ctrl go brings the chosen
// xterm to the front as the window manager sees it.
#include "JourneyDesktop.h"

#include <sstream>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;
using pelmora::test::TestProcess;

namespace {

// Each xterm painted in a colour of its own, so its picture in a tile is told from the others
// and from the switcher's own blue selection.
struct Terminal {
    const char* title;
    const char* background;
    unsigned colour;
};
constexpr Terminal kTerminals[] = {
    {"Journey Alpha", "#c00000", 0xc00000},
    {"Journey Bravo", "#00a000", 0x00a000},
    {"Journey Charlie", "#b0b000", 0xb0b000},
};

class SwitcherJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"xterm", "xprop"}; }

    void TearDown() override {
        // Never leave a key held down for the next journey's desktop.
        if (desktop)
            desktop->x11().xdotool({"keyup", "ctrl"});
        for (auto& t : m_terminals)
            if (t)
                t->stop();
        Journey::TearDown();
    }

    unsigned long openTerminal(const Terminal& t, int place) {
        const std::string geometry = "60x16+" + std::to_string(200 + place * 120) + "+" + std::to_string(150 + place * 80);
        m_terminals.push_back(desktop->spawn({"xterm", "-T", t.title, "-bg", t.background, "-fg", "white", "-geometry", geometry}));
        unsigned long id = 0;
        eventually([&] {
            const auto found = desktop->run({"xdotool", "search", "--onlyvisible", "--name", std::string("^") + t.title + "$"}, 5s);
            if (found.status != 0 || found.output.empty())
                return false;
            id = std::stoul(found.output);
            return true;
        }, 20s);
        return id;
    }
    // The window the window manager says is active, read by another program.
    unsigned long activeWindow() {
        const auto out = desktop->run({"xprop", "-root", "_NET_ACTIVE_WINDOW"}, 5s).output;
        const auto at = out.find("0x");
        return at == std::string::npos ? 0 : std::stoul(out.substr(at), nullptr, 16);
    }
    // The points within the area whose colour is near this one (a tile's picture, scaled and
    // under glass, is blended a little). A picture gives hundreds; an icon in its place a few.
    int pointsOfColour(const JourneyDesktop::Rect& area, unsigned colour) {
        int count = 0;
        for (int y = area.y; y < area.bottom(); y += 6)
            for (int x = area.x; x < area.right(); x += 6) {
                const unsigned c = desktop->pixel(x, y).value_or(0);
                int off = 0;
                for (int shift : {16, 8, 0})
                    off += std::abs(int((c >> shift) & 0xff) - int((colour >> shift) & 0xff));
                count += off < 90;
            }
        return count;
    }
    std::vector<std::unique_ptr<TestProcess>> m_terminals;
};

TEST_F(SwitcherJourney, CtrlTabShowsTheXtermsPicturesTabMovesAndLettingGoRaisesTheChoice) {
    desktop->writeSettings(R"({"suite.switcherCommandTab": true})");
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    std::vector<unsigned long> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(openTerminal(kTerminals[i], i));
        ASSERT_NE(ids.back(), 0u) << "xterm \"" << kTerminals[i].title << "\" showed no window";
        ASSERT_TRUE(desktop->activate(ids.back()));
    }
    // Front to back the xterms stand Charlie, Bravo, Alpha.
    ASSERT_TRUE(eventually([&] { return activeWindow() == ids[2]; }, 10s)) << "Charlie never became active";

    // Ctrl held: the first Tab picks the window behind the front one, and the switcher shows in
    // the middle of the work area, lifted by a twenty-fifth of its height.
    ASSERT_EQ(desktop->x11().xdotool({"keydown", "ctrl"}), 0);
    ASSERT_EQ(desktop->x11().xdotool({"key", "Tab"}), 0);
    const auto area = desktop->workArea();
    ASSERT_TRUE(area);
    std::optional<JourneyDesktop::Window> panel;
    EXPECT_TRUE(eventually([&] {
        for (const auto& w : desktop->programWindows())
            if (w.frame.width >= 200 && w.frame.height >= 80 && w.frame.width < area->width &&
                std::abs(w.frame.x + w.frame.width / 2 - (area->x + area->width / 2)) <= 20 &&
                std::abs(w.frame.y + w.frame.height / 2 - (area->y + area->height / 2 - area->height * 4 / 100)) <= 20)
                panel = w;
        return panel.has_value();
    }, 10s)) << "no switcher at the middle of the work area with Ctrl held after Ctrl+Tab; the program shows "
             << desktop->describeWindows();
    if (panel) {
        // Each xterm's picture in its tile: its colour shows within the switcher.
        std::string seen;
        const bool pictures = eventually([&] {
            seen.clear();
            bool all = true;
            for (const auto& t : kTerminals) {
                const int n = pointsOfColour(panel->frame, t.colour);
                seen += std::string(" ") + t.title + ": " + std::to_string(n);
                all = all && n >= 100;
            }
            return all;
        }, 10s);
        EXPECT_TRUE(pictures) << "the switcher at " << panel->frame.x << "," << panel->frame.y << " "
                              << panel->frame.width << "x" << panel->frame.height
                              << " does not show a picture of every xterm (points of its colour:" << seen << ")";
    }

    // One more Tab goes on to Alpha, and letting Ctrl go brings it to the front.
    ASSERT_EQ(desktop->x11().xdotool({"key", "Tab"}), 0);
    ASSERT_EQ(desktop->x11().xdotool({"keyup", "ctrl"}), 0);
    unsigned long active = 0;
    EXPECT_TRUE(eventually([&] { return (active = activeWindow()) == ids[0]; }, 10s))
        << "after Ctrl+Tab, Tab and letting Ctrl go the active window is 0x" << std::hex << active << ", not Alpha (0x"
        << ids[0] << "); Bravo is 0x" << ids[1] << ", Charlie 0x" << ids[2];
    // The switcher is gone.
    EXPECT_TRUE(eventually([&] {
        for (const auto& w : desktop->programWindows())
            if (panel && w.id == panel->id)
                return false;
        return true;
    }, 5s)) << "the switcher stayed on the screen: " << desktop->describeWindows();
}

} // namespace
