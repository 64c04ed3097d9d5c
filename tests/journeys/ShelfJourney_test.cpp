// SPDX-License-Identifier: MIT
// The shelf: text dragged out of an editor and dropped on the island is kept on the shelf and
// shown on the files tab; its menu's Copy gives the same text back, to be pasted elsewhere.
#include "JourneyDesktop.h"

#include <cstdlib>
#include <functional>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;

namespace {

constexpr int kShelfIslandCentre = JourneyDesktop::kWidth / 2;
constexpr int kShelfIslandTop = JourneyDesktop::kPanelHeight;
constexpr int kShelfOpenWidth = 668;

class ShelfJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"tesseract", "xclip"}; }

    int drawnWidth() {
        const auto w = desktop->programWindow("PELMORA Island");
        const auto shape = w ? desktop->shapeExtents(w->id) : std::nullopt;
        return shape ? shape->width : -1;
    }
    // A drag by hand: pressed, moved in small steps (each a motion of the device, which a warp
    // is not), held over the target until it shows it takes the drop, let go.
    bool drag(int fromX, int fromY, int toX, int toY, const std::function<bool()>& ready) {
        auto& x = desktop->x11();
        if (!desktop->hover(fromX, fromY) || x.xdotool({"mousedown", "1"}) != 0)
            return false;
        constexpr int steps = 24;
        for (int i = 1; i <= steps; ++i)
            if (!desktop->hover(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps))
                return false;
        const bool shown = eventually([&] {
            desktop->hover(toX, toY);
            return ready();
        }, 10s);
        // A hand rests over the target a moment before it lets go: the target's answer to the
        // last moves reaches the drag's source first.
        for (int i = 0; i < 12; ++i)
            desktop->hover(toX + (i % 2) * 2, toY);
        return x.xdotool({"mouseup", "1"}) == 0 && shown;
    }
    // The island opened under the pointer on its files tab; where the word is there.
    std::optional<JourneyDesktop::Rect> onTheShelf(const std::string& word) {
        desktop->hover(kShelfIslandCentre, kShelfIslandTop + 3);
        if (!eventually([&] { return drawnWidth() == kShelfOpenWidth; }, 10s))
            return std::nullopt;
        desktop->hover(kShelfIslandCentre - 152, kShelfIslandTop + 16);
        desktop->click(kShelfIslandCentre - 152, kShelfIslandTop + 16);
        std::optional<JourneyDesktop::Rect> item;
        eventually([&] { return (item = desktop->findText(body, word)).has_value(); }, 20s);
        return item;
    }
    // The program started, and the text dragged out of an editor onto the island, where the
    // shelf shows it; false with the reason when it did not.
    bool dropOnTheIsland(const std::string& text, std::string& why) {
        if (!desktop->launch({"--background"}) || !desktop->started()) {
            why = "the program did not start";
            return false;
        }
        auto editor = desktop->openTextWindow("Journey source", "<p>" + text + "</p>");
        const auto frame = editor ? desktop->geometry(editor->window) : std::nullopt;
        if (!frame || !desktop->key("ctrl+a")) {
            why = "the editor did not come to the front";
            return false;
        }
        // A release that comes before the drag's source has heard the opened island accept
        // is a drop nowhere, as for a hand that lets go too soon: the person drags again. So
        // does a press that a loaded editor took before its Ctrl+A, which selects instead of
        // dragging: the person selects it all again and drags once more.
        std::string said;
        bool opened = false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!drag(frame->x + 20, frame->y + 12, kShelfIslandCentre, kShelfIslandTop + 10,
                      [&] { return drawnWidth() == kShelfOpenWidth; })) {
                if (!desktop->activate(editor->window) || !desktop->key("ctrl+a")) {
                    why = "the editor did not come back to the front";
                    return false;
                }
                continue;
            }
            opened = true;
            if (eventually([&] {
                    if (drawnWidth() != kShelfOpenWidth)
                        desktop->hover(kShelfIslandCentre, kShelfIslandTop + 3);
                    return (said = desktop->screenText(body)).find(text) != std::string::npos;
                }, 12s))
                return true;
            // The island opened under the pointer, but what it was handed was no drag of the
            // text (a press that only moved the selection): select it all again and drag anew.
            desktop->hover(frame->x + 20, frame->y + 12);
            if (!desktop->activate(editor->window) || !desktop->key("ctrl+a")) {
                why = "the editor did not come back to the front";
                return false;
            }
        }
        why = opened ? "the shelf does not show the dropped text; the island reads \"" + said + "\""
                     : "the island did not open under any of three drags";
        return false;
    }

    const JourneyDesktop::Rect body{kShelfIslandCentre - 320, kShelfIslandTop + 30, 640, 200};
};

TEST_F(ShelfJourney, TextDroppedOnTheIslandIsKeptOnTheShelfAndItsCopyGivesItBack) {
    const std::string text = "larkspur shelf note";
    std::string why;
    ASSERT_TRUE(dropOnTheIsland(text, why)) << why;

    // Something else copied since; the item's context menu's Copy puts the text back.
    ASSERT_TRUE(desktop->copy("something else"));
    const auto item = onTheShelf("larkspur");
    ASSERT_TRUE(item) << "the files tab reads \"" << desktop->screenText(body) << "\"";
    ASSERT_TRUE(desktop->hover(item->x + item->width / 2, item->y + item->height / 2));
    ASSERT_TRUE(desktop->click(item->x + item->width / 2, item->y + item->height / 2, 3));
    std::optional<JourneyDesktop::Rect> copy;
    ASSERT_TRUE(eventually([&] { return (copy = desktop->findText({item->x, item->y, 300, 200}, "copy")).has_value(); }, 10s))
        << "no Copy in the item's menu; it reads \"" << desktop->screenText({item->x, item->y, 300, 200}) << "\"";
    ASSERT_TRUE(desktop->hover(copy->x + copy->width / 2, copy->y + copy->height / 2));
    ASSERT_TRUE(desktop->click(copy->x + copy->width / 2, copy->y + copy->height / 2));
    std::string held;
    EXPECT_TRUE(eventually([&] { return (held = desktop->clipboard()) == text; }, 10s))
        << "the clipboard holds \"" << held << "\"";

    // Pasted into another program.
    auto notes = desktop->openTextWindow("Journey notes");
    ASSERT_TRUE(notes);
    ASSERT_TRUE(desktop->key("ctrl+v"));
    EXPECT_TRUE(eventually([&] {
        notes->pump();
        return notes->text == text;
    }, 10s)) << "the editor holds \"" << notes->text << "\"";
}

// The shelf's tile gives its text back by a drag out into an editor and by a double click.
TEST_F(ShelfJourney, TextOnTheShelfComesBackByADragOutAndByADoubleClick) {
    const std::string text = "larkspur shelf note";
    std::string why;
    ASSERT_TRUE(dropOnTheIsland(text, why)) << why;

    auto notes = desktop->openTextWindow("Journey notes");
    ASSERT_TRUE(notes);
    const auto target = desktop->geometry(notes->window);
    ASSERT_TRUE(target);
    auto item = onTheShelf("larkspur");
    ASSERT_TRUE(item) << "the files tab reads \"" << desktop->screenText(body) << "\"";
    // Let go once the editor has answered the drag where it rests: a release before the drag's
    // source has heard it take the text is a drop nowhere. Within a rectangle it has taken the
    // source sends it no more moves, so "where it rests" is to a few pixels.
    const int restX = target->x + 120, restY = target->y + 60;
    ASSERT_TRUE(drag(item->x + item->width / 2, item->y + item->height / 2, restX, restY, [&] {
        notes->pump();
        return notes->dragOver && std::abs(notes->dragOver->first - restX) <= 3 &&
               std::abs(notes->dragOver->second - restY) <= 3;
    })) << "the editor did not take the drag held over it";
    EXPECT_TRUE(eventually([&] {
        notes->pump();
        return notes->text == text;
    }, 10s)) << "the editor holds \"" << notes->text << "\"";

    ASSERT_TRUE(desktop->copy("something else"));
    item = onTheShelf("larkspur");
    ASSERT_TRUE(item) << "the files tab reads \"" << desktop->screenText(body) << "\"";
    ASSERT_TRUE(desktop->hover(item->x + item->width / 2, item->y + item->height / 2));
    ASSERT_TRUE(desktop->x11().xdotool({"click", "--repeat", "2", "--delay", "80", "1"}) == 0);
    std::string held;
    EXPECT_TRUE(eventually([&] { return (held = desktop->clipboard()) == text; }, 10s))
        << "the clipboard holds \"" << held << "\"";
}

} // namespace
