// SPDX-License-Identifier: MIT
#include "HubFixture.h"
#include "IslandDoubles.h"
#include "HomeDoubles.h"

#include "island/AgentGlyph.h"
#include "island/Artwork.h"
#include "island/CallBadge.h"
#include "island/ExpandedIsland.h"
#include "island/IslandHome.h"
#include "island/MediaCard.h"
#include "island/EqualizerBars.h"
#include "island/DownloadRing.h"
#include "island/IslandMascotSlot.h"
#include "island/Panda3D.h"
#include "island/PandaView.h"

#include "island/IslandRoot.h"
#include "island/WingsRow.h"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QWindow>

#include <map>
#include <thread>

using namespace std::chrono_literals;
using pelmora::IslandActivity;
using pelmora::IslandModel;
using pelmora::IslandRoot;
using pelmora::IslandTab;
using pelmora::WingsRow;
using Kind = IslandActivity::Kind;

namespace {

class Wings : public pelmora::test::HubFixture {
protected:
    Wings() { makeModel(); }
    ~Wings() override { hub().setDownloads(nullptr); }
    pelmora::Suite& hub() { return model->hub(); }
    // The island of a screen without a notch, told of a song that plays.
    IslandModel& islandWithSong(pelmora::test::FakeNowPlaying& playing) {
        IslandModel& island = hub().island();
        island.setNotch({190, 24});
        island.setHasNotch(false);
        playing.current = pelmora::NowPlayingItem{"Song", "Ada", "", 200, 0, 1, loop.now(), true, 42};
        hub().setNowPlaying(&playing);
        return island;
    }

    pelmora::AgentStatus agent(pelmora::AgentKind kind, bool waiting, std::optional<std::chrono::seconds> ago,
                               int chats = 0) {
        pelmora::AgentStatus s(kind);
        s.installed = true;
        s.working = true;
        s.waiting = waiting;
        if (ago)
            s.since = pelmora::agentDate(loop.now() - *ago);
        for (int i = 0; i < chats; ++i) {
            pelmora::AgentChat chat("chat-" + std::to_string(i));
            chat.working = true;
            s.chats.push_back(chat);
        }
        return s;
    }
    pelmora::test::MemoryDownloads downloads;
};

// Puts a maker in the mascot slot for one test and takes the old one back after.
struct SlotSwap {
    explicit SlotSwap(pelmora::IslandMascotSlot::Maker maker) : old(pelmora::IslandMascotSlot::maker()) {
        pelmora::IslandMascotSlot::maker() = std::move(maker);
    }
    ~SlotSwap() { pelmora::IslandMascotSlot::maker() = old; }
    pelmora::IslandMascotSlot::Maker old;
};

TEST_F(Wings, CountdownText) {
    WingsRow row(hub());
    row.resize(298, 32);
    const QUuid running = hub().timers().add(1);
    row.setActivity(IslandActivity::with(Kind::timer, running), {190, 32});
    EXPECT_EQ(row.valueText(), "1:00");
    loop.advance(800ms); // 59.2 s left
    EXPECT_EQ(row.valueText(), "1:00") << "rounded up";
    loop.advance(std::chrono::milliseconds(58800)); // 0.4 s left
    EXPECT_EQ(row.valueText(), "0:01");

    const QUuid paused = hub().timers().add(5);
    hub().timers().pause(paused);
    row.setActivity(IslandActivity::with(Kind::timer, paused), {190, 32});
    EXPECT_EQ(row.valueText(), "5:00");

    row.setActivity(IslandActivity::with(Kind::timer, QUuid::createUuid()), {190, 32});
    EXPECT_EQ(row.valueText(), "") << "no timer has the id: the right side is empty";
    row.setActivity(IslandActivity::of(Kind::micMuted), {190, 32});
    EXPECT_EQ(row.valueText(), "");
}

TEST_F(Wings, RingingShowsZeroInTheDangerColour) {
    const QUuid id = hub().timers().add(1);
    hub().timers().tick(loop.now() + 61s, false);
    WingsRow row(hub());
    row.resize(298, 32);
    row.setActivity(IslandActivity::with(Kind::ringing, id), {190, 32});
    EXPECT_EQ(row.valueText(), "0:00");
    QImage image(row.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    row.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    bool reddish = false;
    for (int x = int(row.rightCell().left()); x < int(row.rightCell().right()); ++x)
        for (int y = 8; y < 24; ++y) {
            const QColor c = image.pixelColor(x, y);
            reddish = reddish || (c.red() > 150 && c.red() > c.green() + 60);
        }
    EXPECT_TRUE(reddish);
    EXPECT_EQ(row.leftCell(), QRectF(2, 0, 46, 32));
    EXPECT_EQ(row.rightCell(), QRectF(250, 0, 46, 32));
}

TEST_F(Wings, RootShowsTheWingsBesideTheNotch) {
    IslandModel& island = hub().island();
    island.setNotch({190, 24});
    island.setHasNotch(false);
    IslandRoot root(hub(), island);
    root.resize(720, 300);
    root.settle();
    EXPECT_FALSE(root.wings()->isVisibleTo(&root)) << "nothing to show";
    hub().timers().add(5);
    root.settle();
    ASSERT_TRUE(root.wings()->isVisibleTo(&root));
    EXPECT_EQ(root.wings()->activity().kind, Kind::timer);
    // 294 wide from x 213, ear 6: the row spans 213 + 6 - 2 ... 507 - 6 + 2.
    EXPECT_EQ(root.wings()->geometry(), QRect(217, 0, 286, 24));
}

TEST_F(Wings, WorkingAgentShowsItsGlyphAndTheTimeSinceItBegan) {
    hub().settings.islandPanda = false;
    hub().agents().preview({agent(pelmora::AgentKind::codex, false, 65s)});
    WingsRow row(hub());
    row.resize(298, 32);
    row.setActivity(IslandActivity::working(pelmora::AgentKind::codex), {190, 32});
    auto* glyph = dynamic_cast<pelmora::AgentGlyph*>(row.leftView());
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->kind(), pelmora::AgentKind::codex);
    EXPECT_TRUE(glyph->working());
    EXPECT_EQ(glyph->size(), QSize(20, 20));
    EXPECT_EQ(row.valueText(), "1:05");
    EXPECT_EQ(row.rightSymbol(), "");
    EXPECT_EQ(row.busyBadge(), std::nullopt) << "one agent, no chats";
    loop.advance(2s);
    EXPECT_EQ(row.valueText(), "1:07");

    hub().agents().preview({agent(pelmora::AgentKind::codex, false, std::nullopt)});
    row.setActivity(IslandActivity::working(pelmora::AgentKind::codex), {190, 32});
    EXPECT_EQ(row.valueText(), "0:00") << "no start reads zero";
}

TEST_F(Wings, WaitingAgentRaisesItsHandAndTheMascotAsks) {
    std::vector<pelmora::PandaMood> moods;
    SlotSwap slot([&moods](pelmora::PandaMood mood, double size, const QColor&, QWidget* parent) -> QWidget* {
        moods.push_back(mood);
        auto* w = new QWidget(parent);
        w->resize(int(size), int(size));
        return w;
    });
    hub().settings.islandPanda = true;
    hub().agents().preview({agent(pelmora::AgentKind::claude, false, 10s, 2), agent(pelmora::AgentKind::codex, false, 5s, 1)});
    WingsRow row(hub());
    row.resize(298, 32);
    row.setActivity(IslandActivity::working(pelmora::AgentKind::claude), {190, 32});
    ASSERT_EQ(moods, std::vector{pelmora::PandaMood::working});
    EXPECT_EQ(row.leftView()->size(), QSize(26, 26));
    EXPECT_EQ(row.busyBadge(), 3) << "three chats busy in all";

    hub().agents().preview({agent(pelmora::AgentKind::claude, true, 10s, 1)});
    row.setActivity(IslandActivity::working(pelmora::AgentKind::claude), {190, 32});
    EXPECT_EQ(moods.back(), pelmora::PandaMood::ask) << "the same activity, now waiting: the mascot asks";
    EXPECT_EQ(row.rightSymbol(), "hand.raised.fill");
    EXPECT_EQ(row.valueText(), "");
    EXPECT_EQ(row.busyBadge(), std::nullopt) << "one chat: no badge";
}

TEST_F(Wings, DownloadShowsItsRingAndPercentOrAPulsingArrow) {
    hub().setDownloads(&downloads);
    downloads.set({pelmora::test::MemoryDownloads::running("a.iso", 430, 1000)}, {});
    WingsRow row(hub());
    row.resize(298, 32);
    row.setActivity(IslandActivity::of(Kind::download), {190, 32});
    auto* ring = dynamic_cast<pelmora::DownloadRing*>(row.leftView());
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->progress(), 0.43);
    EXPECT_EQ(row.valueText(), "43%");
    EXPECT_EQ(row.rightSymbol(), "");

    downloads.set({pelmora::test::MemoryDownloads::running("b.bin", 430, std::nullopt)}, {});
    row.setActivity(IslandActivity::of(Kind::download), {190, 32});
    EXPECT_EQ(row.leftView(), ring) << "the same activity keeps its ring";
    EXPECT_EQ(ring->progress(), std::nullopt);
    EXPECT_EQ(row.valueText(), "");
    EXPECT_EQ(row.rightSymbol(), "arrow.down");

    downloads.set({}, {});
    row.setActivity(IslandActivity::of(Kind::download), {190, 32});
    EXPECT_EQ(ring->progress(), std::nullopt) << "a list emptied between reads";
    EXPECT_EQ(row.rightSymbol(), "arrow.down");
}

TEST_F(Wings, MusicShowsItsCoverAndTheEqualizer) {
    pelmora::test::FakeNowPlaying playing(loop);
    hub().setNowPlaying(&playing);
    playing.current = pelmora::NowPlayingItem{"Song", "Ada", "", 200, 0, 1, loop.now(), true, 42};
    playing.cover = QImage(30, 30, QImage::Format_ARGB32);
    playing.cover.fill(Qt::red);
    {
        WingsRow row(hub());
        row.resize(298, 32);
        row.setActivity(IslandActivity::of(Kind::media), {190, 32});
        auto* cover = dynamic_cast<pelmora::Artwork*>(row.leftView());
        ASSERT_NE(cover, nullptr);
        EXPECT_EQ(cover->width(), 22);
        ASSERT_NE(row.rightView(), nullptr);
        EXPECT_TRUE(row.rightView()->playing());
        EXPECT_TRUE(row.rightCell().contains(row.rightView()->geometry().center()));
        EXPECT_EQ(row.valueText(), "");

        // Paused, the bars rest; a new cover of the same activity is drawn anew.
        playing.current->playing = false;
        row.setActivity(IslandActivity::of(Kind::media), {190, 32});
        EXPECT_EQ(row.leftView(), cover);
        EXPECT_FALSE(row.rightView()->playing());
        playing.cover = QImage(30, 30, QImage::Format_ARGB32);
        playing.cover.fill(Qt::blue);
        row.setActivity(IslandActivity::of(Kind::media), {190, 32});
        ASSERT_NE(row.leftView(), nullptr);
        EXPECT_EQ(row.leftView()->property("cover").toLongLong(), playing.cover.cacheKey());

        row.setActivity(IslandActivity{}, {190, 32});
        EXPECT_EQ(row.rightView(), nullptr);
    }
    hub().setNowPlaying(nullptr);
}

TEST_F(Wings, MusicThatComesAfterTheIslandShowsInTheWings) {
    IslandModel& island = hub().island();
    island.setNotch({190, 24});
    island.setHasNotch(false);
    IslandRoot root(hub(), island);
    root.resize(720, 300);
    root.settle();
    ASSERT_FALSE(root.wings()->isVisibleTo(&root));
    // The source comes into its slot after the island was made, already playing.
    pelmora::test::FakeNowPlaying playing(loop);
    playing.current = pelmora::NowPlayingItem{"Song", "Ada", "", 200, 0, 1, loop.now(), true, 42};
    hub().setNowPlaying(&playing);
    root.settle();
    ASSERT_TRUE(root.wings()->isVisibleTo(&root));
    EXPECT_EQ(root.wings()->activity().kind, Kind::media);
    // Paused and playing again, told by the source the island follows now.
    playing.current->playing = false;
    playing.current->rate = 0;
    playing.notify();
    root.settle();
    EXPECT_FALSE(root.wings()->isVisibleTo(&root));
    playing.current->playing = true;
    playing.current->rate = 1;
    playing.notify();
    root.settle();
    EXPECT_TRUE(root.wings()->isVisibleTo(&root));
    hub().setNowPlaying(nullptr);
    root.settle();
    EXPECT_FALSE(root.wings()->isVisibleTo(&root));
}

pelmora::CallMonitor::Call wingsCall(base::WallTime since, std::string app) {
    pelmora::CallMonitor::Call call;
    call.bundle = "org.example." + app;
    call.name = app;
    call.pid = 4242;
    call.since = since;
    return call;
}

// During a call the collapsed island is no empty bar: the badge on the left, and the call's
// running time in green on the right, or the crossed microphone while the microphone is off.
TEST_F(Wings, ACallShowsItsBadgeAndHowLongItLastsOrTheCrossedMicrophone) {
    pelmora::test::FakeCalls calls;
    hub().setCalls(&calls);
    IslandModel& island = hub().island();
    island.setNotch({190, 32});
    island.setHasNotch(false);
    IslandRoot root(hub(), island);
    root.resize(720, 300);
    // A call without a title, begun 65 s ago.
    auto call = wingsCall(loop.now() - 65s, "");
    calls.set(call);
    root.settle();
    WingsRow* row = root.wings();
    ASSERT_TRUE(row->isVisibleTo(&root));
    ASSERT_EQ(row->activity().kind, Kind::call);
    auto* badge = dynamic_cast<pelmora::CallBadge*>(row->leftView());
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->size(), QSize(20, 20));
    EXPECT_FALSE(badge->showsAppIcon()) << "no icon path: the phone";
    EXPECT_EQ(row->valueText(), "1:05");
    EXPECT_EQ(row->rightSymbol(), "");
    loop.advance(2s);
    EXPECT_EQ(row->valueText(), "1:07");

    // The sides are drawn: green on both, on the black island.
    root.settle();
    QImage image(root.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    root.render(&image);
    const auto greenIn = [&](const QRectF& cell) {
        const QRect at = cell.translated(row->pos()).toRect();
        int green = 0;
        for (int y = at.top(); y <= at.bottom(); ++y)
            for (int x = at.left(); x <= at.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                green += c.green() > 120 && c.green() > c.red() + 50 && c.green() > c.blue() + 30;
            }
        return green;
    };
    EXPECT_GT(greenIn(row->leftCell()), 10) << "the badge";
    EXPECT_GT(greenIn(row->rightCell()), 10) << "the time";

    // The call's own microphone off: the crossed microphone instead of the time.
    call.micMuted = true;
    calls.set(call);
    root.settle();
    EXPECT_EQ(row->valueText(), "");
    EXPECT_EQ(row->rightSymbol(), "mic.slash.fill");
    call.micMuted = false;
    calls.set(call);
    hub().setMicMuted(true);
    root.settle();
    EXPECT_EQ(row->rightSymbol(), "mic.slash.fill") << "every microphone muted by the suite";
    hub().setMicMuted(false);
    root.settle();
    EXPECT_EQ(row->valueText(), "1:07");

    // Another call that follows at once gets its own badge and its own time.
    // (The first badge is watched rather than its address compared: a new one may be made where
    // the old one was freed.)
    const QPointer<QWidget> first(badge);
    calls.set(wingsCall(loop.now() - 3s, "Other"));
    root.settle();
    EXPECT_NE(row->leftView(), nullptr);
    EXPECT_TRUE(first.isNull()) << "the first call's badge is gone";
    EXPECT_NE(row->leftView(), first.data());
    EXPECT_EQ(row->valueText(), "0:03");

    // Over: the wings go.
    calls.set(std::nullopt);
    root.settle();
    EXPECT_FALSE(root.wings()->isVisibleTo(&root));
    hub().setCalls(nullptr);
}

// The call tab opened when no call is in progress shows the home content at the home tab's
// height, its media row whole; a call gives the tab its own height back.
TEST_F(Wings, TheCallTabWithNoCallHasTheHomeTabsRoom) {
    pelmora::test::FakeCalls calls;
    hub().setCalls(&calls);
    pelmora::test::FakeNowPlaying playing(loop);
    hub().setNowPlaying(&playing);
    IslandModel& island = hub().island();
    island.setNotch({190, 32});
    island.setHasNotch(false);
    IslandRoot root(hub(), island);
    root.resize(720, 300);
    island.expand(IslandTab::home);
    root.settle();
    const int home = root.expanded()->height();
    EXPECT_EQ(home, 32 + 186);
    island.setTab(IslandTab::call);
    root.settle();
    EXPECT_EQ(root.expanded()->height(), home) << "no call: the home content, at its own height";
    auto* content = dynamic_cast<pelmora::IslandHome*>(root.expanded()->content());
    ASSERT_NE(content, nullptr);
    ASSERT_NE(content->mediaCard(), nullptr);
    EXPECT_LE(content->mediaCard()->geometry().bottom(), content->height() - 1) << "the media row is cut";

    calls.set(wingsCall(loop.now(), "Talk"));
    root.settle();
    EXPECT_EQ(root.expanded()->height(), 32 + 150);
    calls.set(std::nullopt);
    root.settle();
    EXPECT_EQ(root.expanded()->height(), home) << "the call over, the room comes back";
    hub().setCalls(nullptr);
    hub().setNowPlaying(nullptr);
}

TEST_F(Wings, ANewActivityOrPayloadReplacesTheSides) {
    QWidget frame;
    frame.setAttribute(Qt::WA_DontShowOnScreen);
    frame.resize(298, 32);
    auto* row = new WingsRow(hub(), &frame);
    row->resize(298, 32);
    const QUuid a = hub().timers().add(5), b = hub().timers().add(7);
    row->setActivity(IslandActivity::with(Kind::timer, a), {190, 32});
    EXPECT_FALSE(row->swapping()) << "not on screen: nothing to give way";
    frame.show();
    row->setActivity(IslandActivity::with(Kind::timer, a), {190, 32});
    EXPECT_FALSE(row->swapping()) << "the same activity";
    row->setActivity(IslandActivity::with(Kind::timer, b), {190, 32});
    EXPECT_TRUE(row->swapping()) << "another timer counts as another activity";
    row->setActivity(IslandActivity::of(Kind::micMuted), {190, 32});
    EXPECT_TRUE(row->swapping());
    EXPECT_EQ(row->leftSymbol(), "mic.slash.fill");
    frame.hide();
    EXPECT_FALSE(row->swapping());
}

TEST_F(Wings, TheOldSidesGiveWayOnNothingNotOnTheWindowsGround) {
    QWidget frame;
    frame.setAttribute(Qt::WA_DontShowOnScreen);
    frame.resize(298, 32);
    auto* row = new WingsRow(hub(), &frame);
    row->resize(298, 32);
    frame.show();
    row->setActivity(IslandActivity::with(Kind::timer, hub().timers().add(5)), {190, 32});
    row->setActivity(IslandActivity::of(Kind::micMuted), {190, 32});
    ASSERT_TRUE(row->swapping());
    QImage image(row->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    row->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRgb ground = frame.palette().window().color().rgb();
    int grounded = 0;
    for (const QRectF& cell : {row->leftCell(), row->rightCell()})
        for (int y = int(cell.top() * 2); y < int(cell.bottom() * 2); ++y)
            for (int x = int(cell.left() * 2); x < int(cell.right() * 2); ++x)
                grounded += qAlpha(image.pixel(x, y)) > 200 && (image.pixel(x, y) & 0xFFFFFF) == (ground & 0xFFFFFF);
    EXPECT_EQ(grounded, 0) << "the outgoing sides were laid on the window's light ground";
    // Pictures take the new sides alone.
    row->settle();
    EXPECT_FALSE(row->swapping());
}

// Paints of a view and everything inside it, as the window system would be told of them.
class Paints : public QObject {
public:
    explicit Paints(QWidget& view) : m_view(view) { QApplication::instance()->installEventFilter(this); }
    ~Paints() override { QApplication::instance()->removeEventFilter(this); }
    int count = 0;
    std::map<const QWidget*, int> of; // by the view painted

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = event->type() == QEvent::Paint ? qobject_cast<QWidget*>(watched) : nullptr;
        if (widget && (widget == &m_view || m_view.isAncestorOf(widget))) {
            ++count;
            ++of[widget];
        }
        return false;
    }

private:
    QWidget& m_view;
};

// The island at its window's size, shown and exposed, so that its views are painted.
void showExposed(IslandRoot& root) {
    root.resize(720, 300);
    root.show();
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!(root.windowHandle() && root.windowHandle()->isExposed()) && std::chrono::steady_clock::now() < until)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Virtual time in steps of the bars' frames, the paints of each delivered.
void barFrames(pelmora::ManualRunLoop& loop, int steps) {
    for (int step = 0; step < steps; ++step) {
        loop.advance(33ms);
        QApplication::processEvents();
    }
}

TEST_F(Wings, TheCollapsedIslandWithMusicAndAQuietTapRepaintsOnlyWhenABarMoves) {
    pelmora::test::FakeNowPlaying playing(loop);
    IslandModel& island = islandWithSong(playing);
    IslandRoot root(hub(), island);
    showExposed(root);
    root.settle();
    ASSERT_TRUE(root.wings()->isVisible());
    ASSERT_NE(root.wings()->rightView(), nullptr);
    // Virtual time in steps of a tap's meter (30 a second), the spectrum told at each and the
    // paints delivered after it; the frames (steps that painted anything) counted.
    Paints paints(root);
    const auto run = [&](std::chrono::milliseconds span, const std::function<std::vector<float>(int)>& levels) {
        int step = 0, frames = 0;
        for (auto at = 0ms; at < span; at += 33ms, ++step) {
            const int before = paints.count;
            hub().setSpectrumLevels(levels(step));
            if (step % 30 == 0)
                playing.notify(); // the player's word on its position, the same track
            loop.advance(33ms);
            QApplication::processEvents();
            frames += paints.count > before ? 1 : 0;
        }
        return frames;
    };
    // A tap on a quiet or silent app: levels that differ each time, all under the bars' floor.
    const auto quiet = [](int step) {
        const float hum = 0.001f * float(step % 7);
        return std::vector<float>{0.01f + hum, 0.02f + hum, 0.03f, hum};
    };
    run(1s, [](int) { return std::vector<float>{0.5f, 0.6f, 0.7f, 0.8f}; });
    EXPECT_EQ(run(100ms, quiet), 1) << "the bars fall to their floor";
    EXPECT_EQ(run(3s, quiet), 0) << "nothing moved";
    // A spectrum that moves the bars repaints them, once a meter step.
    const int moving = run(1s, [](int step) { return std::vector<float>{0.3f + 0.02f * float(step % 20), 0.5f, 0.6f, 0.7f}; });
    EXPECT_GE(moving, 28);
    EXPECT_LE(moving, 31);
    // With no spectrum the bars move on their own, each frame.
    EXPECT_GE(run(1s, [](int) { return std::vector<float>{}; }), 28);
    root.hide();
    hub().setNowPlaying(nullptr);
}

// The bars' own motion, with no spectrum, draws a frame each step; the bars lay the island's black
// themselves, so the frames paint the bars alone and no view beneath (or the empty front above)
// them, and the island looks as it did when they were drawn over it.
TEST_F(Wings, TheBarsOwnFramesPaintTheBarsAloneAndTheIslandLooksTheSame) {
    pelmora::test::FakeNowPlaying playing(loop);
    IslandModel& island = islandWithSong(playing);
    IslandRoot root(hub(), island);
    showExposed(root);
    root.settle();
    QApplication::processEvents();
    pelmora::EqualizerBars* bars = root.wings()->rightView();
    ASSERT_NE(bars, nullptr);
    ASSERT_TRUE(bars->ticking());
    EXPECT_EQ(bars->ground(), QColor(Qt::black)) << "the bars lie inside the island's outline";

    Paints paints(root);
    barFrames(loop, 30);
    EXPECT_GE(paints.of[bars], 28) << "a frame each step";
    EXPECT_EQ(paints.count, paints.of[bars]) << "the island or its wings painted at the bars' frames";

    // A picture of the island with the bars laid on its black, and with them drawn over it.
    const auto picture = [&] {
        QImage image(root.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        root.render(&image);
        return image;
    };
    const QImage laid = picture();
    bars->setGround(std::nullopt);
    EXPECT_EQ(picture(), laid);
    root.hide();
    hub().setNowPlaying(nullptr);
}

// While no one can see the screen the bars' frames stop, timer and all, and they dance again
// within a second of its being seen.
TEST_F(Wings, TheBarsStopWhileNoOneCanSeeTheScreenAndGoOnAfter) {
    pelmora::test::FakeNowPlaying playing(loop);
    IslandModel& island = islandWithSong(playing);
    IslandRoot root(hub(), island);
    showExposed(root);
    root.settle();
    QApplication::processEvents();
    pelmora::EqualizerBars* bars = root.wings()->rightView();
    ASSERT_NE(bars, nullptr);
    ASSERT_TRUE(bars->ticking());
    const struct {
        const char* name;
        std::optional<bool> pelmora::MemorySessionPresence::*source;
    } cases[] = {
        {"the screen saver on", &pelmora::MemorySessionPresence::saverValue},
        {"the session locked", &pelmora::MemorySessionPresence::lockedValue},
        {"the display asleep", &pelmora::MemorySessionPresence::asleepValue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        system.presence.*c.source = true;
        barFrames(loop, 31);
        EXPECT_FALSE(bars->ticking());
        const std::size_t timers = loop.timerCount();
        Paints paints(root);
        barFrames(loop, 150);
        EXPECT_EQ(paints.of[bars], 0);
        EXPECT_EQ(loop.timerCount(), timers);

        system.presence.*c.source = false;
        barFrames(loop, 31);
        EXPECT_TRUE(bars->ticking());
        const int before = paints.of[bars];
        barFrames(loop, 30);
        EXPECT_GE(paints.of[bars] - before, 28) << "a frame each step again";
    }
    root.hide();
    hub().setNowPlaying(nullptr);
}

// The open island's companion, a live mascot with an extra rising over it, draws a frame each
// step; what shows of it lies inside the island's outline, so it lays the island's black itself,
// the frames paint no view beneath it (the tab's content above its foot still is, being drawn
// over it), and the island looks as it did when the companion was drawn over it.
TEST_F(Wings, TheCompanionsOwnFramesPaintNoViewBeneathItAndTheIslandLooksTheSame) {
    pelmora::Panda3D renderer(1);
    renderer.prepareNow();
    SlotSwap slot([&](pelmora::PandaMood, double size, const QColor& tint, QWidget* parent) -> QWidget* {
        // The sleepy mood's z's rise over the figure at every frame.
        return new pelmora::PandaView(loop, pelmora::PandaMood::sleepy, {size, tint, {}, {}}, parent, &renderer);
    });
    hub().settings.islandPanda = true;
    IslandModel& island = hub().island();
    island.setNotch({190, 24}); // the companion reaches above the island's top
    island.setHasNotch(false);
    island.expand(IslandTab::home);
    IslandRoot root(hub(), island);
    showExposed(root);
    root.settle();
    QApplication::processEvents();
    auto* companion = root.expanded()->findChild<pelmora::PandaView*>();
    ASSERT_NE(companion, nullptr);
    ASSERT_TRUE(companion->isTicking());
    EXPECT_EQ(companion->ground(), QColor(Qt::black)) << "the companion lies inside the island's outline";

    Paints paints(root);
    for (int step = 0; step < 30; ++step) {
        loop.advance(pelmora::PandaView::kFrameInterval);
        // A paint holds the mascot's next frame back by as long as it took, on the real clock.
        const auto began = std::chrono::steady_clock::now();
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::steady_clock::now() - began);
    }
    EXPECT_GE(paints.of[companion], 28) << "a frame each step";
    EXPECT_EQ(paints.of[&root], 0) << "the island painted at the companion's frames";
    EXPECT_EQ(paints.of[root.expanded()], 0) << "the expanded view painted at the companion's frames";

    // A pen along the outline while something is dragged over the island reaches under it.
    island.setDropTargeted(true);
    root.settle();
    EXPECT_EQ(companion->ground(), std::nullopt);
    island.setDropTargeted(false);
    root.settle();
    EXPECT_EQ(companion->ground(), QColor(Qt::black));

    const auto picture = [&] {
        QImage image(root.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        root.render(&image);
        return image;
    };
    const QImage laid = picture();
    companion->setGround(std::nullopt);
    EXPECT_EQ(picture(), laid);
    root.hide();
}

// Each new track (another title, another cover) rebuilds the music's sides; the old ones leave
// nothing behind: after forty tracks the loop holds the timers it held after one, and a frame of
// the bars still paints the bars once.
TEST_F(Wings, ManyTracksLeaveTheWorkOfOne) {
    IslandModel& island = hub().island();
    island.setNotch({190, 24});
    island.setHasNotch(false);
    pelmora::test::FakeNowPlaying playing(loop);
    hub().setNowPlaying(&playing);
    IslandRoot root(hub(), island);
    showExposed(root);
    const auto track = [&](int i) {
        playing.current = pelmora::NowPlayingItem{"Song " + std::to_string(i), "Ada", "", 200, 0, 1, loop.now(), true, 42};
        playing.cover = QImage(40, 40, QImage::Format_RGB32);
        playing.cover.fill(QColor::fromHsv(i * 9 % 360, 200, 200));
        playing.notify();
        root.settle();
        QApplication::processEvents();
        loop.advance(4s); // the player's next word on its position
        playing.notify();
        QApplication::processEvents();
    };
    track(0);
    const std::size_t timers = loop.timerCount();
    for (int i = 1; i < 40; ++i)
        track(i);
    EXPECT_EQ(loop.timerCount(), timers);
    pelmora::EqualizerBars* bars = root.wings()->rightView();
    ASSERT_NE(bars, nullptr);
    Paints paints(root);
    barFrames(loop, 30);
    EXPECT_GE(paints.of[bars], 28);
    EXPECT_LE(paints.count, 31) << "more than the one bars' frames";
    root.hide();
    hub().setNowPlaying(nullptr);
}

} // namespace
