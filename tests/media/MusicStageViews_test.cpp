// SPDX-License-Identifier: MIT
// The stage's views and settings rows drawn offscreen: the player's texts and progress drag, the
// full stage and the lock-screen card by sizes and key pixels, the clock's locale rules, and the
// rows of the features pane.
#include "CurrentLanguage.h"
#include "TimeSettings.h"
#include "HubFixture.h"
#include "../island/HomeDoubles.h"

#include "media/MusicStage.h"
#include "media/MusicStageView.h"
#include "media/StageClock.h"
#include "media/StagePhrases.h"
#include "spine/Say.h"
#include "media/StageRows.h"
#include "media/LyricsService.h"
#include "media/WordFlow.h"

#include "platform/kit/GlassSegmented.h"
#include "platform/kit/PillButton.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QWindow>
#include <QWheelEvent>

#include <fstream>
#include <thread>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <QApplication>

#include <gtest/gtest.h>

#include <unicode/timezone.h>

using namespace pelmora;
using namespace std::chrono_literals;
using Place = StageRules::Place;
namespace fs = std::filesystem;

namespace {

void send(QWidget* widget, QEvent::Type type, QPointF at) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

class StageViewTest : public test::HubFixture {
protected:
    StageViewTest() {
        makeModel();
        hub().setNowPlaying(&playing);
        hub().setLyrics(&lyrics);
        stage.start(hub());
    }
    ~StageViewTest() override {
        stage.stop();
        hub().setNowPlaying(nullptr);
        hub().setLyrics(nullptr);
    }
    FeatureHub& hub() { return model->hub(); }
    void play(double duration = 200, double elapsed = 50) {
        NowPlayingItem item;
        item.title = "Lanterns on the water";
        item.artist = "The Quiet Parade";
        item.album = "Evening";
        item.duration = duration;
        item.elapsed = elapsed;
        item.playing = true;
        item.rate = 1;
        item.stamp = loop.now();
        playing.current = item;
        playing.notify();
    }
    QImage picture(QWidget& view) {
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image);
        return image;
    }

    test::FakeNowPlaying playing{loop};
    test::FakeLyrics lyrics;
    std::shared_ptr<MemorySessionPresence> presence = std::make_shared<MemorySessionPresence>();
    MusicStage stage{MusicStage::Hosts{loop, presence}};
};

TEST_F(StageViewTest, NothingPlayingReadsSoAndDisablesTheButtons) {
    StagePlayer player(stage, hub(), {});
    player.setWidth(347);
    EXPECT_EQ(player.title().toStdString(), StagePhrases::nothing.text());
    EXPECT_EQ(player.subtitleText().toStdString(), StagePhrases::nothingDetail.text());
    EXPECT_FALSE(player.playButton()->isEnabled());
    EXPECT_EQ(player.outputButton()->symbol(), "hifispeaker.fill");
    EXPECT_EQ(player.outputButton()->toolTip().toStdString(), StagePhrases::output.text());
    EXPECT_EQ(player.shownFraction(), 0);
    play();
    EXPECT_EQ(player.title(), "Lanterns on the water");
    EXPECT_TRUE(player.playButton()->isEnabled());
    EXPECT_EQ(player.playButton()->symbol(), "pause.fill");
    EXPECT_DOUBLE_EQ(player.shownFraction(), 0.25);
}

TEST_F(StageViewTest, TheSubtitleIsTheArtistElseTheAppElseTheAlbum) {
    play();
    EXPECT_EQ(StagePlayer::subtitle(&playing), "The Quiet Parade");
    playing.current->artist.clear();
    playing.app = "/usr/share/applications/player.desktop";
    playing.name = "Player";
    EXPECT_EQ(StagePlayer::subtitle(&playing), "Player");
    playing.app.reset();
    EXPECT_EQ(StagePlayer::subtitle(&playing), "Evening");
    EXPECT_EQ(StagePlayer::subtitle(nullptr), StagePhrases::nothingDetail.text());
}

TEST_F(StageViewTest, ADragOnTheBarSeeksOnceAtItsEndPinnedToTheEnds) {
    play();
    StagePlayer player(stage, hub(), {});
    player.setWidth(347);
    player.resize(347, int(StagePlayer::kHeight));
    const QRectF bar = player.barRect();
    const QPoint start(int(bar.left()) + 2, int(bar.center().y()));
    send(&player, QEvent::MouseButtonPress, start);
    ASSERT_TRUE(player.scrub().has_value());
    send(&player, QEvent::MouseMove, QPointF(bar.right() + 80, bar.center().y()));
    EXPECT_EQ(*player.scrub(), 1);
    EXPECT_EQ(player.shownFraction(), 1);
    EXPECT_TRUE(playing.seeks.empty());
    send(&player, QEvent::MouseButtonRelease, QPointF(bar.right() + 80, start.y()));
    EXPECT_EQ(playing.seeks, std::vector<double>{1.0});
    EXPECT_FALSE(player.scrub().has_value());
    // A click before the bar's start seeks to its start.
    send(&player, QEvent::MouseButtonPress, QPointF(bar.left() + 0.5, start.y()));
    send(&player, QEvent::MouseButtonRelease, QPointF(bar.left() + 0.5, start.y()));
    ASSERT_EQ(playing.seeks.size(), 2u);
    EXPECT_NEAR(playing.seeks[1], 0, 0.01);
    // The buttons drive the player and the output cycles through the sound feature.
    int cycled = 0;
    StagePlayer withOutput(stage, hub(), StageOutput{[] { return StageOutput::Device{"Desk DAC", "hifispeaker"}; },
                                                     [&cycled] { ++cycled; }});
    withOutput.playButton()->click();
    withOutput.outputButton()->click();
    EXPECT_EQ(playing.toggles, 1);
    EXPECT_EQ(cycled, 1);
    EXPECT_EQ(withOutput.outputButton()->toolTip(), "Desk DAC");
}

TEST_F(StageViewTest, TheFullStageAndTheLockCardByPixels) {
    play();
    stage.showForPicture(Place::preview, {1512, 982}, true, false);
    MusicStageView full(stage, hub());
    full.resize(1512, 982);
    full.clockDate = base::WallTime{std::chrono::seconds{1'800'000'000}};
    const QImage image = picture(full);
    ASSERT_EQ(image.size(), QSize(1512, 982));
    // The backdrop covers everything, dark at the corners.
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 255);
    EXPECT_LT(image.pixelColor(2, 2).lightness(), 40);
    // The cover without artwork is the faint white square, lighter than the backdrop beside it.
    const QRectF cover = full.coverRect();
    EXPECT_NEAR(cover.width(), 294.6, 0.01);
    EXPECT_GT(image.pixelColor(int(cover.left()) + 6, int(cover.top()) + 6).lightness(),
              image.pixelColor(int(cover.left()) - 20, int(cover.top()) + 6).lightness());
    // The close button shows while the pointer is awake.
    const QRectF close = full.closeRect();
    EXPECT_EQ(close, QRectF(1512 - 28 - 34, 28, 34, 34));
    EXPECT_GT(image.pixelColor(close.center().toPoint()).lightness(), image.pixelColor(close.left() - 4, 45).lightness());
    // The player sits under the cover, a gap below it, moved down by 7 % of the height.
    const StageMetrics metrics{Size{1512, 982}};
    EXPECT_NEAR(full.player()->y(), cover.bottom() + metrics.gap(), 1);
    EXPECT_NEAR(cover.top(), (982 - (294.6 + 20.622 + StagePlayer::kHeight)) / 2 + 982 * 0.07, 0.01);

    stage.showForPicture(Place::preview, {1512, 982}, true, true);
    EXPECT_NEAR(full.coverRect().height(), 294.6 * 1.5, 0.01);
    EXPECT_NEAR(full.coverRect().width(), metrics.lyricsWidth(), 0.01);

    stage.showForPicture(Place::lockScreen, {1512, 982}, false, true);
    const Size panel = stage.metrics().compactPanel();
    MusicStageView card(stage, hub());
    card.resize(int(panel.width), int(panel.height));
    EXPECT_NEAR(card.coverRect().height(), 294.6, 0.01) << "the lock card keeps the cover's size";
    const QImage compact = picture(card);
    EXPECT_EQ(compact.pixelColor(2, 2).alpha(), 0) << "no backdrop on the lock screen";
    const QPoint inPlayer = card.player()->geometry().center();
    EXPECT_GT(compact.pixelColor(inPlayer.x(), card.player()->y() + 4).alpha(), 100);
}

TEST_F(StageViewTest, TheBackdropDriftsTenStepsASecondThereAndBackOnlyOnTheOpenFullStage) {
    QImage art(64, 64, QImage::Format_ARGB32_Premultiplied);
    art.fill(QColor(200, 80, 40));
    playing.cover = art;
    play();
    stage.showForPicture(Place::preview, {1512, 982}, false, false);
    ASSERT_FALSE(stage.backdrop().isNull());
    MusicStageView view(stage, hub());
    view.resize(1512, 982);
    picture(view);
    EXPECT_EQ(view.drift(), 0);
    // Over one second the drift takes ten steps and stands still between them.
    std::vector<double> seen{view.drift()};
    for (int ms = 10; ms <= 1000; ms += 10) {
        loop.advance(10ms);
        if (view.drift() != seen.back())
            seen.push_back(view.drift());
    }
    EXPECT_EQ(seen.size(), 11u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Eased: half way at 13 s, at the end at 26 s, and back again.
    struct Case {
        std::chrono::milliseconds at;
        double drift;
    };
    std::chrono::milliseconds now = 1000ms;
    for (const Case& c : {Case{6500ms, (1 - std::cos(std::numbers::pi / 4)) / 2}, Case{13000ms, 0.5}, Case{26000ms, 1},
                          Case{39000ms, 0.5}, Case{52000ms, 0}}) {
        loop.advance(c.at - now);
        now = c.at;
        EXPECT_NEAR(view.drift(), c.drift, 1e-9) << c.at.count();
    }
    // Hidden, it waits; shown again, it goes on from there.
    loop.advance(13000ms);
    const double before = view.drift();
    view.hide();
    loop.advance(5000ms);
    EXPECT_EQ(view.drift(), before);
    view.show();
    loop.advance(100ms);
    EXPECT_GT(view.drift(), before);
    EXPECT_LT(view.drift() - before, 0.01);
    // The lock-screen card has no backdrop to move.
    stage.showForPicture(Place::lockScreen, {1512, 982}, false, false);
    const double still = view.drift();
    loop.advance(2000ms);
    EXPECT_EQ(view.drift(), still);
}

TEST_F(StageViewTest, TheRecordSlidesOutBesideTheCoverAndATapOnTheCoverTogglesIt) {
    play();
    stage.showForPicture(Place::preview, {1512, 982}, false, false);
    MusicStageView view(stage, hub());
    view.resize(1512, 982);
    const QRectF box = view.coverRect();
    EXPECT_EQ(view.sleeveCoverRect(), box);
    EXPECT_EQ(view.recordOut(), 0);
    EXPECT_EQ(view.coverRaise(), 1) << "raised while playing";
    stage.toggleVinyl();
    EXPECT_EQ(view.recordOut(), 1) << "a hidden view takes the new place at once";
    EXPECT_NEAR(view.sleeveCoverRect().left(), box.left() - 0.29 * box.width(), 0.01);
    EXPECT_NEAR(view.recordRect().center().x(), box.center().x() + 0.31 * box.width(), 0.01);
    EXPECT_NEAR(view.recordRect().width(), 0.96 * box.width(), 0.01);
    playing.current->playing = false;
    playing.notify();
    EXPECT_EQ(view.coverRaise(), 0) << "lowered while paused";
    // A tap on the cover's square, corners included, puts the record back.
    send(&view, QEvent::MouseButtonRelease, view.sleeveCoverRect().topLeft() + QPointF(1, 1));
    EXPECT_FALSE(stage.vinylOut());
    EXPECT_EQ(stage.place(), Place::preview);
    // A tap on the backdrop closes the stage.
    send(&view, QEvent::MouseButtonRelease, QPointF(5, 500));
    EXPECT_EQ(stage.place(), Place::hidden);
}

// The view's own repaints as the screen gets them: each paint event's area.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget& view) { view.installEventFilter(this); }
    std::vector<QRect> areas;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            areas.push_back(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }
};

// Virtual time in small steps, the view's paints delivered after each.
void advancePainting(ManualRunLoop& loop, std::chrono::milliseconds span) {
    for (auto at = 0ms; at < span; at += 5ms) {
        loop.advance(5ms);
        QApplication::processEvents();
    }
}

// Real time for what runs on it (a window's exposure, a spring), events handled; false when the
// state did not come within five seconds.
bool within(const std::function<bool()>& state) {
    for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
        if (state())
            return true;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return state();
}

TEST_F(StageViewTest, ATurningRecordRepaintsItsLabelAloneAtARateFromItsSpeedAndAStillOneNothing) {
    play();
    stage.showForPicture(Place::preview, {1512, 982}, false, false);
    stage.toggleVinyl();
    MusicStageView view(stage, hub());
    view.resize(1512, 982);
    view.show();
    ASSERT_TRUE(within([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
    PaintLog log(view);
    // Up to speed: every paint of the view is the label's square, none of the screen's rest.
    advancePainting(loop, 6s);
    ASSERT_GT(view.spin().speed(), 199);
    const QRect label = view.labelRect().toAlignedRect().adjusted(-2, -2, 2, 2);
    const QRect card = view.player()->geometry();
    log.areas.clear();
    advancePainting(loop, 1s);
    int frames = 0;
    for (const QRect& area : log.areas) {
        if (card.contains(area))
            continue; // the player card's own progress
        EXPECT_EQ(area, label);
        ++frames;
    }
    // A point on the label's edge moves about six pixels from one frame to the next.
    const double edge = 200 * std::numbers::pi / 180 * view.labelRect().width() / 2;
    const double expected = std::clamp(edge / MusicStageView::kLabelStepPixels, 10.0, 60.0);
    EXPECT_NEAR(frames, expected, 2) << "label edge " << edge << " px/s";
    EXPECT_LT(frames, 50) << "fewer frames than the display's";
    // Paused: it coasts to rest, then no frame comes however long it stands still.
    playing.current->playing = false;
    playing.notify();
    advancePainting(loop, 1s);
    EXPECT_TRUE(view.recordMoving()) << "still coasting";
    advancePainting(loop, 2s);
    EXPECT_FALSE(view.recordMoving());
    const double rest = view.spin().angle();
    // The sleeve's cover lowers on its own spring, in real time.
    ASSERT_TRUE(within([&] { return view.coverRaise() == 0; }));
    log.areas.clear();
    advancePainting(loop, 5s);
    for (const QRect& area : log.areas)
        EXPECT_FALSE(area.intersects(view.recordRect().toAlignedRect())) << "a frame of a still record";
    EXPECT_EQ(view.spin().angle(), rest);
}

// The record sliding out and in and the cover lowering and rising repaint the sleeve's reach
// alone, never the clock or the backdrop around it, and the stage on screen then is the stage
// drawn whole.
TEST_F(StageViewTest, TheRecordsSlideAndTheCoversRiseRepaintTheSleeveAloneAndTheStageLooksTheSame) {
    QImage art(64, 64, QImage::Format_ARGB32_Premultiplied);
    art.fill(QColor(200, 80, 40));
    playing.cover = art;
    play();
    stage.showForPicture(Place::preview, {1512, 982}, false, false);
    MusicStageView view(stage, hub());
    view.resize(1512, 982);
    view.show();
    ASSERT_TRUE(within([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
    PaintLog log(view);
    const QRect card = view.player()->geometry();
    const QRect reach = view.sleeveReach().toAlignedRect();
    const QRect clock = view.clockRect().toAlignedRect();
    const auto onScreen = [&] {
        return view.windowHandle()->screen()->grabWindow(view.winId()).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
    };
    const auto whole = [&] { return view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); };
    const struct {
        const char* name;
        std::function<void()> move;
        std::function<bool()> done;
    } steps[] = {
        {"the record slides out", [&] { stage.toggleVinyl(); }, [&] { return view.recordOut() == 1; }},
        {"the cover lowers",
         [&] {
             playing.current->playing = false;
             playing.notify();
         },
         [&] { return view.coverRaise() == 0; }},
        {"the record slides in", [&] { stage.toggleVinyl(); }, [&] { return view.recordOut() == 0; }},
        {"the cover rises",
         [&] {
             playing.current->playing = true;
             playing.notify();
         },
         [&] { return view.coverRaise() == 1; }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        QApplication::processEvents();
        log.areas.clear();
        step.move();
        ASSERT_TRUE(within(step.done));
        QApplication::processEvents();
        // The change itself draws the stage once; the spring's frames come after.
        const auto once = std::count(log.areas.begin(), log.areas.end(), view.rect());
        EXPECT_LE(once, 1);
        EXPECT_GT(log.areas.size() - std::size_t(once), 5u) << "frames of the spring";
        for (const QRect& area : log.areas) {
            if (area == view.rect())
                continue;
            // With the player card's button, when it changed at the same frame.
            EXPECT_TRUE(reach.united(card).contains(area)) << area.x() << "," << area.y() << " " << area.width() << "x"
                                                            << area.height();
            EXPECT_FALSE(area.intersects(clock));
        }
        // The turning record moves between two grabs on a busy machine, so they are taken again
        // until one pair agrees; what a too small repaint leaves behind never goes by itself.
        EXPECT_TRUE(within([&] { return onScreen() == whole(); }))
            << "the stage on screen is not the stage drawn whole";
    }
}

// The display powered down, blanked by the X screen saver, or covered by the session's lock.
TEST_F(StageViewTest, WhileTheScreenCannotBeSeenTheRecordAndTheBackdropDrawNothing) {
    QImage art(64, 64, QImage::Format_ARGB32_Premultiplied);
    art.fill(QColor(200, 80, 40));
    playing.cover = art;
    play();
    stage.showForPicture(Place::preview, {1512, 982}, false, false);
    stage.toggleVinyl();
    MusicStageView view(stage, hub());
    view.resize(1512, 982);
    view.show();
    ASSERT_TRUE(within([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
    PaintLog log(view);
    advancePainting(loop, 13s); // the drift at its fastest
    const QRect record = view.recordRect().toAlignedRect();
    const auto paintsOver = [&](const QRect& place) {
        return std::count_if(log.areas.begin(), log.areas.end(), [&](const QRect& a) { return a.intersects(place); });
    };
    const auto whole = [&] { return std::count(log.areas.begin(), log.areas.end(), view.rect()); };
    log.areas.clear();
    advancePainting(loop, 2s);
    EXPECT_GT(paintsOver(record), 20);
    EXPECT_GE(whole(), 4) << "the backdrop drifts";
    const struct {
        const char* name;
        std::optional<bool> MemorySessionPresence::*source;
    } cases[] = {
        {"the display asleep", &MemorySessionPresence::asleepValue},
        {"the screen saver on", &MemorySessionPresence::saverValue},
        {"the session locked", &MemorySessionPresence::lockedValue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (*presence).*c.source = true;
        advancePainting(loop, 1s);
        ASSERT_TRUE(stage.screenDark());
        ASSERT_EQ(stage.place(), Place::preview);
        log.areas.clear();
        const double angle = view.spin().angle();
        const double drift = view.drift();
        advancePainting(loop, 5s);
        EXPECT_EQ(paintsOver(record), 0);
        EXPECT_EQ(whole(), 0);
        EXPECT_EQ(view.spin().angle(), angle);
        EXPECT_EQ(view.drift(), drift);
        // Seen again, it turns on from where it stood, without a jump.
        (*presence).*c.source = false;
        log.areas.clear();
        advancePainting(loop, 2s);
        EXPECT_FALSE(stage.screenDark());
        EXPECT_GT(paintsOver(record), 10);
        EXPECT_NE(view.spin().angle(), angle);
    }
}

TEST_F(StageViewTest, TheBackdropIsDrawnAgainOnlyOnceItsDriftCanBeSeen) {
    // A cover of two halves: the blurred edge between them is the sharpest the backdrop holds.
    QImage art(64, 64, QImage::Format_ARGB32_Premultiplied);
    art.fill(QColor(200, 40, 40));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            art.setPixelColor(x, y, QColor(40, 40, 200));
    playing.cover = art;
    play();
    stage.showForPicture(Place::preview, {1512, 982}, false, false);
    MusicStageView view(stage, hub());
    view.clockDate = base::WallTime{} + std::chrono::hours(24 * 365 * 40);
    view.resize(1512, 982);
    const auto shot = [&] {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        view.render(&image);
        return image;
    };
    // The backdrop alone: a band along the left edge, across the blurred edge of the halves.
    const auto largest = [](const QImage& a, const QImage& b) {
        int most = 0;
        for (int y = 150; y < 830; y += 2) {
            const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            for (int x = 0; x < 260; x += 2)
                most = std::max({most, std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                                 std::abs(qBlue(p[x]) - qBlue(q[x]))});
        }
        return most;
    };
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    loop.advance(12s);
    // Around the fastest part of the drift, for two seconds: each new picture differs from the one
    // before by no more than a shade or two, and fewer pictures come than the drift's ten steps.
    QImage before = shot();
    int pictures = 0;
    for (int step = 0; step < 20; ++step) {
        loop.advance(MusicStageView::kDriftStep);
        QImage now = shot();
        const int change = largest(before, now);
        if (change == 0)
            continue;
        ++pictures;
        EXPECT_LE(change, 3) << "step " << step;
        before = now;
    }
    EXPECT_GE(pictures, 4);
    EXPECT_LE(pictures, 12);
}

TEST(WordFlow, WrapsWordsIntoRowsAndAWideWordStandsAlone) {
    EXPECT_TRUE(WordFlow::rows({}, 5, 100).empty());
    EXPECT_EQ(WordFlow::rows({40, 40, 40}, 5, 100), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(WordFlow::rows({40, 55}, 5, 100), (std::vector<std::size_t>{0})) << "exactly full";
    EXPECT_EQ(WordFlow::rows({30, 250, 30}, 5, 100), (std::vector<std::size_t>{0, 1, 2}));
}

TEST_F(StageViewTest, TheSyncedLyricsHoldTheSungLineAndAClickSeeksToALine) {
    LyricsService service(LyricsService::Hosts{loop, fs::path(::testing::TempDir()) / "stage-lyrics", "http://127.0.0.1:9"});
    service.preview({{0, "First light", std::nullopt}, {10, "Second line here", std::nullopt},
                     {20, "Third", std::nullopt}, {30, "Fourth and last", std::nullopt}});
    hub().setLyrics(&service);
    play(200, 12);
    stage.showForPicture(Place::preview, {1512, 982}, false, true);
    MusicStageView view(stage, hub());
    view.resize(1512, 982);
    const QImage image = picture(view);
    const QRectF card = view.coverRect();
    // The sung line's top stands at 32 % of the lyrics, lit: bright pixels across it.
    const QRectF area = view.lyricsArea();
    const auto sung = std::find_if(view.drawnRows().begin(), view.drawnRows().end(),
                                   [](const MusicStageView::DrawnRow& row) { return row.index == 1; });
    ASSERT_NE(sung, view.drawnRows().end());
    EXPECT_NEAR(sung->place.top(), area.top() + area.height() * 0.32, 0.5);
    EXPECT_EQ(sung->look.opacity, 1);
    int bright = 0;
    const int y = int(sung->place.center().y());
    for (int x = int(card.left()); x < int(card.right()); ++x)
        if (image.pixelColor(x, y).lightness() > 200)
            ++bright;
    EXPECT_GT(bright, 5);
    // A click on the next line seeks to its start.
    const QPointF next(card.center().x(), sung->place.bottom() + 30);
    send(&view, QEvent::MouseButtonRelease, next);
    ASSERT_EQ(playing.seeks.size(), 1u);
    EXPECT_EQ(playing.seeks[0], 20.0 / 200);
    // Without a length a click seeks nothing.
    play(0, 12);
    picture(view);
    send(&view, QEvent::MouseButtonRelease, next);
    EXPECT_EQ(playing.seeks.size(), 1u);
    hub().setLyrics(&lyrics);
}

TEST_F(StageViewTest, TheRowsDimAndBlurByDistanceAndFollowTheSungLine) {
    LyricsService service(LyricsService::Hosts{loop, fs::path(::testing::TempDir()) / "stage-rows", "http://127.0.0.1:9"});
    std::vector<LyricsLine> lines;
    for (int i = 0; i < 5000; ++i)
        lines.push_back({i * 4.0, i == 7 ? "\u266A" : i == 8 ? "" : "Line number " + std::to_string(i) + " of the song", std::nullopt});
    service.preview(lines);
    hub().setLyrics(&service);
    play(20000, 21);
    stage.showForPicture(Place::lockScreen, {1512, 982}, false, true);
    MusicStageView view(stage, hub());
    view.resize(1512, 982);
    picture(view);
    const auto row = [&](int index) {
        for (const MusicStageView::DrawnRow& drawn : view.drawnRows())
            if (drawn.index == index)
                return drawn;
        ADD_FAILURE() << "row " << index << " not drawn";
        return MusicStageView::DrawnRow{};
    };
    const QRectF area = view.lyricsArea();
    EXPECT_NEAR(row(5).place.top(), area.top() + area.height() * 0.32, 0.5);
    struct Case {
        int index;
        double opacity;
        double blur;
    };
    for (const Case& c : std::vector<Case>{{5, 1, 0}, {4, 0.28, 0}, {6, 0.4, 0}, {3, 0.28, 0.75}, {8, 0.4, 1.5}}) {
        EXPECT_DOUBLE_EQ(row(c.index).look.opacity, c.opacity) << c.index;
        EXPECT_DOUBLE_EQ(row(c.index).look.blur, c.blur) << c.index;
    }
    EXPECT_DOUBLE_EQ(row(4).look.scale, 0.955);
    // The next line moves up on its spring, the rows below it later; then it stands where line 5 stood.
    loop.advance(std::chrono::seconds(4));
    picture(view);
    EXPECT_EQ(view.lyricsMotion().current(), 6);
    EXPECT_GT(row(6).place.top(), area.top() + area.height() * 0.32 + 1);
    for (int frame = 0; frame < 40; ++frame) {
        loop.advance(std::chrono::milliseconds(50));
        picture(view);
    }
    EXPECT_NEAR(row(6).place.top(), area.top() + area.height() * 0.32, 0.5);
    EXPECT_EQ(row(6).look.opacity, 1);
    // Other lyrics of as many lines are laid out anew: their long lines take two rows and more.
    const double oneRow = row(6).place.height();
    for (LyricsLine& line : lines)
        line.text = "A much longer line that keeps going on and on until it cannot fit in one row of the card";
    service.preview(lines);
    picture(view);
    EXPECT_GT(row(6).place.height(), 1.5 * oneRow);
    EXPECT_NEAR(row(6).place.top(), area.top() + area.height() * 0.32, 0.5) << "new lyrics stand at once";
    hub().setLyrics(&lyrics);
}

TEST_F(StageViewTest, SwitchedOffLyricsOfferTurnOnWhichLooksThemUp) {
    LyricsService service(LyricsService::Hosts{loop, fs::path(::testing::TempDir()) / "stage-off", "http://127.0.0.1:9"});
    hub().setLyrics(&service);
    hub().settings.islandLyrics = false;
    play(200, 12);
    stage.showForPicture(Place::preview, {1512, 982}, false, true);
    MusicStageView view(stage, hub());
    view.resize(1512, 982);
    picture(view);
    const QRectF button = view.turnOnRect();
    ASSERT_FALSE(button.isEmpty());
    send(&view, QEvent::MouseButtonRelease, button.center());
    EXPECT_TRUE(hub().settings.islandLyrics);
    EXPECT_EQ(service.state(), Lyrics::State::loading);
    picture(view);
    EXPECT_TRUE(view.turnOnRect().isEmpty());
    hub().setLyrics(&lyrics);
}

TEST_F(StageViewTest, WithoutAConnectionTheLyricsSayTheyCouldNotBeLookedUpNotThatThereAreNone) {
    const fs::path folder = fs::path(::testing::TempDir()) / "stage-unreached";
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Nothing listens there: every lookup goes unanswered.
    LyricsService service(LyricsService::Hosts{loop, folder, "http://127.0.0.1:9"});
    hub().setLyrics(&service);
    // A song the service once said has no lyrics, kept in the cache.
    std::ofstream(folder / LyricsText::cacheName("Known silence", "The Quiet Parade"), std::ios::binary)
        << LyricsPayload{}.encoded();
    struct Case {
        const char* title;
        const Phrase& shown;
    } cases[] = {{"Known silence", StagePhrases::noLyrics}, {"Lanterns on the water", StagePhrases::lyricsUnreached}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        play(200, 12);
        playing.current->title = c.title;
        playing.notify();
        service.load(playing.current);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (service.lookupThreads() > 0 && std::chrono::steady_clock::now() < limit) {
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        loop.runPending();
        ASSERT_EQ(service.state(), Lyrics::State::missing);
        stage.showForPicture(Place::preview, {1512, 982}, false, true);
        MusicStageView view(stage, hub());
        view.resize(1512, 982);
        picture(view);
        EXPECT_EQ(view.messageShown(), std::string(c.shown.text()));
    }
    hub().setLyrics(&lyrics);
}

TEST_F(StageViewTest, LongPlainLyricsScrollByWheelAndDragAndStartAtTheTopForANewTrack) {
    const fs::path folder = fs::path(::testing::TempDir()) / "stage-plain";
    fs::create_directories(folder);
    LyricsService service(LyricsService::Hosts{loop, folder, "http://127.0.0.1:9"});
    hub().setLyrics(&service);
    // Plain lyrics come from the cache file, read on the lookup's thread.
    const auto plainFor = [&](const std::string& title, int lines) {
        std::string text;
        for (int i = 0; i < lines; ++i)
            text += "Verse line " + std::to_string(i) + " of " + title + "\n";
        std::ofstream(folder / LyricsText::cacheName(title, "The Quiet Parade"), std::ios::binary)
            << LyricsPayload{std::nullopt, text}.encoded();
        play(200, 12);
        playing.current->title = title;
        playing.notify();
        service.load(playing.current);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (service.lookupThreads() > 0 && std::chrono::steady_clock::now() < limit) {
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        loop.runPending();
        ASSERT_EQ(service.state(), Lyrics::State::plain) << title;
    };
    const auto wheel = [](QWidget& widget, QPointF at, int angle) {
        QWheelEvent event(at, widget.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&widget, &event);
    };
    ASSERT_NO_FATAL_FAILURE(plainFor("Long night", 80));
    stage.showForPicture(Place::preview, {1512, 982}, false, true);
    MusicStageView view(stage, hub());
    view.resize(1512, 982);
    const QRectF area = view.lyricsArea();
    const auto lyricsPixels = [&] { return picture(view).copy(area.toAlignedRect()); };
    const QImage top = lyricsPixels();
    EXPECT_GT(view.plainScrollLimit(), 5 * area.height()) << "eighty lines reach far below the card";
    EXPECT_EQ(view.plainScroll(), 0);

    // A wheel notch down moves the text up; outside the lyrics the wheel does nothing.
    wheel(view, area.center(), -120);
    const double notch = view.plainScroll();
    EXPECT_GT(notch, 30);
    EXPECT_NE(lyricsPixels(), top);
    wheel(view, QPointF(area.center().x(), area.top() - 200), -120);
    EXPECT_EQ(view.plainScroll(), notch);
    // Down to the end and no further; back up to the top and no further.
    for (int i = 0; i < 200; ++i)
        wheel(view, area.center(), -120);
    EXPECT_DOUBLE_EQ(view.plainScroll(), view.plainScrollLimit());
    EXPECT_NE(lyricsPixels(), top) << "the last lines are drawn";
    for (int i = 0; i < 200; ++i)
        wheel(view, area.center(), 120);
    EXPECT_EQ(view.plainScroll(), 0);
    EXPECT_EQ(lyricsPixels(), top);

    // A drag moves the text with the pointer, also when it ends outside the card, and is no click.
    const QPointF from = area.center();
    send(&view, QEvent::MouseButtonPress, from);
    send(&view, QEvent::MouseMove, from - QPointF(0, 150));
    EXPECT_DOUBLE_EQ(view.plainScroll(), 150);
    const QPointF outside(from.x(), view.coverRect().top() - 40);
    send(&view, QEvent::MouseMove, outside);
    send(&view, QEvent::MouseButtonRelease, outside);
    EXPECT_DOUBLE_EQ(view.plainScroll(), from.y() - outside.y());
    EXPECT_EQ(stage.place(), Place::preview) << "the drag's end did not dismiss the stage";

    // Another track's lyrics start at the top.
    ASSERT_NO_FATAL_FAILURE(plainFor("Early morning", 80));
    picture(view);
    EXPECT_EQ(view.plainScroll(), 0);
    EXPECT_GT(view.plainScrollLimit(), 0);
    // Lyrics shorter than the card do not scroll.
    ASSERT_NO_FATAL_FAILURE(plainFor("Short song", 2));
    picture(view);
    wheel(view, area.center(), -120);
    EXPECT_EQ(view.plainScrollLimit(), 0);
    EXPECT_EQ(view.plainScroll(), 0);
    hub().setLyrics(&lyrics);
}

TEST_F(StageViewTest, TheCoverFliesIntoTheLyricsCard) {
    play(200, 12);
    stage.showForPicture(Place::preview, {1512, 982}, false, false);
    MusicStageView view(stage, hub());
    view.resize(1512, 982);
    picture(view);
    EXPECT_EQ(view.lyricsShown(), 0);
    stage.toggleLyrics();
    // On screen it sets out from the sleeve; the card's small cover is where it lands.
    EXPECT_LT(view.lyricsShown(), 1);
    EXPECT_LT(view.headerCoverRect().width(), view.sleeveCoverRect().width());
    EXPECT_TRUE(view.coverRect().contains(view.headerCoverRect()));
    const QImage flying = picture(view);
    EXPECT_FALSE(flying.isNull());
    view.hide();
    stage.toggleLyrics();
    stage.toggleLyrics();
    EXPECT_EQ(view.lyricsShown(), 1) << "hidden, nothing to animate";
}

TEST_F(StageViewTest, TheViewsFollowTheLanguage) {
    StagePlayer player(stage, hub(), {});
    hub().setLanguage(Language::fr);
    player.refresh();
    EXPECT_EQ(player.title(), "Aucune lecture");
    hub().setLanguage(Language::en);
}

// --- the clock

class StageClockTest : public ::testing::Test {
protected:
    StageClockTest() : m_zone(icu::TimeZone::createDefault()) { icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC")); }
    ~StageClockTest() override { icu::TimeZone::adoptDefault(m_zone); }
    // A Friday in January 2027, UTC.
    static base::WallTime at(int hour, int minute) {
        return base::WallTime{std::chrono::seconds{1'800'000'000 - 1'800'000'000 % 86400 + 0}} +
               std::chrono::hours(hour) + std::chrono::minutes(minute);
    }

private:
    icu::TimeZone* m_zone;
};

TEST_F(StageClockTest, TheHourCycleComesFromTheTimeLocale) {
    EXPECT_EQ(MacClock::locale(Language::en, "en_GB.UTF-8"), "en_GB@hours=h23");
    EXPECT_EQ(MacClock::locale(Language::fr, "en_US.UTF-8"), "fr_US@hours=h12");
    // The C locale, as set for services and containers, counts hours as it prints them: to 23.
    for (const char* c : {"C", "C.UTF-8", "POSIX", ""}) {
        EXPECT_EQ(MacClock::locale(Language::en, c), "en_US@hours=h23") << c;
        EXPECT_EQ(MacClock::time(at(17, 5), MacClock::locale(Language::en, c)), "17:05") << c;
    }
    EXPECT_EQ(MacClock::locale(Language::fr, "C.UTF-8"), "fr_FR@hours=h23");
    EXPECT_EQ(MacClock::time(at(17, 5), "en_GB@hours=h23"), "17:05");
    EXPECT_EQ(MacClock::time(at(17, 5), "en_US@hours=h23"), "17:05");
    EXPECT_EQ(MacClock::time(at(17, 5), "en_US@hours=h12"), "5:05");
    EXPECT_EQ(MacClock::time(at(0, 0), "en_US@hours=h12"), "12:00");
}

// The day line speaks the language the program shows, whatever language the system's settings
// name, and its clock counts hours as every other clock of the program does.
TEST_F(StageClockTest, TheStageSpeaksTheProgramsLanguageOnTheProgramsHourCycle) {
    const struct {
        Language language;
        const char* day;
    } cases[] = {{Language::en, "Friday, January 15"},
                 {Language::ru, "Пятница, 15 января"},
                 {Language::uk, "Пʼятниця, 15 січня"},
                 {Language::fr, "Vendredi 15 janvier"}};
    const ::pelmora::test::TimeSettings english("en_US.UTF-8");
    ::setenv("LANGUAGE", "en", 1);
    for (const auto& c : cases) {
        test::CurrentLanguage shown(c.language);
        EXPECT_EQ(MacClock::day(at(12, 0), MacClock::locale()), c.day) << rawValue(c.language);
    }
    ::unsetenv("LANGUAGE");
    // The stage's clock and the island's times of day agree.
    const struct {
        const char* settings;
        const char* stage;
        std::string island;
    } clocks[] = {{"C.UTF-8", "17:05", "17:05"}, {"en_GB.UTF-8", "17:05", "17:05"},
                  {"en_US.UTF-8", "5:05", "5:05\u202FPM"}};
    for (const auto& c : clocks) {
        const ::pelmora::test::TimeSettings time(c.settings);
        EXPECT_EQ(MacClock::time(at(17, 5), MacClock::locale()), c.stage) << c.settings;
        EXPECT_EQ(Say::time(at(17, 5)), c.island) << c.settings;
    }
}

TEST_F(StageClockTest, TheDayLineStartsWithACapital) {
    const std::string french = MacClock::day(at(12, 0), "fr_FR");
    EXPECT_EQ(french.substr(0, 1), "V") << french; // vendredi
    const std::string russian = MacClock::day(at(12, 0), "ru_RU");
    EXPECT_EQ(russian.substr(0, 2), "П") << russian; // пятница
    const std::string english = MacClock::day(at(12, 0), "en_US");
    EXPECT_NE(english.find("Friday"), std::string::npos) << english;
}

// --- the rows

class StageRowTest : public StageViewTest {};

TEST_F(StageRowTest, DelaysReadInTheLanguage) {
    EXPECT_EQ(StageRow::title(20), "20 s");
    EXPECT_EQ(StageRow::title(59), "59 s");
    EXPECT_EQ(StageRow::title(60), "1 min");
    EXPECT_EQ(StageRow::title(300), "5 min");
    {
        test::CurrentLanguage russian(Language::ru);
        EXPECT_EQ(StageRow::title(120), "2 мин");
    }
    test::CurrentLanguage ukrainian(Language::uk);
    EXPECT_EQ(StageRow::title(120), "2 хв");
}

TEST_F(StageRowTest, ChoosingADelayStoresItAndAStrangeOneSelectsNothing) {
    SuiteSettings& settings = hub().settings;
    settings.stageIdleSeconds = 45;
    StageRow row(settings, true, loop, {});
    row.resize(340, 140);
    picture(row);
    EXPECT_EQ(row.delayControl()->selection(), "45");
    EXPECT_TRUE(row.delayControl()->highlightRect().isEmpty());
    const QPointF third = row.delayControl()->segmentRect(2).center();
    send(row.delayControl(), QEvent::MouseButtonPress, third);
    send(row.delayControl(), QEvent::MouseButtonRelease, third);
    EXPECT_EQ(settings.stageIdleSeconds.get(), 60);
    EXPECT_EQ(row.delayControl()->selection(), "60");
    settings.stageWhenIdle = false;
    EXPECT_FALSE(row.delayControl()->isEnabled());
    EXPECT_TRUE(row.previewButton()->isEnabled());
}

TEST_F(StageRowTest, PreviewHidesThePanelThenOpensTheStageAQuarterSecondLater) {
    std::vector<std::string> calls;
    StageRow row(hub().settings, true, loop,
                 {[&calls] { calls.push_back("hide"); }, [&calls] { calls.push_back("preview"); }});
    row.previewButton()->click();
    EXPECT_EQ(calls, std::vector<std::string>{"hide"});
    loop.advance(249ms);
    EXPECT_EQ(calls.size(), 1u);
    loop.advance(1ms);
    EXPECT_EQ(calls, (std::vector<std::string>{"hide", "preview"}));
    // Without a panel to close the preview still comes.
    StageRow alone(hub().settings, true, loop, {nullptr, [&calls] { calls.push_back("preview"); }});
    alone.runPreview();
    loop.advance(250ms);
    EXPECT_EQ(calls.back(), "preview");
    EXPECT_EQ(calls.size(), 3u);
    // A row of a group that is off does nothing.
    StageRow off(hub().settings, false, loop, {[&calls] { calls.push_back("hide"); }, nullptr});
    EXPECT_FALSE(off.isEnabled());
    off.runPreview();
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(StageRowTest, TheWidgetsRowTellsHowOrWhyNot) {
    WidgetsRow how(true);
    EXPECT_EQ(how.symbol(), "hand.point.up.left.fill");
    EXPECT_EQ(how.text().toStdString(), StageSettingsPhrases::widgetsHow.text());
    WidgetsRow missing(false);
    EXPECT_EQ(missing.symbol(), "info.circle.fill");
    EXPECT_EQ(missing.text().toStdString(), StageSettingsPhrases::widgetsMissing.text());
}

} // namespace
