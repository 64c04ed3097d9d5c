// SPDX-License-Identifier: MIT
// The shelf panel: the shake detector fed tables of pointer samples, the panel following a
// pointer in memory on virtual time (opening beside it, moving, hiding by itself), where it goes
// on the screens, and its view drawn offscreen over a real shelf with drops onto it.
#include "clipboard/Shelf.h"
#include "clipboard/ShelfPanel.h"
#include "clipboard/ShelfPanelView.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryPointer.h"
#include "island/IslandTiles.h"
#include "island/ShelfZone.h"
#include "platform/kit/Palette.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

using namespace pelmora;
using namespace std::chrono_literals;
using ShakeEvent = ShelfShake::Event;
namespace fs = std::filesystem;

namespace {

const base::WallTime kShelfStart{std::chrono::seconds(1'800'000'000)};

// A drag that carries content from x = 500: the button goes down, the drag selection changes,
// then the pointer visits each x in turn, `step` apart in time.
std::vector<ShelfShake::Sample> shelfDrag(const std::vector<double>& xs, std::chrono::milliseconds step, bool content = true,
                                     bool vertical = false) {
    std::vector<ShelfShake::Sample> samples;
    samples.push_back({ShakeEvent::leftDown, {500, 400}, kShelfStart, 7});
    base::WallTime t = kShelfStart;
    for (double x : xs) {
        t += step;
        const Point p = vertical ? Point{500, x} : Point{x, 400};
        samples.push_back({ShakeEvent::leftDragged, p, t, content ? 8 : 7});
    }
    return samples;
}

// The index of the sample that completed a shake, or -1.
int shelfShakenAt(ShelfShake& shake, const std::vector<ShelfShake::Sample>& samples) {
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (shake.feed(samples[i]))
            return int(i);
    return -1;
}

TEST(ShelfShakeTest, FourWideReversalsWithinAFractionOfASecond) {
    struct Case {
        std::string name;
        std::vector<double> xs;
        std::chrono::milliseconds step;
        bool content = true;
        bool vertical = false;
        int shakenAt; // the sample index, counting the button's press as 0
    };
    // 520 starts to the right (more than 18 points), 560 goes on; each swing is 60 points.
    const std::vector<Case> cases{
        {"four reversals", {520, 560, 500, 560, 500, 560}, 50ms, true, false, 6},
        {"three reversals", {520, 560, 500, 560, 500}, 50ms, true, false, -1},
        {"no content on the drag", {520, 560, 500, 560, 500, 560, 500, 560}, 50ms, false, false, -1},
        {"up and down", {520, 560, 500, 560, 500, 560, 500, 560}, 50ms, true, true, -1},
        {"swings of 26 points", {520, 560, 534, 560, 534, 560, 534, 560}, 50ms, true, false, -1},
        {"swings of 27 points", {520, 560, 533, 560, 533, 560}, 50ms, true, false, 6},
        {"too slow", {520, 560, 500, 560, 500, 560, 500, 560}, 250ms, true, false, -1},
        {"small start", {510, 490, 510, 490, 510, 490}, 50ms, true, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShelfShake shake;
        EXPECT_EQ(shelfShakenAt(shake, shelfDrag(c.xs, c.step, c.content, c.vertical)), c.shakenAt);
    }
}

TEST(ShelfShakeTest, OlderReversalsFallOutOfTheWindow) {
    ShelfShake shake;
    // Two reversals, a pause, then three quick ones: the fourth within 0.7 s of the oldest kept.
    auto samples = shelfDrag({520, 560, 500, 560}, 50ms);
    base::WallTime t = samples.back().time + 900ms;
    for (double x : {500.0, 560.0, 500.0}) {
        samples.push_back({ShakeEvent::leftDragged, {x, 400}, t, 8});
        t += 50ms;
    }
    EXPECT_EQ(shelfShakenAt(shake, samples), -1);
    samples.push_back({ShakeEvent::leftDragged, {560, 400}, t, 8});
    ShelfShake again;
    EXPECT_EQ(shelfShakenAt(again, samples), int(samples.size()) - 1);
}

TEST(ShelfShakeTest, AfterAShakeDragsCountForNothingForASecondAndAHalf) {
    ShelfShake shake;
    auto samples = shelfDrag({520, 560, 500, 560, 500, 560}, 50ms);
    ASSERT_EQ(shelfShakenAt(shake, samples), 6);
    const base::WallTime shook = samples.back().time;
    // The same shake again at once, while the button is still down: ignored.
    base::WallTime t = shook;
    for (double x : {500.0, 560.0, 500.0, 560.0, 500.0}) {
        t += 50ms;
        EXPECT_FALSE(shake.feed({ShakeEvent::leftDragged, {x, 400}, t, 8}));
    }
    EXPECT_EQ(shake.reversals(), 0u);
    // A new drag after the pause shakes again.
    auto later = shelfDrag({520, 560, 500, 560, 500, 560}, 50ms);
    for (auto& sample : later)
        sample.time += (shook - kShelfStart) + 1600ms;
    EXPECT_EQ(shelfShakenAt(shake, later), 6);
}

TEST(ShelfShakeTest, ReleasingTheButtonEndsTheGesture) {
    ShelfShake shake;
    auto samples = shelfDrag({520, 560, 500, 560, 500}, 50ms);
    EXPECT_EQ(shelfShakenAt(shake, samples), -1);
    EXPECT_EQ(shake.reversals(), 3u);
    EXPECT_FALSE(shake.feed({ShakeEvent::leftUp, {500, 400}, samples.back().time + 10ms, 8}));
    EXPECT_EQ(shake.reversals(), 0u);
    EXPECT_FALSE(shake.feed({ShakeEvent::leftDragged, {560, 400}, samples.back().time + 20ms, 8}));
}

// --- where the panel goes

TEST(ShelfPanelPlaceTest, BesideThePointerOrLowInTheMiddleAlwaysInside) {
    // Two screens side by side; the primary's visible frame leaves out a bar of 30 at the bottom.
    const std::vector<ShelfPanel::Screen> screens{{Rect(0, 0, 1280, 800), Rect(0, 30, 1280, 770)},
                                                  {Rect(1280, 0, 1920, 1080), Rect(1280, 0, 1920, 1080)}};
    struct Case {
        std::string name;
        std::optional<Point> near;
        std::optional<Point> pointer;
        Rect expected;
    };
    const std::vector<Case> cases{
        {"beside", Point{400, 400}, Point{400, 400}, Rect(428, 302, 360, 196)},
        {"left near the right edge", Point{1100, 400}, Point{1100, 400}, Rect(712, 302, 360, 196)},
        {"kept inside at the bottom", Point{400, 40}, Point{400, 40}, Rect(428, 38, 360, 196)},
        {"kept inside at the top", Point{400, 799}, Point{400, 799}, Rect(428, 596, 360, 196)},
        {"kept inside at the left", Point{2, 400}, Point{2, 400}, Rect(30, 302, 360, 196)},
        {"on the second screen", Point{3100, 500}, Point{3100, 500}, Rect(2712, 402, 360, 196)},
        {"no point: low on the pointer's screen", std::nullopt, Point{2000, 100}, Rect(2060, 90, 360, 196)},
        {"no point, no pointer: the primary", std::nullopt, std::nullopt, Rect(460, 120, 360, 196)},
        {"a point on no screen: the pointer's screen", Point{-500, 400}, Point{1500, 10}, Rect(1288, 302, 360, 196)},
        {"the bottom edge is outside", Point{400, 0}, std::nullopt, Rect(428, 38, 360, 196)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShelfPanel::frame(c.near, screens, c.pointer), c.expected);
    }
    // Without any screen a plain desktop stands in.
    EXPECT_EQ(ShelfPanel::frame(std::nullopt, {}, std::nullopt), Rect(460, 90, 360, 196));
}

// --- the panel on a pointer in memory

class ShelfPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("shelf-panel-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        shelf = std::make_unique<Shelf>(loop, root, root / "Shelf");
        pointer = std::make_shared<MemoryPointer>();
        ShelfPanel::Hooks hooks;
        hooks.show = [this](const Rect& frame) {
            shows.push_back(frame);
            visible = true;
        };
        hooks.move = [this](const Rect& frame) { moves.push_back(frame); };
        hooks.hide = [this] {
            ++hides;
            visible = false;
        };
        hooks.visible = [this] { return visible; };
        hooks.targeted = [this] { return targeted; };
        hooks.screens = [] { return std::vector<ShelfPanel::Screen>{{Rect(0, 0, 1280, 800), Rect(0, 0, 1280, 800)}}; };
        hooks.shelf = [this]() -> ShelfStore* { return shelf.get(); };
        hooks.ownWindowAt = [this](Point p) { return own && p.x >= 1000; };
        panel = std::make_unique<ShelfPanel>(loop, pointer, std::move(hooks));
    }
    void TearDown() override {
        panel.reset();
        shelf.reset();
        fs::remove_all(root);
    }
    // A shaken drag from x: press, content on the drag selection, six moves 40 ms apart.
    void shake(double x, double y = 400) {
        pointer->send(PointerHost::Event::leftDown, Point{x, y});
        ++pointer->changeCount;
        for (double dx : {20.0, 60.0, 0.0, 60.0, 0.0, 60.0}) {
            loop.advance(40ms);
            pointer->send(PointerHost::Event::leftDragged, Point{x + dx, y});
        }
    }
    void release() { pointer->send(PointerHost::Event::leftUp); }

    ManualRunLoop loop;
    fs::path root;
    std::unique_ptr<Shelf> shelf;
    std::shared_ptr<MemoryPointer> pointer;
    std::unique_ptr<ShelfPanel> panel;
    std::vector<Rect> shows, moves;
    int hides = 0;
    bool visible = false, targeted = false, own = false;
};

TEST_F(ShelfPanelTest, EnablingFollowsThePointerAndARefusalIsTriedAgain) {
    pointer->refuse = true;
    panel->enable(true);
    EXPECT_FALSE(panel->shakeEnabled());
    pointer->refuse = false;
    panel->enable(true);
    EXPECT_TRUE(pointer->monitoring());
    panel->enable(true);
    EXPECT_TRUE(panel->shakeEnabled());
    panel->enable(false);
    EXPECT_FALSE(pointer->monitoring());
    shake(400);
    EXPECT_TRUE(shows.empty()) << "not following: nothing opens";
}

TEST_F(ShelfPanelTest, AShakeOpensThePanelBesideThePointerAndALaterOneMovesIt) {
    panel->enable(true);
    shake(400);
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0], Rect(488, 302, 360, 196)) << "28 right of where the pointer was at the fourth reversal";
    // Within 1.5 s nothing counts, even a new gesture.
    release();
    shake(200);
    EXPECT_EQ(shows.size(), 1u);
    EXPECT_TRUE(moves.empty());
    release();
    loop.advance(1500ms);
    shake(200, 300);
    EXPECT_EQ(shows.size(), 1u) << "shown already: no fade";
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], Rect(288, 202, 360, 196));
}

TEST_F(ShelfPanelTest, AnEmptyPanelHidesFourSecondsAfterTheRelease) {
    panel->enable(true);
    shake(400);
    release();
    EXPECT_TRUE(panel->hidePending());
    loop.advance(3900ms);
    EXPECT_EQ(hides, 0);
    loop.advance(100ms);
    EXPECT_EQ(hides, 1);
    EXPECT_FALSE(visible);
}

TEST_F(ShelfPanelTest, AnItemOrAHoveringDragKeepsItOpen) {
    panel->enable(true);
    shake(400);
    release();
    shelf->add("dropped meanwhile");
    loop.advance(5s);
    EXPECT_EQ(hides, 0);

    // Released while the shelf holds items: nothing is scheduled.
    loop.advance(2s);
    shake(400);
    release();
    EXPECT_FALSE(panel->hidePending());

    shelf->clear();
    loop.advance(2s);
    shake(400);
    release();
    targeted = true;
    loop.advance(4s);
    EXPECT_EQ(hides, 0) << "a drag over the panel when the time is up";
    EXPECT_TRUE(visible);
}

TEST_F(ShelfPanelTest, ToggleOpensLowInTheMiddleAndClosesAndCancelsTheHide) {
    pointer->at = Point{100, 700};
    panel->toggle();
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0], Rect(460, 90, 360, 196));
    panel->enable(true);
    shake(400);
    release();
    ASSERT_TRUE(panel->hidePending());
    panel->toggle();
    EXPECT_EQ(hides, 1);
    EXPECT_FALSE(panel->hidePending());
    loop.advance(5s);
    EXPECT_EQ(hides, 1);
}

TEST_F(ShelfPanelTest, DragsThatBeginOnTheProgramsOwnWindowsDoNotCount) {
    own = true;
    panel->enable(true);
    shake(1000);
    EXPECT_TRUE(shows.empty());
    shake(400);
    EXPECT_EQ(shows.size(), 1u);
}

TEST_F(ShelfPanelTest, APointerOnNoScreenCountsNoMove) {
    panel->enable(true);
    pointer->send(PointerHost::Event::leftDown, Point{400, 400});
    ++pointer->changeCount;
    pointer->at.reset();
    for (int i = 0; i < 8; ++i) {
        loop.advance(40ms);
        pointer->send(PointerHost::Event::leftDragged);
    }
    EXPECT_TRUE(shows.empty());
}

// --- the view

class ShelfPanelViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("shelf-view-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "files");
        shelf = std::make_unique<Shelf>(loop, root, root / "Shelf");
        view = std::make_unique<ShelfPanelView>(*shelf, [this] { ++closes; });
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
    }
    void TearDown() override {
        view.reset();
        shelf.reset();
        fs::remove_all(root);
    }
    std::vector<std::string> symbols() const {
        std::vector<std::string> list;
        for (RoundIcon* button : view->buttons())
            list.push_back(button->symbol());
        return list;
    }
    // The most opaque pixel along 24 points of the drop area's top edge: a dash period is 11.
    QColor topEdge() {
        const QImage image = view->picture();
        const QRect body = view->body();
        QColor best(0, 0, 0, 0);
        for (int x = 2 * (body.left() + 20); x < 2 * (body.left() + 44); ++x) {
            const QColor c = image.pixelColor(x, 2 * body.top() + 1);
            if (c.alphaF() > best.alphaF())
                best = c;
        }
        return best;
    }

    ManualRunLoop loop;
    fs::path root;
    std::unique_ptr<Shelf> shelf;
    std::unique_ptr<ShelfPanelView> view;
    int closes = 0;
};

TEST_F(ShelfPanelViewTest, TheHeaderOffersWhatTheItemsAllow) {
    EXPECT_EQ(symbols(), std::vector<std::string>{"xmark"});
    EXPECT_EQ(view->hintSymbol(), "tray.and.arrow.down");
    shelf->add("a text");
    EXPECT_EQ(symbols(), (std::vector<std::string>{"trash", "xmark"}));
    EXPECT_EQ(view->tiles().size(), 1u);
    EXPECT_EQ(view->hintSymbol(), "");
    const fs::path file = root / "files" / "a.txt";
    std::ofstream(file) << "x";
    shelf->add(std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    EXPECT_EQ(symbols(), (std::vector<std::string>{"folder", "trash", "xmark"}));
    EXPECT_EQ(view->tiles().size(), 2u);
    EXPECT_EQ(view->tiles()[0]->item().path, file.string()) << "newest at the left";
    // The buttons sit at the right end of the header, 8 apart.
    const auto& buttons = view->buttons();
    EXPECT_EQ(buttons.back()->geometry().right() + 1, ShelfPanel::width - ShelfPanelView::inset);
    EXPECT_EQ(buttons[1]->x() - buttons[0]->x(), RoundIcon::side + ShelfPanelView::headerSpacing);
}

TEST_F(ShelfPanelViewTest, TheCloseButtonAndTheClearButtonDoWhatTheySay) {
    shelf->add("a text");
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(11, 11), QPointF(11, 11), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(11, 11), QPointF(11, 11), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QCoreApplication::sendEvent(view->buttons()[1], &press);
    QCoreApplication::sendEvent(view->buttons()[1], &up);
    EXPECT_EQ(closes, 1);
    QCoreApplication::sendEvent(view->buttons()[0], &press);
    QCoreApplication::sendEvent(view->buttons()[0], &up);
    EXPECT_TRUE(shelf->items().empty());
}

TEST_F(ShelfPanelViewTest, ADragOverItLightsTheOutlineAndADropPutsTheItemOnTheShelf) {
    const QRect body = view->body();
    const QColor idle = topEdge();
    EXPECT_NEAR(idle.alphaF(), 0.18, 0.06) << "a faint white dash";
    EXPECT_NEAR(idle.redF(), idle.blueF(), 0.02);

    QMimeData mime;
    mime.setText("dropped words");
    QDragEnterEvent enter(body.center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(view->targeted());
    EXPECT_EQ(view->hintSymbol(), "tray.and.arrow.down.fill");
    EXPECT_TRUE(view->bouncing());
    // The dash turns to the warm accent colour.
    const QColor lit = topEdge();
    EXPECT_GT(lit.alphaF(), 0.5);
    EXPECT_GT(lit.redF(), lit.blueF() + 0.1);

    QDropEvent drop(body.center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(view->targeted());
    loop.runPending();
    ASSERT_EQ(shelf->items().size(), 1u);
    EXPECT_EQ(view->tiles().size(), 1u);

    QMimeData foreign;
    foreign.setData("application/x-private-thing", "bytes");
    QDragEnterEvent refused(body.center(), Qt::CopyAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    QDropEvent foreignDrop(body.center(), Qt::CopyAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &foreignDrop);
    EXPECT_FALSE(foreignDrop.isAccepted());
    loop.runPending();
    EXPECT_EQ(shelf->items().size(), 1u);
}

// An editor offers its dragged text to be moved; the shelf keeps a copy and leaves the text in
// the editor's document.
TEST_F(ShelfPanelViewTest, TextOfferedToBeMovedIsTakenAsACopy) {
    const QRect body = view->body();
    QMimeData mime;
    mime.setText("larkspur shelf note");
    // Shift makes the move the proposed action, as an editor's own drag does.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(body.center(), offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_EQ(enter.proposedAction(), Qt::MoveAction);
    QCoreApplication::sendEvent(view.get(), &enter);
    QDragMoveEvent move(body.center() + QPoint(1, 0), offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(view.get(), &move);
    QDropEvent drop(body.center() + QPoint(1, 0), offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(view.get(), &drop);
    for (const QDropEvent* event : {static_cast<QDropEvent*>(&enter), static_cast<QDropEvent*>(&move), &drop}) {
        EXPECT_TRUE(event->isAccepted()) << int(event->type());
        EXPECT_EQ(event->dropAction(), Qt::CopyAction) << int(event->type());
    }
    loop.runPending();
    EXPECT_EQ(shelf->items().size(), 1u);
}

TEST_F(ShelfPanelViewTest, TheDumpWritesBothPictures) {
    const fs::path folder = root / "pictures";
    fs::create_directories(folder);
    ASSERT_TRUE(ShelfPanel::dump(folder));
    for (const char* name : {"panels-shelf.png", "panels-shelf-empty.png"}) {
        const QImage image(QString::fromStdString((folder / name).string()));
        EXPECT_EQ(image.size(), QSize(720, 392)) << name;
    }
    // The sample shelf shows its tiles: the middle of the strip is not the plain plate.
    const QImage filled(QString::fromStdString((folder / "panels-shelf.png").string()));
    const QImage empty(QString::fromStdString((folder / "panels-shelf-empty.png").string()));
    EXPECT_NE(filled, empty);
}

} // namespace
