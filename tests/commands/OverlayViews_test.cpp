// SPDX-License-Identifier: MIT
// The radial menu's and the quick panel's views drawn offscreen: the slices and tiles where a
// click finds them, the lit slice drawn, and the dump's pictures.
#include "commands/CommandsSuite.h"
#include "commands/QuickPanelView.h"
#include "commands/RadialView.h"

#include "platform/kit/Palette.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace pelmora;

namespace {

ActionDefinition overlayAction(const std::string& id, std::vector<std::string>& runs) {
    return ActionDefinition::instant(id, PhraseValue{"Title", "Title", "Title", "Title"}, "timer",
                                     [&runs, id] { runs.push_back(id); }, Palette::warning());
}

void overlayClick(QWidget& view, QPointF at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    QApplication::sendEvent(&view, &release);
}

TEST(OverlayViews, ASliceIsClickedWhereItIsDrawn) {
    std::vector<std::string> runs;
    RadialState state;
    state.setActions({overlayAction("a", runs), overlayAction("b", runs), overlayAction("c", runs)});
    state.setShown(true);
    std::vector<std::size_t> picks;
    RadialView view(state, [&](std::size_t i) { picks.push_back(i); });
    // Three slices: straight up, then 120° and 240° clockwise.
    EXPECT_EQ(view.sliceAt({180, 62}), 0u);
    EXPECT_EQ(view.sliceAt({180 + 102, 180 + 59}), 1u);
    EXPECT_EQ(view.sliceAt({180 - 102, 180 + 59}), 2u);
    EXPECT_EQ(view.sliceAt({180, 180}), std::nullopt);
    overlayClick(view, {180 - 102, 180 + 59});
    overlayClick(view, {180, 180});
    EXPECT_EQ(picks, std::vector<std::size_t>{2});
    EXPECT_TRUE(RadialView::onDisc({180, 30}));
    EXPECT_FALSE(RadialView::onDisc({10, 10}));

    // The lit slice is filled with the accent colour.
    const QImage dark = view.picture();
    state.setHighlighted(0);
    const QImage lit = view.picture();
    const QColor before = dark.pixelColor(180 * 2, 62 * 2 + 22 * 2);
    const QColor after = lit.pixelColor(180 * 2, 62 * 2 + 22 * 2);
    EXPECT_GT(after.blue() + after.green(), before.blue() + before.green());
}

TEST(OverlayViews, TilesRunTheirActionsAndTheHeaderDrags) {
    std::vector<std::string> runs;
    QuickPanelView::Hooks hooks;
    hooks.actions = [&] {
        std::vector<ActionDefinition> list;
        for (const char* id : {"a", "b", "c", "d", "e"})
            list.push_back(overlayAction(id, runs));
        return list;
    };
    std::vector<std::tuple<double, double, bool>> drags;
    hooks.drag = [&](double dx, double dy, bool ended) { drags.emplace_back(dx, dy, ended); };
    int closes = 0;
    hooks.close = [&] { ++closes; };
    QuickPanelView view(hooks);
    view.resize(344, 226);
    view.refresh();
    // Four to a row, 76 wide with 4 between, centred.
    EXPECT_EQ(view.tileRect(0), QRectF(14, 42, 76, 80));
    EXPECT_EQ(view.tileRect(4), QRectF(14, 126, 76, 80));
    overlayClick(view, view.tileRect(4).center());
    overlayClick(view, view.closeRect().center());
    EXPECT_EQ(runs, std::vector<std::string>{"e"});
    EXPECT_EQ(closes, 1);

    const QPointF grip = view.headerRect().topLeft() + QPointF(40, 10);
    const QPointF moved = grip + QPointF(30, -10);
    const QPointF ended = grip + QPointF(40, 20);
    QMouseEvent press(QEvent::MouseButtonPress, grip, view.mapToGlobal(grip), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, moved, view.mapToGlobal(moved), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, ended, view.mapToGlobal(ended), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    QApplication::sendEvent(&view, &move);
    QApplication::sendEvent(&view, &release);
    // The header drags (the distances come from the global positions, which Qt maps itself for a
    // window that is not on a screen; the controller's arithmetic is tested on its own).
    ASSERT_EQ(drags.size(), 2u);
    EXPECT_FALSE(std::get<2>(drags[0]));
    EXPECT_TRUE(std::get<2>(drags[1]));
}

TEST(OverlayViews, TheDumpWritesBothPictures) {
    const auto folder = std::filesystem::temp_directory_path() / ("overlay-dump-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(CommandsSuite::dumpOverlays(folder));
    const QImage radial(QString::fromStdString((folder / "panels-radial-menu.png").string()));
    EXPECT_EQ(radial.size(), QSize(720, 720));
    EXPECT_EQ(qAlpha(radial.pixel(2, 2)), 0);
    EXPECT_GT(qAlpha(radial.pixel(360, 360)), 200);
    const QImage quick(QString::fromStdString((folder / "panels-quick-panel.png").string()));
    EXPECT_EQ(quick.size(), QSize(688, 452));
    EXPECT_EQ(qAlpha(quick.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(quick.pixel(344, 226)), 255);
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(CommandsSuite::dumpOverlays(folder / "missing"));
}

} // namespace
