// SPDX-License-Identifier: MIT
#include "HomeDoubles.h"
#include "HubFixture.h"

#include "island/Artwork.h"
#include "island/CalendarBlock.h"
#include "island/CallBlock.h"
#include "island/DownloadBlock.h"
#include "island/EqualizerBars.h"
#include "island/IdleMedia.h"
#include "island/IslandHome.h"
#include "island/MediaCard.h"
#include "island/TimerBlock.h"

#include "platform/kit/AppIconView.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"

#include "spine/Say.h"
#include "panel/Suite.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFontMetricsF>
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <thread>

#include <chrono>

namespace pelmora::test {
namespace {

using namespace std::chrono_literals;

void send(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, w.mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
}

void click(QWidget& w, std::optional<QPointF> where = std::nullopt) {
    const QPointF at = where.value_or(QRectF(w.rect()).center());
    send(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

void hover(QWidget& w) {
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(&w, &enter);
}

QImage shot(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool near(QRgb a, const QColor& b, int tolerance = 12) {
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

void show(QWidget& w, QSize size) {
    w.resize(size);
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// --- cover and clamping

TEST(Artwork, ClampedKeepsValuesInTheirRange) {
    struct Case {
        double value, expected;
    };
    for (const Case& c : {Case{0.5, 0.5}, Case{-3, 0}, Case{7, 1}, Case{0, 0}, Case{1, 1}})
        EXPECT_EQ(clamped(c.value, 0.0, 1.0), c.expected) << c.value;
    EXPECT_EQ(clamped(5, 1, 3), 3);
}

TEST(Artwork, WithoutACoverASoftTileWithANote) {
    EXPECT_DOUBLE_EQ(Artwork::noteSize(104), 43.68);
    EXPECT_DOUBLE_EQ(Artwork::noteSize(22), 9.24);
    Artwork square(QImage(), 104, 0);
    EXPECT_EQ(square.size(), QSize(104, 104));
    const QImage plain = shot(square);
    EXPECT_NEAR(qRed(plain.pixel(1, 1)), 255 * 0.14, 4) << "bright at the top leading corner";
    EXPECT_NEAR(qRed(plain.pixel(102, 102)), 255 * 0.05, 4) << "dim at the bottom trailing corner";
    Artwork round(QImage(), 104, 52);
    EXPECT_EQ(qRed(shot(round).pixel(2, 2)), 0) << "a radius of half the side makes a circle";
}

TEST(Artwork, AWideCoverIsCroppedToTheCentreNotLetterboxed) {
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    for (int x = 100; x < 200; ++x)
        for (int y = 0; y < 100; ++y)
            wide.setPixel(x, y, qRgb(255, 0, 0));
    Artwork art(wide, 104, 0);
    const QImage image = shot(art);
    for (QPoint p : {QPoint(2, 2), QPoint(52, 52), QPoint(101, 101), QPoint(52, 1)})
        EXPECT_TRUE(near(image.pixel(p), Qt::red)) << p.x() << "," << p.y();
}

// --- equalizer

TEST(EqualizerBars, LevelsFollowTheSpectrumOrTheirOwnMotion) {
    std::vector<float> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(0.2f + 0.05f * float(i));
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(EqualizerBars::level(i, 4, ten, true, 0), ten[std::size_t(i * 3)], 1e-6) << "levels 0, 3, 6 and 9";
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(EqualizerBars::level(i, 5, {0.6f}, true, 0), 0.6, 1e-6) << "one level for all";
        EXPECT_DOUBLE_EQ(EqualizerBars::level(i, 5, ten, false, 0), 0.22) << "still while paused";
    }
    EXPECT_DOUBLE_EQ(EqualizerBars::level(0, 4, {0.05f}, true, 0), 0.14);
    EXPECT_DOUBLE_EQ(EqualizerBars::level(0, 4, {3.0f}, true, 0), 1.0);
    // Without a spectrum each bar moves on its own, within 0.16 and 1.
    bool differ = false;
    for (double t = 0; t < 5; t += 0.1) {
        const double a = EqualizerBars::level(0, 4, {}, true, t), b = EqualizerBars::level(1, 4, {}, true, t);
        EXPECT_GE(a, 0.16);
        EXPECT_LE(a, 1.0);
        differ = differ || std::abs(a - b) > 0.05;
    }
    EXPECT_TRUE(differ);
    EXPECT_NEAR(EqualizerBars::level(0, 4, {}, true, 1), std::clamp(0.45 * (0.5 * std::sin(5.2) + 0.3 * std::sin(8.3)) + 0.5, 0.16, 1.0),
                1e-9);
}

TEST(EqualizerBars, BarsNeverDropBelowThreePointsAndTickOnlyWhilePlaying) {
    ManualRunLoop loop;
    EqualizerBars bars(true, Palette::accent(), {0.05f}, 4, 13, loop);
    for (double h : bars.barHeights())
        EXPECT_DOUBLE_EQ(h, 3.0) << "0.14 of 13 is less than 3";
    EXPECT_EQ(bars.width(), int(std::ceil(4 * 2.86 + 3 * 2.08)));
    show(bars, bars.size());
    EXPECT_TRUE(bars.ticking());
    bars.setPlaying(false);
    EXPECT_FALSE(bars.ticking()) << "paused: no timeline at all";
    for (double h : bars.barHeights())
        EXPECT_DOUBLE_EQ(h, 3.0) << "22 % of 13 is below the least height";
    EqualizerBars tall(false, Palette::accent(), {}, 5, 16, loop);
    for (double h : tall.barHeights())
        EXPECT_NEAR(h, 16 * 0.22, 1e-9);
    bars.setPlaying(true);
    bars.hide();
    EXPECT_FALSE(bars.ticking());
}

// --- media card

class Media : public HubFixture {
protected:
    Media() { makeModel(); }
    Suite& hub() { return model->hub(); }
    NowPlayingItem track(double duration, double elapsed, bool playing = true) {
        NowPlayingItem item;
        item.title = "Harbour Lights";
        item.artist = "The Quiet Pines";
        item.album = "Low Tide";
        item.duration = duration;
        item.elapsed = elapsed;
        item.rate = playing ? 1 : 0;
        item.stamp = loop.now();
        item.playing = playing;
        return item;
    }
    std::unique_ptr<MediaCard> card() {
        auto made = std::make_unique<MediaCard>(hub(), playing, &lyrics, MediaCard::Idle{launches(), dirs()});
        show(*made, QSize(MediaCard::cardWidth, made->height()));
        return made;
    }
    LaunchChip::Launch launches() {
        return [this](const std::string& path) { launched.push_back(path); };
    }
    std::vector<QString> dirs() { return {data.path()}; }
    void entry(const QString& id, const QString& text) {
        QDir(data.path()).mkpath("applications");
        QFile file(data.path() + "/applications/" + id + ".desktop");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    FakeNowPlaying playing{loop};
    FakeLyrics lyrics;
    QTemporaryDir data;
    std::vector<std::string> launched;
};

TEST_F(Media, NothingPlayingShowsTheIdleCardWithTheHintOrTheUnavailableText) {
    auto view = card();
    ASSERT_NE(view->idle(), nullptr);
    EXPECT_EQ(view->idle()->title(), "Nothing playing");
    EXPECT_EQ(view->idle()->explanation(), "Music, Spotify, YouTube and podcasts show up here with lyrics.");
    EXPECT_TRUE(view->idle()->chips().empty()) << "no player installed: an empty row";
    playing.works = false;
    playing.notify();
    ASSERT_NE(view->idle(), nullptr);
    EXPECT_EQ(view->idle()->title(), "Nothing playing");
    EXPECT_EQ(view->idle()->explanation(), "Now Playing is unavailable on this computer.");
    setCurrentLanguage(Language::uk);
    EXPECT_EQ(view->idle()->explanation(), "«Зараз грає» недоступне на цьому компʼютері.");
    playing.current = track(200, 10);
    playing.notify();
    EXPECT_EQ(view->idle(), nullptr);
    EXPECT_NE(view->playButton(), nullptr);
}

TEST_F(Media, OnlyInstalledPlayersGetAChipThatStartsThem) {
    entry("org.gnome.Rhythmbox3", "[Desktop Entry]\nType=Application\nName=Rhythmbox\nName[ru]=Rhythmbox RU\nIcon=missing-icon\n"
                                  "[Desktop Action Play]\nName=Play\n");
    entry("org.gnome.Podcasts", "[Desktop Entry]\nType=Application\nName=Podcasts\nExec=gnome-podcasts\n");
    entry("com.spotify.Client", "[Desktop Entry]\nType=Application\nName=Spotify\nHidden=true\n");
    IdleMedia idle(true, launches(), dirs());
    show(idle, idle.sizeHint());
    const auto chips = idle.chips();
    ASSERT_EQ(chips.size(), 2u) << "Rhythmbox and Podcasts; Spotify's entry is hidden";
    EXPECT_EQ(chips[0]->toolTip(), "Rhythmbox");
    EXPECT_EQ(chips[1]->toolTip(), "Podcasts");
    EXPECT_EQ(chips[1]->x() - chips[0]->x(), LaunchChip::side + IdleMedia::chipGap) << "no gap where Spotify would be";
    EXPECT_EQ(chips[0]->size(), QSize(22, 22));
    click(*chips[1]);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], (data.path() + "/applications/org.gnome.Podcasts.desktop").toStdString());
    // A chip exists only while its entry does.
    QFile::remove(data.path() + "/applications/org.gnome.Rhythmbox3.desktop");
    idle.hide();
    idle.show();
    ASSERT_EQ(idle.chips().size(), 1u);
    EXPECT_EQ(idle.chips()[0]->toolTip(), "Podcasts");
    setCurrentLanguage(Language::ru);
    entry("org.gnome.Rhythmbox3", "[Desktop Entry]\nName=Rhythmbox\nName[ru]=Ритмбокс\n");
    idle.refresh();
    EXPECT_EQ(idle.chips()[0]->toolTip(), "Ритмбокс") << "the entry's name in the interface language";
}

TEST_F(Media, AChipStartsItsPlayerThroughGio) {
    if (QStandardPaths::findExecutable("gio").isEmpty())
        GTEST_SKIP() << "gio is not installed";
    const QString started = data.path() + "/started";
    entry("org.gnome.Podcasts", "[Desktop Entry]\nType=Application\nName=Podcasts\nExec=touch " + started + "\n");
    IdleMedia idle(true, gioLaunch, dirs());
    ASSERT_EQ(idle.chips().size(), 1u);
    click(*idle.chips()[0]);
    // The start is not awaited by the chip; the test waits for its trace.
    for (int i = 0; i < 200 && !QFile::exists(started); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(QFile::exists(started));
    // An entry whose program is missing starts nothing and reports nothing.
    entry("org.gnome.Podcasts", "[Desktop Entry]\nType=Application\nName=Podcasts\nExec=/nowhere/player\n");
    click(*idle.chips()[0]);
}

TEST_F(Media, TitleSubtitleFallbacksAndTheTransportButtons) {
    NowPlayingItem item = track(200, 10);
    playing.current = item;
    playing.app = "/usr/share/applications/org.gnome.Rhythmbox3.desktop";
    playing.name = "Rhythmbox";
    auto view = card();
    EXPECT_EQ(view->subtitle(), "The Quiet Pines");
    item.artist.clear();
    playing.current = item;
    playing.notify();
    EXPECT_EQ(view->subtitle(), "Rhythmbox") << "the app's name without an artist";
    playing.app.reset();
    playing.notify();
    EXPECT_EQ(view->subtitle(), "") << "an empty line";
    EXPECT_EQ(view->appIcon(), nullptr);
    click(*view, QPointF(view->coverRect().center()));
    EXPECT_EQ(playing.opens, 0) << "no app path: the tap does nothing";
    EXPECT_EQ(view->playButton()->symbol(), "pause.fill");
    EXPECT_EQ(view->playButton()->size(), QSize(37, 33));
    EXPECT_EQ(view->previousButton()->size(), QSize(31, 27));
    click(*view->previousButton());
    click(*view->playButton());
    click(*view->nextButton());
    EXPECT_EQ(playing.previouses, 1);
    EXPECT_EQ(playing.toggles, 1);
    EXPECT_EQ(playing.nexts, 1);
    item.playing = false;
    playing.current = item;
    playing.notify();
    EXPECT_EQ(view->playButton()->symbol(), "play.fill");
    EXPECT_FALSE(view->equalizer()->playing());
    hub().settings.islandEqualizer = false;
    EXPECT_EQ(view->equalizer(), nullptr);
}

TEST_F(Media, TheCoverOpensThePlayerAndCarriesItsIcon) {
    playing.current = track(200, 10);
    playing.app = "/nowhere/player.desktop";
    auto view = card();
    ASSERT_NE(view->appIcon(), nullptr);
    EXPECT_EQ(view->appIcon()->geometry(), QRect(104 - 24 + 6, 4 + 104 - 24 + 6, 24, 24)) << "over the cover's corner";
    click(*view, QPointF(view->coverRect().center()));
    EXPECT_EQ(playing.opens, 1);
    QImage green(208, 208, QImage::Format_RGB32);
    green.fill(QColor(0, 200, 0));
    playing.cover = green;
    playing.notify();
    view->repaint();
    const QImage image = shot(*view);
    EXPECT_TRUE(near(image.pixel(52, 50), QColor(0, 200, 0))) << "the cover";
    const QRgb glow = image.pixel(52, 4 + 104 + 4);
    EXPECT_GT(qRed(glow), 20) << "the glow under the cover, in the tint";
    EXPECT_GT(qRed(glow), qBlue(glow));
}

TEST_F(Media, TheLyricLineLeadsByAQuarterSecondAndFallsBack) {
    playing.current = track(214, 71.1);
    lyrics.now = Lyrics::State::synced;
    lyrics.timed = {{0, "one"}, {35.67, "two"}, {71.33, "three"}, {107, "four"}};
    auto view = card();
    LyricLine* line = view->lyricLine();
    EXPECT_TRUE(line->ticking());
    LyricLine::Shown s = line->now();
    EXPECT_EQ(s.kind, LyricLine::Kind::lines);
    EXPECT_EQ(s.first, "three") << "0.23 s early is already the current line";
    EXPECT_EQ(s.next, "four");
    // Both lines are drawn whole, and the next one ends above the scrubber's box: its bar lies
    // a few points inside, so the letters keep clear of it.
    const QFontMetricsF current(KitFont::system(12.5, KitFont::Semibold)), next(KitFont::system(11));
    EXPECT_GE(line->geometry().height(), current.height() + 1 + next.height());
    EXPECT_LT(line->geometry().bottom(), view->scrubber()->geometry().top()) << "the lyric lines touch the progress bar";
    playing.current = track(214, 107.5);
    playing.notify();
    EXPECT_EQ(line->now().first, "four");
    EXPECT_EQ(line->now().next, std::nullopt) << "nothing after the last line";
    EXPECT_EQ(line->leaving(), "three") << "the old line leaves while the new one comes in";
    playing.current = track(214, 0);
    lyrics.timed = {{2, "first"}};
    playing.notify();
    EXPECT_EQ(line->now().first, "♪");
    EXPECT_EQ(line->now().next, "first");
    lyrics.now = Lyrics::State::loading;
    lyrics.notify();
    EXPECT_FALSE(line->ticking()) << "no timeline while nothing is synced";
    EXPECT_EQ(line->now().first, "Finding lyrics…");
    hub().settings.islandLyrics = false;
    EXPECT_EQ(line->now().kind, LyricLine::Kind::album);
    EXPECT_EQ(line->now().first, "Low Tide");
    NowPlayingItem noAlbum = track(214, 0);
    noAlbum.album.clear();
    playing.current = noAlbum;
    playing.notify();
    EXPECT_EQ(line->now().kind, LyricLine::Kind::nothing);
    hub().settings.islandLyrics = true;
    lyrics.now = Lyrics::State::plain;
    lyrics.notify();
    EXPECT_EQ(line->now().kind, LyricLine::Kind::nothing) << "plain lyrics are never shown";
}

TEST_F(Media, TheScrubberClampsTheDragAndSeeksOnceOnRelease) {
    playing.current = track(200, 50);
    auto view = card();
    Scrubber& bar = *view->scrubber();
    EXPECT_TRUE(bar.ticking());
    EXPECT_NEAR(bar.shown(), 0.25, 1e-9);
    loop.advance(2s);
    EXPECT_NEAR(bar.shown(), 0.26, 1e-9) << "extrapolated while playing";
    const double w = bar.width();
    send(bar, QEvent::MouseButtonPress, QPointF(w / 2, 5), Qt::LeftButton, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(*view->scrub(), 0.5);
    send(bar, QEvent::MouseMove, QPointF(w * 2, 5), Qt::NoButton, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(bar.shown(), 1.0) << "stops at the end";
    EXPECT_EQ(bar.remainingText(), "-0:00");
    send(bar, QEvent::MouseMove, QPointF(-40, 5), Qt::NoButton, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(bar.shown(), 0.0);
    EXPECT_TRUE(playing.seeks.empty()) << "nothing is sent while the pointer moves";
    send(bar, QEvent::MouseButtonRelease, QPointF(-40, 5), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(playing.seeks, std::vector<double>{0.0});
    EXPECT_FALSE(view->scrub().has_value());
    EXPECT_DOUBLE_EQ(view->scrubber()->shown(), 0.0) << "the bar stays where it was released";
    click(*view->scrubber(), QPointF(w * 0.75, 5));
    EXPECT_EQ(playing.seeks, (std::vector<double>{0.0, 0.75})) << "a click is one seek";
}

TEST_F(Media, TimesPickTheirFormAndHideWithoutADuration) {
    playing.current = track(7200, 3725, false);
    auto view = card();
    EXPECT_EQ(view->scrubber()->elapsedText(), "1:02:05");
    EXPECT_EQ(view->scrubber()->remainingText(), "-57:55");
    playing.current = track(3600, 3725, false);
    playing.notify();
    EXPECT_EQ(view->scrubber()->remainingText(), "-0:00") << "never negative at the very end";
    playing.current = track(0, 30);
    playing.notify();
    EXPECT_FALSE(view->scrubber()->timesShown());
    EXPECT_DOUBLE_EQ(view->scrubber()->shown(), 0);
    click(*view->scrubber(), QPointF(20, 5));
    ASSERT_EQ(playing.seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(playing.current->elapsed, 30) << "without a duration the seek does nothing";
}

// --- calendar

class Calendar : public HubFixture {
protected:
    static base::WallTime local(int day, int hour, int minute = 0) {
        return base::WallTime(std::chrono::milliseconds(
            QDateTime(QDate(2027, 1, day), QTime(hour, minute)).toMSecsSinceEpoch()));
    }
    static CalendarFeed::Event event(std::string id, base::WallTime start, base::WallTime end, bool allDay = false) {
        CalendarFeed::Event e;
        e.id = std::move(id);
        e.title = "Standup " + e.id;
        e.start = start;
        e.end = end;
        e.allDay = allDay;
        e.color = QColor(255, 149, 0);
        return e;
    }
    std::vector<std::string> ids(const CalendarBlock& block) {
        std::vector<std::string> list;
        for (EventRow* row : block.rows())
            list.push_back(row->event().id);
        return list;
    }
    FakeCalendar feed;
};

TEST_F(Calendar, WithoutAccessTheTileAsksForIt) {
    ManualRunLoop clock;
    feed.granted = CalendarFeed::Access::unknown;
    CalendarBlock block(feed, clock);
    show(block, QSize(260, 60));
    EXPECT_EQ(block.state(), CalendarBlock::State::access);
    ASSERT_NE(block.accessButton(), nullptr);
    EXPECT_EQ(block.accessButton()->sizeHint(), SmallAction("Allow", std::nullopt, nullptr).sizeHint());
    click(*block.accessButton());
    EXPECT_EQ(feed.requests, 1);
    feed.granted = CalendarFeed::Access::denied;
    feed.notify();
    EXPECT_EQ(block.accessButton()->sizeHint(), SmallAction("Open Settings", std::nullopt, nullptr).sizeHint());
    click(*block.accessButton());
    EXPECT_EQ(feed.requests, 2);
    feed.granted = CalendarFeed::Access::granted;
    feed.notify();
    EXPECT_EQ(block.state(), CalendarBlock::State::empty) << "granted with nothing ahead";
    EXPECT_EQ(block.accessButton(), nullptr);
    EXPECT_TRUE(block.rows().empty());
}

TEST_F(Calendar, AtMostTwoRowsTheFirstTimedEventLeads) {
    ManualRunLoop clock(local(15, 9));
    const auto a = event("A", local(15, 0), local(16, 0), true), b = event("B", local(15, 10), local(15, 11)),
               c = event("C", local(15, 12), local(15, 13));
    feed.list = {a, b, c};
    CalendarBlock block(feed, clock);
    EXPECT_EQ(ids(block), (std::vector<std::string>{"B", "C"}));
    feed.list = {b, a};
    feed.notify();
    EXPECT_EQ(ids(block), (std::vector<std::string>{"B", "A"}));
    feed.list = {b, b};
    feed.notify();
    EXPECT_EQ(ids(block), std::vector<std::string>{"B"}) << "a copy of the first row is left out";
    feed.list = {a};
    feed.notify();
    EXPECT_EQ(ids(block), std::vector<std::string>{"A"}) << "only all-day events: the first of them";
    EXPECT_EQ(block.rows()[0]->whenText(), "All day");
    EXPECT_TRUE(block.rows()[0]->live()) << "green while the day is under way";
}

TEST_F(Calendar, JoinOnTheFirstRowOnlyAndATapOpensTheEvent) {
    ManualRunLoop clock(local(15, 9));
    auto meeting = event("M", local(15, 10), local(15, 11));
    meeting.meeting = "https://meet.example.com/abc";
    auto second = meeting;
    second.id = "N";
    feed.list = {meeting, second};
    CalendarBlock block(feed, clock);
    show(block, QSize(300, 90));
    ASSERT_EQ(block.rows().size(), 2u);
    ASSERT_NE(block.rows()[0]->joinButton(), nullptr);
    EXPECT_EQ(block.rows()[1]->joinButton(), nullptr);
    click(*block.rows()[0]->joinButton());
    click(*block.rows()[1], QPointF(2, 2));
    EXPECT_EQ(feed.opened, (std::vector<std::string>{"M", "N"}));
}

TEST_F(Calendar, TheWhenLineCountsDownAndLabelsTheDay) {
    ManualRunLoop clock(local(15, 9));
    const std::string today = "Today · " + Say::time(local(15, 16, 30)) + "–" + Say::time(local(15, 17));
    struct Case {
        base::WallTime now;
        CalendarFeed::Event event;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {local(15, 9), event("soon", local(15, 9) + 30s, local(15, 10)),
         "in 1m · " + Say::time(local(15, 9) + 30s) + "–" + Say::time(local(15, 10))},
        {local(15, 9), event("later", local(15, 11, 5), local(15, 12)), "in 2h 5m · " + Say::time(local(15, 11, 5)) + "–" + Say::time(local(15, 12))},
        {local(15, 9), event("today", local(15, 16, 30), local(15, 17)), today},
        {local(15, 20), event("tomorrow", local(16, 6), local(16, 7)),
         "Tomorrow · " + Say::time(local(16, 6)) + "–" + Say::time(local(16, 7))},
        // Past tomorrow's midnight: its weekday (17 January 2027 is a Sunday), never "Today".
        {local(15, 14), event("sunday", local(17, 0, 30), local(17, 1)),
         "Sun · " + Say::time(local(17, 0, 30)) + "–" + Say::time(local(17, 1))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EventRow::when(c.event, c.now), c.expected) << c.event.id;
    setCurrentLanguage(Language::ru);
    EXPECT_EQ(EventRow::when(cases.back().event, cases.back().now).substr(0, 4), "вс") << "the language's short weekday";
    setCurrentLanguage(Language::en);
    // A row turns to "Now" in green within 30 s of the start.
    feed.list = {cases[0].event};
    CalendarBlock block(feed, clock);
    show(block, QSize(300, 60));
    EventRow* row = block.rows().at(0);
    EXPECT_TRUE(row->ticking());
    EXPECT_FALSE(row->live());
    clock.advance(30s);
    EXPECT_TRUE(row->live());
    EXPECT_EQ(row->whenText().substr(0, 3), "Now");
}

// --- call

class Call : public HubFixture {
protected:
    Call() { makeModel(); }
    Suite& hub() { return model->hub(); }
    CallMonitor::Call call(double agoSeconds) {
        CallMonitor::Call c;
        c.bundle = "org.example.talk";
        c.name = "Talk";
        c.since = loop.now() - std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(agoSeconds));
        return c;
    }
};

TEST_F(Call, TheLiveLineCountsTheCall) {
    struct Case {
        double ago;
        const char* text;
    };
    for (const Case& c : {Case{59, "On a call · 0:59"}, Case{3723, "On a call · 1:02:03"}, Case{-20, "On a call · 0:00"}}) {
        CallBlock block(hub(), call(c.ago));
        EXPECT_EQ(block.liveText(), c.text);
    }
    CallBlock block(hub(), call(5));
    show(block, QSize(280, 50));
    EXPECT_TRUE(block.ticking());
    loop.advance(60s);
    EXPECT_EQ(block.liveText(), "On a call · 1:05");
    EXPECT_TRUE(block.phoneShown()) << "no app path: the phone symbol";
    EXPECT_FALSE(block.cameraShown());
    EXPECT_TRUE(block.cameraRect().isEmpty());
}

TEST_F(Call, TheCameraMarkTellsItsTooltip) {
    auto withCamera = call(10);
    withCamera.camera = true;
    CallBlock block(hub(), withCamera);
    show(block, QSize(280, 50));
    EXPECT_TRUE(block.cameraShown());
    EXPECT_FALSE(block.cameraRect().isEmpty());
    EXPECT_LT(block.cameraRect().right(), block.micButton()->x());
}

TEST_F(Call, TheMicFollowsTheSuitesMuteAndTapsElsewhereOpenTheCallTab) {
    auto reported = call(10);
    reported.micMuted = false;
    CallBlock block(hub(), reported);
    show(block, QSize(280, 50));
    MicButton& mic = *block.micButton();
    EXPECT_EQ(mic.size(), QSize(30, 30));
    EXPECT_FALSE(mic.muted());
    EXPECT_EQ(mic.toolTip(), "Mute");
    const QPoint disc(4, 15);
    EXPECT_NEAR(qRed(shot(mic).pixel(disc)), 255 * 0.10, 3);
    hover(mic);
    EXPECT_NEAR(qRed(shot(mic).pixel(disc)), 255 * 0.18, 3);
    click(mic);
    loop.runPending();
    EXPECT_TRUE(hub().micMuted());
    EXPECT_TRUE(mic.muted());
    EXPECT_EQ(mic.symbol(), "mic.slash.fill");
    EXPECT_EQ(mic.toolTip(), "Unmute");
    EXPECT_TRUE(near(shot(mic).pixel(disc), Palette::danger()));
    EXPECT_EQ(hub().island().tab(), IslandTab::home) << "the mic acts on the mic only";
    click(block, QPointF(40, 10));
    loop.runPending();
    EXPECT_EQ(hub().island().tab(), IslandTab::call);
    hub().setMicMuted(false);
    EXPECT_FALSE(mic.muted());
    // The call's own mute counts while the suite's is off.
    FakeCalls calls;
    hub().setCalls(&calls);
    auto appMuted = call(10);
    appMuted.micMuted = true;
    calls.set(appMuted);
    EXPECT_TRUE(hub().callMicOff());
    CallBlock muted(hub(), appMuted);
    EXPECT_TRUE(muted.micButton()->muted());
    calls.set(std::nullopt);
    EXPECT_FALSE(hub().callMicOff()) << "no call: on";
    hub().setCalls(nullptr);
}

// --- downloads

TEST(DownloadBlock, TheDetailLineShowsWhatIsKnown) {
    CurrentLanguage english{Language::en};
    using Active = DownloadWatcher::Active;
    auto item = [](std::int64_t bytes, std::optional<std::int64_t> total, double speed) {
        Active a;
        a.id = "1";
        a.name = "file.iso";
        a.bytes = bytes;
        a.total = total;
        a.speed = speed;
        return a;
    };
    const std::string b12 = Say::bytes(12'000'000), b40 = Say::bytes(40'000'000), s2 = Say::bytes(2'000'000);
    struct Case {
        Active item;
        std::string expected;
    };
    for (const Case& c : {
             Case{item(12'000'000, 40'000'000, 2'000'000), b12 + " / " + b40 + " · " + s2 + "/s · " + Say::duration(14)},
             Case{item(12'000'000, std::nullopt, 2'000'000), b12 + " · " + s2 + "/s"},
             Case{item(12'000'000, 40'000'000, 1), b12 + " / " + b40},
             Case{item(50'000'000, 40'000'000, 2'000'000), Say::bytes(50'000'000) + " / " + b40 + " · " + s2 + "/s"},
             Case{item(38'000'000, 40'000'000, 2'000'000), Say::bytes(38'000'000) + " / " + b40 + " · " + s2 + "/s"},
         })
        EXPECT_EQ(DownloadBlock::detail(c.item), c.expected);
    EXPECT_EQ(item(50, 40, 2).progress(), 1.0);
    EXPECT_EQ(item(50, 40, 2).remaining(), 0.0);
    EXPECT_EQ(item(5, 0, 2).progress(), std::nullopt);
    Active longName = item(1, 2, 0);
    longName.name = "the-beginning-" + std::string(200, 'x') + "-the-end.tar.gz";
    DownloadBlock block(longName);
    const QString shown = block.shownName(200);
    EXPECT_TRUE(shown.startsWith("the-beginning"));
    EXPECT_TRUE(shown.endsWith("end.tar.gz"));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
}

// --- the arrangement

class Home : public Media {
protected:
    ~Home() override {
        hub().setNowPlaying(nullptr);
        hub().setLyrics(nullptr);
        hub().setCalendar(nullptr);
        hub().setCalls(nullptr);
        hub().setDownloads(nullptr);
    }
    std::unique_ptr<IslandHome> home() {
        hub().setNowPlaying(&playing);
        hub().setLyrics(&lyrics);
        hub().setCalendar(&calendar);
        hub().setCalls(&calls);
        hub().setDownloads(&downloads);
        auto made = std::make_unique<IslandHome>(hub(), MediaCard::Idle{launches(), dirs()});
        show(*made, QSize(640, 186));
        return made;
    }
    std::vector<QWidget*> order(const IslandHome& view) { return view.blocks(); }
    DownloadWatcher::Active download(std::string id) {
        DownloadWatcher::Active a;
        a.id = a.name = std::move(id);
        a.bytes = 10;
        return a;
    }
    FakeCalendar calendar;
    FakeCalls calls;
    FakeDownloads downloads;
};

TEST_F(Home, EverySwitchOnTheCardLeftCalendarThenTimers) {
    auto view = home();
    ASSERT_NE(view->mediaCard(), nullptr);
    EXPECT_EQ(view->mediaCard()->geometry().topLeft(), QPoint(IslandHome::insetX, IslandHome::insetTop));
    EXPECT_EQ(view->mediaCard()->width(), 340);
    EXPECT_EQ(view->column().left(), IslandHome::insetX + 340 + IslandHome::gap);
    EXPECT_EQ(view->column().right(), 640 - IslandHome::insetX - 1);
    EXPECT_EQ(order(*view), (std::vector<QWidget*>{view->calendarBlock(), view->timerBlock()}));
    EXPECT_EQ(view->downloadBlock(), nullptr) << "no download: no block and no gap";
    EXPECT_EQ(view->calendarBlock()->y(), 0);
    EXPECT_EQ(view->timerBlock()->y(), view->calendarBlock()->height() + IslandHome::columnGap);
}

TEST_F(Home, FeedsThatComeAfterTheTabWasBuiltAreShown) {
    // The tab is made before any feature has filled its slot, as when the island opens while the
    // features are still starting: each feed shows as soon as it comes.
    IslandHome view(hub(), MediaCard::Idle{launches(), dirs()});
    show(view, QSize(640, 186));
    ASSERT_EQ(view.mediaCard(), nullptr);
    ASSERT_EQ(view.blocks(), std::vector<QWidget*>{view.timerBlock()});

    playing.current = track(214, 84);
    hub().setNowPlaying(&playing);
    hub().setLyrics(&lyrics);
    ASSERT_NE(view.mediaCard(), nullptr) << "music that was already playing shows at once";
    EXPECT_TRUE(view.mediaCard()->isVisible());
    EXPECT_EQ(view.mediaCard()->idle(), nullptr) << "the track, not the idle card";
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(view.column().left(), IslandHome::insetX + MediaCard::cardWidth + IslandHome::gap);

    hub().setCalendar(&calendar);
    hub().setCalls(&calls);
    hub().setDownloads(&downloads);
    EXPECT_EQ(order(view), (std::vector<QWidget*>{view.calendarBlock(), view.timerBlock()}));
    // The feeds that came late are followed as well.
    downloads.set({download("a")});
    ASSERT_NE(view.downloadBlock(), nullptr);
    CallMonitor::Call call;
    call.name = "Talk";
    call.since = loop.now();
    calls.set(call);
    EXPECT_NE(view.callBlock(), nullptr);

    // Another source in the slot gets a card of its own; an empty slot takes the card away.
    FakeNowPlaying other(loop);
    hub().setNowPlaying(&other);
    ASSERT_NE(view.mediaCard(), nullptr);
    EXPECT_NE(view.mediaCard()->idle(), nullptr) << "the new source plays nothing";
    hub().setNowPlaying(nullptr);
    EXPECT_EQ(view.mediaCard(), nullptr);
}

TEST_F(Home, ACallReplacesTheCalendarWhileItLasts) {
    auto view = home();
    CallMonitor::Call call;
    call.name = "Talk";
    call.since = loop.now();
    calls.set(call);
    settle();
    ASSERT_NE(view->callBlock(), nullptr);
    EXPECT_EQ(view->calendarBlock(), nullptr);
    EXPECT_EQ(order(*view).front(), view->callBlock());
    hub().settings.islandCalls = false;
    EXPECT_EQ(view->callBlock(), nullptr);
    EXPECT_NE(view->calendarBlock(), nullptr) << "calls off: the calendar stays";
    hub().settings.islandCalls = true;
    EXPECT_NE(view->callBlock(), nullptr);
    calls.set(std::nullopt);
    EXPECT_EQ(view->callBlock(), nullptr);
    EXPECT_NE(view->calendarBlock(), nullptr) << "back when the call ends";
    hub().settings.islandCalendar = false;
    EXPECT_EQ(order(*view), std::vector<QWidget*>{view->timerBlock()}) << "the timers come first";
}

TEST_F(Home, OnlyTheFirstDownloadShows) {
    auto view = home();
    downloads.set({download("a"), download("b"), download("c")});
    ASSERT_NE(view->downloadBlock(), nullptr);
    EXPECT_EQ(view->downloadBlock()->item().id, "a");
    EXPECT_EQ(order(*view).back(), view->downloadBlock());
    downloads.set({download("b"), download("c")});
    EXPECT_EQ(view->downloadBlock()->item().id, "b") << "the next one when the first finishes";
    hub().settings.islandDownloads = false;
    EXPECT_EQ(view->downloadBlock(), nullptr);
}

TEST_F(Home, WithoutMusicTheColumnSpansTheWidthAndAllOffLeavesNothing) {
    auto view = home();
    hub().settings.islandMusic = false;
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(view->mediaCard(), nullptr);
    EXPECT_EQ(view->column().left(), IslandHome::insetX);
    EXPECT_EQ(view->column().right(), 640 - IslandHome::insetX - 1);
    hub().settings.islandCalls = false;
    hub().settings.islandCalendar = false;
    hub().settings.islandTimers = false;
    hub().settings.islandDownloads = false;
    EXPECT_TRUE(view->blocks().empty());
}

TEST_F(Home, ThePictureShowsTheCardAndTheBlocks) {
    playing.current = track(214, 84, false);
    playing.app = "/nowhere/player.desktop";
    lyrics.now = Lyrics::State::synced;
    lyrics.timed = {{0, "a"}, {35.67, "b"}, {71.33, "c"}};
    auto view = home();
    const QImage image = shot(*view);
    EXPECT_EQ(image.size(), QSize(640, 186));
    const QRect card = view->mediaCard()->geometry();
    EXPECT_NEAR(qRed(image.pixel(card.left() + 20, card.top() + 4 + 40)), 255 * 0.11, 16) << "the cover's placeholder";
    // The scrubber's fill in the tint, at 84 of 214 s.
    Scrubber* bar = view->mediaCard()->scrubber();
    const QPoint fill = bar->mapTo(view.get(), QPoint(4, Scrubber::bar / 2));
    EXPECT_TRUE(near(image.pixel(fill), playing.colour, 20));
    const QPoint track = bar->mapTo(view.get(), QPoint(bar->width() - 4, Scrubber::bar / 2));
    EXPECT_NEAR(qRed(image.pixel(track)), 255 * 0.14, 6);
    EXPECT_EQ(view->mediaCard()->lyricLine()->now().first, "c");
    const QRect tile = view->calendarBlock()->geometry().translated(view->column().topLeft());
    EXPECT_NEAR(qRed(image.pixel(tile.center().x(), tile.top() + 3)), 255 * 0.06, 4) << "the calendar's card";
}

} // namespace
} // namespace pelmora::test
