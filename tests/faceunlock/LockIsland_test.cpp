// SPDX-License-Identifier: MIT
#include "faceunlock/LockIslandWindow.h"

#include "faceunlock/FaceLog.h"

#include "platform/kit/Palette.h"

#include "host/ManualRunLoop.h"

#include <Base/Files.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace pelmora;
using namespace std::chrono_literals;
using Phase = LockIsland::Phase;

namespace {

struct IslandPanel {
    bool visible = false;
    int fronts = 0;
    int outs = 0;
    LockIsland::Size notch{150, 24};
};

class FakeIslandPanel final : public LockIsland::Panel {
public:
    explicit FakeIslandPanel(IslandPanel& state) : m_state(state) {}
    bool visible() const override { return m_state.visible; }
    void orderFront() override {
        m_state.visible = true;
        ++m_state.fronts;
    }
    void orderOut() override {
        m_state.visible = false;
        ++m_state.outs;
    }
    bool lift() override { return false; }
    LockIsland::Size place() override { return m_state.notch; }
    void changed() override {}

private:
    IslandPanel& m_state;
};

class LockIslandTest : public testing::Test {
protected:
    ManualRunLoop loop;
    std::filesystem::path logs =
        std::filesystem::temp_directory_path() / ("lock-island-" + std::to_string(::getpid()));
    std::shared_ptr<FaceLog> log = std::make_shared<FaceLog>(logs, [this] { return loop.now(); });
    IslandPanel panel;
    LockIsland island{loop, log, [this](const LockIsland&) {
                          return std::make_unique<FakeIslandPanel>(panel);
                      }};
    void TearDown() override {
        log->flush();
        std::filesystem::remove_all(logs);
    }
    int shownLines() {
        log->flush();
        const auto text = base::readRegularFile(logs / FaceLog::fileName).value_or("");
        int count = 0;
        for (std::size_t at = 0; (at = text.find("lock island shown", at)) != std::string::npos; ++at)
            ++count;
        return count;
    }
};

TEST(LockIslandShape, GrowsFromTheNotchByPhase) {
    const struct {
        Phase phase;
        LockIsland::Size notch;
        bool blink;
        LockIsland::Size shape;
    } cases[] = {
        {Phase::hidden, {150, 24}, false, {150, 24}},
        {Phase::locked, {150, 24}, false, {164, 58}},
        {Phase::failed, {150, 24}, false, {164, 58}},
        {Phase::scanning, {150, 24}, false, {204, 128}},
        {Phase::recognized, {150, 24}, false, {204, 128}},
        {Phase::needsPassword, {150, 24}, false, {220, 58}},
        {Phase::scanning, {200, 32}, false, {224, 136}},
        {Phase::scanning, {200, 32}, true, {224, 154}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        EXPECT_EQ(LockIsland::shapeSize(c.phase, c.notch, c.blink), c.shape);
    }
}

TEST_F(LockIslandTest, ShowsOnceLogsOnceAndHidesAfterItsDelay) {
    island.show(Phase::locked);
    island.show(Phase::locked);
    EXPECT_EQ(panel.fronts, 1);
    EXPECT_EQ(shownLines(), 1);
    island.hide();
    EXPECT_EQ(island.phase(), Phase::hidden);
    loop.advance(300ms);
    EXPECT_TRUE(panel.visible);
    island.show(Phase::locked); // within the delay: the panel stays, no new line
    loop.advance(1s);
    EXPECT_TRUE(panel.visible);
    EXPECT_EQ(shownLines(), 1);
    island.hide();
    loop.advance(500ms);
    EXPECT_FALSE(panel.visible);
    island.show(Phase::scanning);
    EXPECT_EQ(shownLines(), 2);
}

TEST_F(LockIslandTest, ShakesOnEveryFailure) {
    island.show(Phase::failed);
    island.show(Phase::failed);
    island.show(Phase::locked);
    island.hide();
    EXPECT_EQ(island.shakes(), 2);
}

TEST_F(LockIslandTest, AsksForABlinkOnlyWhileScanning) {
    island.show(Phase::locked);
    island.askForBlink();
    EXPECT_FALSE(island.blinkHint());
    island.show(Phase::scanning);
    island.askForBlink();
    EXPECT_TRUE(island.blinkHint());
    EXPECT_EQ(island.shapeSize(), (LockIsland::Size{204, 146}));
    island.show(Phase::scanning); // a show clears it
    EXPECT_FALSE(island.blinkHint());
    island.show(Phase::recognized);
    island.askForBlink();
    EXPECT_FALSE(island.blinkHint());
}

// The black shape's extent in a picture, and whether a colour close to `ink` is in it.
struct Drawn {
    int width = 0;
    int height = 0;
    bool hasInk = false;
};

// The width is read along the row at `row`, below the flare of the top.
Drawn measure(const QImage& image, const QColor& ink, int row) {
    int left = image.width(), right = -1, bottom = -1;
    bool found = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 250 && c.red() < 8 && c.green() < 8 && c.blue() < 8) {
                if (y == row) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
                bottom = std::max(bottom, y);
            }
            if (c.alpha() > 200 && std::abs(c.red() - ink.red()) < 40 &&
                std::abs(c.green() - ink.green()) < 40 && std::abs(c.blue() - ink.blue()) < 40)
                found = true;
        }
    return {right - left + 1, bottom + 1, found};
}

TEST_F(LockIslandTest, DrawsEveryPhaseAtItsSize) {
    static int argc = 1;
    static char name[] = "lock-island";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
    const struct {
        Phase phase;
        QColor ink;
    } cases[] = {
        {Phase::locked, Qt::white},
        {Phase::scanning, Qt::white},
        {Phase::recognized, Palette::positive()},
        {Phase::failed, Palette::danger()},
        {Phase::needsPassword, Qt::white},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        island.show(c.phase);
        const Drawn drawn = measure(LockIslandWindow::picture(island, 0.25, 0), c.ink, 12);
        EXPECT_NEAR(drawn.height, island.shapeSize().height, 1.0);
        // The top flares out by its radius on each side.
        EXPECT_NEAR(drawn.width, island.shapeSize().width - 14, 1.0);
        EXPECT_TRUE(drawn.hasInk);
    }
    island.show(Phase::failed);
    EXPECT_NE(LockIslandWindow::picture(island, 0, 0), LockIslandWindow::picture(island, 0, 5));
    // At twice the pixels the same shape, twice as large.
    island.show(Phase::needsPassword);
    const QImage sharp = LockIslandWindow::picture(island, 0, 0, 2);
    EXPECT_EQ(sharp.size(), QSize(680, 380));
    EXPECT_EQ(sharp.devicePixelRatio(), 2);
    EXPECT_NEAR(measure(sharp, Qt::white, 24).height, 2 * island.shapeSize().height, 2.0);
}

// The states' picture at twice the pixels, three across: the password hint's letters stand
// as tall as a person reads them on the screen, over a lock screen's wallpaper.
TEST_F(LockIslandTest, ThePictureOfTheStatesIsDrawnAtTwiceThePixels) {
    static int argc = 1;
    static char name[] = "lock-island";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
    const std::filesystem::path folder = logs / "pictures";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(LockIslandWindow::dump(folder));
    const QImage sheet(QString::fromStdString((folder / "panels-lock-island.png").string()));
    ASSERT_EQ(sheet.size(), QSize(2 * (3 * (340 + 12) + 12), 2 * (2 * (190 + 12) + 12)));
    // The sixth state, the password hint: the rows with its white letters.
    const QRect cell(2 * (12 + 2 * (340 + 12)), 2 * (12 + 190 + 12), 2 * 340, 2 * 190);
    int rows = 0;
    for (int y = cell.top(); y < cell.bottom(); ++y) {
        bool white = false;
        for (int x = cell.left(); x < cell.right() && !white; ++x) {
            const QColor c = sheet.pixelColor(x, y);
            white = c.red() > 230 && c.green() > 230 && c.blue() > 230;
        }
        rows += white ? 1 : 0;
    }
    EXPECT_GE(rows, 18) << "letters at least 9 points tall at two pixels to the point";
    // Below the island, the wallpaper: blue, not the sheet's dark ground.
    const QColor wall = sheet.pixelColor(cell.left() + 20, cell.bottom() - 20);
    EXPECT_GT(wall.blue(), wall.red() + 10);
}

} // namespace
