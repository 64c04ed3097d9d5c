// SPDX-License-Identifier: MIT
#include "island/PandaArt.h"
#include "island/PandaView.h"

#include "host/ManualRunLoop.h"
#include "platform/kit/Environment.h"

#include <QApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using pelmora::Environment;
using pelmora::ManualRunLoop;
using pelmora::Panda3D;
using pelmora::PandaArt;
using pelmora::PandaMood;
using pelmora::PandaTalk;
using pelmora::PandaView;
using Extra = pelmora::PandaArt::Extra;

namespace {

QImage blank(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

long coverage(const QImage& image) {
    long sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y));
    return sum;
}

QImage viewPicture(PandaView& view, double scale = 1) {
    const int side = PandaView::pixelsFor(view.options().size, scale);
    QImage image = blank(side);
    QPainter painter(&image);
    painter.scale(scale, scale);
    view.draw(painter, scale);
    return image;
}

QImage flatPicture(PandaMood mood, double t, std::optional<PandaTalk> talk = {}, QColor tint = PandaArt::champagne(),
                   int side = 100) {
    QImage image = blank(side);
    QPainter painter(&image);
    PandaArt::drawFlat(painter, QRectF(0, 0, side, side), mood, t, tint, talk);
    return image;
}

QImage extrasPicture(PandaMood mood, double t, std::optional<PandaTalk> talk, double level) {
    QImage image = blank(100);
    QPainter painter(&image);
    PandaArt::drawExtras(painter, QRectF(0, 0, 100, 100), mood, t, talk, level);
    return image;
}

struct ViewGate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    Panda3D::SelfCheck check() {
        return [this] {
            std::unique_lock lock(mutex);
            cv.wait(lock, [this] { return open; });
            return true;
        };
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

TEST(PandaArt, ExtrasFollowTheTalkAndTheMood) {
    struct Row {
        PandaMood mood;
        double t;
        std::optional<PandaTalk> talk;
        Extra extra;
    };
    const Row rows[] = {
        {PandaMood::done, 0.5, {}, Extra::none},        {PandaMood::done, 1.0, {}, Extra::confetti},
        {PandaMood::done, 3.31, {}, Extra::none},       {PandaMood::ask, 0.7, {}, Extra::none},
        {PandaMood::ask, 0.8, {}, Extra::question},     {PandaMood::alarm, 1.0, {}, Extra::exclamation},
        {PandaMood::alarm, 0.3, {}, Extra::none},       {PandaMood::limit, 0.6, {}, Extra::none},
        {PandaMood::limit, 0.8, {}, Extra::drop},       {PandaMood::sleepy, 0, {}, Extra::snooze},
        {PandaMood::dance, 0.1, {}, Extra::notes},      {PandaMood::hello, 1, {}, Extra::none},
        {PandaMood::working, 1, {}, Extra::none},       {PandaMood::working, 1, PandaTalk::listening, Extra::rings},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PandaArt::extraFor(row.mood, row.t, row.talk), row.extra) << int(row.mood) << " at " << row.t;
    for (PandaMood mood : pelmora::kAllPandaMoods) {
        EXPECT_EQ(PandaArt::extraFor(mood, 1.5, PandaTalk::speaking), Extra::none);
        EXPECT_EQ(PandaArt::extraFor(mood, 1.5, PandaTalk::listening), Extra::rings);
        EXPECT_EQ(coverage(extrasPicture(mood, 1.5, PandaTalk::speaking, 1)), 0);
    }
}

TEST(PandaArt, RingsKeepAQuarterAtSilenceAndBubblesGrowUntilFull) {
    const long quiet = coverage(extrasPicture(PandaMood::hello, 0.4, PandaTalk::listening, 0));
    const long loud = coverage(extrasPicture(PandaMood::hello, 0.4, PandaTalk::listening, 1 / 1.4 + 0.01));
    EXPECT_GT(quiet, 0);
    EXPECT_NEAR(double(quiet) / double(loud), 0.25, 0.03);
    EXPECT_EQ(coverage(extrasPicture(PandaMood::hello, 0.4, PandaTalk::listening, 1)), loud);

    const long growing = coverage(extrasPicture(PandaMood::ask, 0.81, {}, 0));
    const long full = coverage(extrasPicture(PandaMood::ask, 0.93, {}, 0));
    EXPECT_GT(growing, 0);
    EXPECT_LT(growing, full / 2);
    EXPECT_NEAR(double(coverage(extrasPicture(PandaMood::ask, 1.4, {}, 0))) / double(full), 1.0, 0.05);
    EXPECT_GT(coverage(extrasPicture(PandaMood::done, 1.5, {}, 0)), 0);
    EXPECT_EQ(coverage(extrasPicture(PandaMood::done, 3.31, {}, 0)), 0);
}

// The rising z's and notes are outlined once for each glyph, not at every frame, and a frame
// drawn from the kept outline is the one drawn when it was made.
TEST(PandaArt, RisingGlyphsAreOutlinedOnce) {
    const std::size_t kept = PandaArt::outlinesKept();
    const QImage first = extrasPicture(PandaMood::sleepy, 10.0, {}, 0);
    const QImage firstNotes = extrasPicture(PandaMood::dance, 10.0, {}, 0);
    EXPECT_GT(coverage(first), 0);
    EXPECT_GT(coverage(firstNotes), 0);
    EXPECT_LE(PandaArt::outlinesKept(), kept + 2) << "the z and the note";
    const std::size_t made = PandaArt::outlinesKept();
    for (int frame = 1; frame <= 60; ++frame) {
        extrasPicture(PandaMood::sleepy, 10.0 + frame / 30.0, {}, 0);
        extrasPicture(PandaMood::dance, 10.0 + frame / 30.0, {}, 0);
    }
    EXPECT_EQ(PandaArt::outlinesKept(), made);
    EXPECT_EQ(extrasPicture(PandaMood::sleepy, 10.0, {}, 0), first);
    EXPECT_EQ(extrasPicture(PandaMood::dance, 10.0, {}, 0), firstNotes);
}

TEST(PandaArt, FlatPictures) {
    // A run-in starts wholly outside the box and stands at (50, 95) once landed.
    EXPECT_EQ(coverage(flatPicture(PandaMood::done, 0)), 0);
    const QImage landed = flatPicture(PandaMood::limit, 0.7);
    EXPECT_GT(qAlpha(landed.pixel(50, 88)), 200);
    EXPECT_GT(qAlpha(landed.pixel(50, 40)), 200);
    // The whole-body picture of a listener carries its rings; the working one has no extras.
    EXPECT_GT(coverage(flatPicture(PandaMood::hello, 5, PandaTalk::listening)),
              coverage(flatPicture(PandaMood::hello, 5)));
    EXPECT_EQ(flatPicture(PandaMood::working, 1.0, PandaTalk::listening), flatPicture(PandaMood::working, 1.0));
    // The laptop's screen glows in the tint.
    const QRgb screen = flatPicture(PandaMood::working, 1.0, {}, QColor::fromRgbF(0, 1, 0)).pixel(50, 80);
    EXPECT_GT(qGreen(screen), 150);
    EXPECT_LT(qRed(screen), 60);
    // Outside sRGB: the default tint.
    EXPECT_EQ(flatPicture(PandaMood::working, 1.0, {}, QColor::fromRgbF(2, -1, 0)),
              flatPicture(PandaMood::working, 1.0, {}, pelmora::PandaUniforms::defaultTint()));
    // Bad times are the start.
    EXPECT_EQ(flatPicture(PandaMood::hello, std::nan("")), flatPicture(PandaMood::hello, 0));
}

TEST(PandaView, ARendererThatFailedLeavesTheFlatPictures) {
    ManualRunLoop loop;
    Panda3D failed(1, [] { return false; });
    failed.prepareNow();
    for (PandaMood mood : {PandaMood::ask, PandaMood::working}) {
        PandaView view(loop, mood, {100, QColor::fromRgbF(0, 1, 0), 1.2, {}}, nullptr, &failed);
        const QImage drawn = viewPicture(view);
        EXPECT_GT(coverage(drawn), 0);
        EXPECT_EQ(drawn, flatPicture(mood, 1.2, {}, QColor::fromRgbF(0, 1, 0)));
        EXPECT_EQ(view.lastPixels(), 0); // no 3D image was asked for
    }
}

TEST(PandaView, WhilePreparingTheMascotIsAbsent) {
    ManualRunLoop loop;
    ViewGate gate;
    Panda3D renderer(1, gate.check());
    PandaView live(loop, PandaMood::hello, {40, {}, {}, {}}, nullptr, &renderer);
    EXPECT_EQ(coverage(viewPicture(live)), 0);
    EXPECT_TRUE(renderer.started()); // the view started it
    gate.release();
    renderer.settle();
    loop.runPending();
    loop.advance(1s);
    EXPECT_GT(coverage(viewPicture(live)), 0);
}

TEST(PandaView, AReadyRendererDrawsTheFrameWithTheExtrasOverIt) {
    ManualRunLoop loop;
    Panda3D renderer(2);
    PandaView still(loop, PandaMood::ask, {30, {}, 1.4, {}}, nullptr, &renderer);
    const QImage drawn = viewPicture(still, 2);
    EXPECT_EQ(renderer.state(), Panda3D::State::ready); // a still view prepares in place
    EXPECT_EQ(still.lastPixels(), 60);
    EXPECT_EQ(drawn.size(), QSize(60, 60));
    EXPECT_EQ(qAlpha(drawn.pixel(30, 30)), 255);
    EXPECT_EQ(qAlpha(drawn.pixel(0, 59)), 0);
    // The question bubble at the top right, over an otherwise clear corner of the frame.
    const QImage bare = renderer.frame(PandaMood::ask, 1.4, 60);
    EXPECT_EQ(qAlpha(bare.pixel(52, 8)), 0);
    EXPECT_GT(qAlpha(drawn.pixel(52, 8)), 200);
    // Drawn again: the same picture.
    EXPECT_EQ(viewPicture(still, 2), drawn);
}

TEST(PandaView, AsksForSizeTimesScaleRoundedUp) {
    EXPECT_EQ(PandaView::pixelsFor(52, 2), 104);
    EXPECT_EQ(PandaView::pixelsFor(44, 1.25), 55);
    EXPECT_EQ(PandaView::pixelsFor(22.3, 2), 45);
    EXPECT_EQ(PandaView::pixelsFor(30, 1.5), 45);
    EXPECT_EQ(PandaView::pixelsFor(0, 2), 0);
    EXPECT_EQ(PandaView::pixelsFor(-4, 2), 0);
    EXPECT_EQ(PandaView::pixelsFor(std::nan(""), 1), 0);
    EXPECT_EQ(PandaView::pixelsFor(1e300, 2), Panda3D::kMaxPixels * 4);
    ManualRunLoop loop;
    Panda3D renderer(1);
    PandaView view(loop, PandaMood::hello, {22.3, {}, 2.0, {}}, nullptr, &renderer);
    viewPicture(view, 2);
    EXPECT_EQ(view.lastPixels(), 45);
    // A view too large for the renderer shows nothing rather than stalling.
    PandaView huge(loop, PandaMood::hello, {5000, {}, 2.0, {}}, nullptr, &renderer);
    QImage image = blank(8);
    QPainter painter(&image);
    huge.draw(painter, 1);
    EXPECT_EQ(coverage(image), 0);
}

TEST(PandaView, ALiveViewPausesAndResumesOnTheWallClock) {
    ManualRunLoop loop;
    Panda3D renderer(1, [] { return false; }); // flat pictures keep this test quick
    QWidget container;
    container.resize(100, 100);
    auto* view = new PandaView(loop, PandaMood::hello, {44, {}, {}, {}}, &container, &renderer);
    container.show();
    EXPECT_TRUE(view->isTicking());
    EXPECT_DOUBLE_EQ(view->time(), 0);
    loop.advance(1s);
    EXPECT_NEAR(view->time(), 1, 1e-9);

    Environment::setMotionPaused(&container, true);
    EXPECT_FALSE(view->isTicking());
    loop.advance(2s);
    Environment::setMotionPaused(&container, false);
    EXPECT_TRUE(view->isTicking());
    EXPECT_NEAR(view->time(), 3, 1e-9); // the wall clock, not a replayed entry

    // Shown again: the entry plays again.
    container.hide();
    EXPECT_FALSE(view->isTicking());
    loop.advance(5s);
    container.show();
    EXPECT_NEAR(view->time(), 0, 1e-9);

    // A view that goes away leaves no timer behind.
    const auto timers = loop.timerCount();
    delete view;
    EXPECT_EQ(loop.timerCount(), timers - 1);
    loop.advance(1s);
}

TEST(PandaView, StillViewsNeverTick) {
    ManualRunLoop loop;
    Panda3D renderer(1, [] { return false; });
    PandaView still(loop, PandaMood::dance, {44, {}, 2.0, {}}, nullptr, &renderer);
    still.show();
    EXPECT_FALSE(still.isTicking());
    loop.advance(3s);
    EXPECT_DOUBLE_EQ(still.time(), 2.0);
}

TEST(PandaView, VoiceLevels) {
    ManualRunLoop loop;
    Panda3D renderer(1, [] { return false; });
    PandaView::setVoiceLevels([](PandaTalk talk) { return talk == PandaTalk::listening ? 0.3 : 0.8; });
    PandaView listening(loop, PandaMood::hello, {44, {}, {}, PandaTalk::listening}, nullptr, &renderer);
    PandaView speaking(loop, PandaMood::hello, {44, {}, {}, PandaTalk::speaking}, nullptr, &renderer);
    PandaView frozen(loop, PandaMood::hello, {44, {}, 1.0, PandaTalk::speaking}, nullptr, &renderer);
    PandaView quiet(loop, PandaMood::hello, {44, {}, {}, {}}, nullptr, &renderer);
    EXPECT_DOUBLE_EQ(listening.level(), 0.3);
    EXPECT_DOUBLE_EQ(speaking.level(), 0.8);
    EXPECT_DOUBLE_EQ(frozen.level(), 0.6);
    EXPECT_DOUBLE_EQ(quiet.level(), 0);
    PandaView::setVoiceLevels([](PandaTalk) { return std::nan(""); });
    EXPECT_DOUBLE_EQ(listening.level(), 0);
    PandaView::setVoiceLevels(nullptr);
    EXPECT_DOUBLE_EQ(speaking.level(), 0);
}

TEST(PandaView, StillPicturesForThePanels) {
    ManualRunLoop loop;
    Panda3D renderer(2);
    const QImage picture = PandaView::picture(loop, PandaMood::done, {26, {}, 3.0, {}}, 2, &renderer);
    EXPECT_EQ(picture.size(), QSize(52, 52));
    EXPECT_EQ(qAlpha(picture.pixel(26, 26)), 255);
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
}

} // namespace

TEST(PandaView, ALiveViewRendersAgainOnlyWhenTheFigureMovesVisibly) {
    using pelmora::PandaUniforms;
    const auto pose = [](PandaMood mood, double t) { return PandaUniforms::make(mood, t, 88, PandaUniforms::defaultTint(), {}, 0); };
    // Sleepy breathing and ear wiggle move the figure by a fraction of a pixel in one frame, but
    // within a second by more; typing paws and a blink move it at once.
    EXPECT_FALSE(PandaView::movedVisibly(pose(PandaMood::sleepy, 10.0), pose(PandaMood::sleepy, 10.0 + 1.0 / 30), 88));
    EXPECT_TRUE(PandaView::movedVisibly(pose(PandaMood::sleepy, 10.0), pose(PandaMood::sleepy, 11.0), 88));
    EXPECT_TRUE(PandaView::movedVisibly(pose(PandaMood::working, 10.0), pose(PandaMood::working, 10.0 + 1.0 / 30), 88));
    EXPECT_TRUE(PandaView::movedVisibly(pose(PandaMood::hello, 3.40), pose(PandaMood::hello, 3.50), 88)) << "a blink";
    EXPECT_TRUE(PandaView::movedVisibly(pose(PandaMood::sleepy, 10.0), pose(PandaMood::dance, 10.0), 88));

    // A live view keeps its frame while the figure stands nearly still, and a new one once it moved.
    ManualRunLoop loop;
    Panda3D renderer(1);
    renderer.prepareNow();
    PandaView view(loop, PandaMood::hello, {44, {}, {}, {}}, nullptr, &renderer);
    loop.advance(10s);
    const QImage first = viewPicture(view, 2);
    loop.advance(33ms);
    EXPECT_EQ(viewPicture(view, 2), first);
    loop.advance(4267ms); // 14.3 s: a blink
    EXPECT_NE(viewPicture(view, 2), first);
}

// A loop on virtual time that counts the timers' callbacks: the program's wake-ups.
class WakeCounting final : public pelmora::RunLoop {
public:
    ManualRunLoop manual;
    int wakes = 0;
    void post(Callback work) override { manual.post(std::move(work)); }
    TimerId after(pelmora::Duration delay, Callback work) override { return manual.after(delay, counted(std::move(work))); }
    TimerId every(pelmora::Duration interval, Callback work) override {
        return manual.every(interval, counted(std::move(work)));
    }
    void cancel(TimerId id) override { manual.cancel(id); }
    base::WallTime now() const override { return manual.now(); }

private:
    Callback counted(Callback work) {
        return [this, work = std::move(work)] {
            ++wakes;
            work();
        };
    }
};

// The view's paints, and the moment of its timeline each showed.
class ViewPaints : public QObject {
public:
    explicit ViewPaints(PandaView& view) : m_view(view) { view.installEventFilter(this); }
    std::vector<double> at;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            at.push_back(m_view.time());
        return false;
    }

private:
    PandaView& m_view;
};

// A live view whose figure stands nearly still sleeps until the frame that moves it visibly rather
// than waking for every frame, and still draws each move within a frame; one with an extra that
// moves over it, or a figure that follows a voice, wakes every frame.
TEST(PandaView, ALiveViewSleepsUntilTheFrameThatMovesTheFigure) {
    using pelmora::PandaUniforms;
    struct Case {
        PandaMood mood;
        std::optional<PandaTalk> talk;
        bool everyFrame;
        int paints; // at least, in the 300 frames
    };
    const Case cases[] = {{PandaMood::hello, {}, false, 5},      // breathing and blinks
                          {PandaMood::sleepy, {}, true, 299},    // the rising z's
                          {PandaMood::hello, PandaTalk::speaking, true, 5}};
    Panda3D renderer(1);
    renderer.prepareNow();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mood));
        WakeCounting loop;
        PandaView view(loop, c.mood, {30, {}, {}, c.talk}, nullptr, &renderer);
        const auto pose = [&](double t) { return PandaUniforms::make(c.mood, t, 30, view.options().tint, c.talk, view.level()); };
        // A paint of a slow frame holds the next one back by as long as it took, on the real clock.
        const auto settle = [] {
            const auto began = std::chrono::steady_clock::now();
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::steady_clock::now() - began);
        };
        ViewPaints paints(view);
        view.show();
        settle();
        loop.manual.advance(3s); // past the entry
        settle();
        ASSERT_FALSE(paints.at.empty());
        PandaUniforms::Values drawn = pose(paints.at.back());
        const std::size_t paintsBefore = paints.at.size();
        loop.wakes = 0;
        constexpr int kSteps = 300; // 10 s
        int late = 0;
        std::optional<int> movedAt;
        for (int step = 0; step < kSteps; ++step) {
            const std::size_t before = paints.at.size();
            loop.manual.advance(PandaView::kFrameInterval);
            settle();
            for (std::size_t i = before; i < paints.at.size(); ++i)
                if (PandaView::movedVisibly(drawn, pose(paints.at[i]), 30))
                    drawn = pose(paints.at[i]);
            const bool undrawn = PandaView::movedVisibly(drawn, pose(view.time()), 30);
            if (!undrawn)
                movedAt.reset();
            else if (!movedAt)
                movedAt = step;
            else if (step - *movedAt > 1)
                ++late;
        }
        const int painted = int(paints.at.size() - paintsBefore);
        EXPECT_EQ(late, 0) << "frames where a visible move waited more than a frame";
        EXPECT_GE(painted, c.paints);
        if (c.everyFrame)
            EXPECT_GE(loop.wakes, kSteps - 1);
        else
            EXPECT_LE(loop.wakes, 2 * painted + kSteps / PandaView::kLookAhead + 1);
    }
}
