// SPDX-License-Identifier: MIT
// The island's call and camera tabs on the panel model's hub: the call page's buttons and what
// they press, its status line on virtual time, and the camera tab over the mirror of real
// footage, drawn mirrored.
#include "HubFixture.h"

#include "calls/IslandCall.h"
#include "calls/IslandCamera.h"

#include "island/HomeFeeds.h"
#include "island/IslandTiles.h"
#include "panel/Suite.h"

#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

class HeldCall final : public CallFeed {
public:
    std::optional<CallMonitor::Call> current() const override { return m_call; }
    void set(std::optional<CallMonitor::Call> call) {
        m_call = std::move(call);
        changed();
    }

private:
    std::optional<CallMonitor::Call> m_call;
};

class HeldCalendar final : public CalendarFeed {
public:
    Access access() const override { return Access::granted; }
    std::vector<Event> events() const override { return m_events; }
    void open(const Event& event) override { opened.push_back(event.id); }
    void requestAccess() override {}
    void set(std::vector<Event> events) {
        m_events = std::move(events);
        changed();
    }
    std::vector<std::string> opened;

private:
    std::vector<Event> m_events;
};

void click(QWidget* button) {
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

class IslandTabsTest : public test::HubFixture {
protected:
    void SetUp() override {
        makeModel();
        model->hub().setCalls(&calls);
        model->hub().setCalendar(&calendar);
    }
    void TearDown() override {
        model->hub().setCalls(nullptr);
        model->hub().setCalendar(nullptr);
    }
    CallMonitor::Call sampleCall() const {
        return CallMonitor::Call{"zoom", "Zoom", std::nullopt, false, loop.now() - 210s};
    }

    HeldCall calls;
    HeldCalendar calendar;
};

TEST_F(IslandTabsTest, CameraAndHangUpRunOneAtATimeUntilDone) {
    std::vector<CallControls::Action> asked;
    std::vector<std::function<void()>> pending;
    CallTabLinks links;
    links.action = [&](FeatureHub&, CallControls::Action action, std::function<void()> done) {
        asked.push_back(action);
        pending.push_back(std::move(done));
    };
    IslandCall page(model->hub(), links, sampleCall());
    page.resize(668, 150);
    page.show();
    click(page.cameraButton());
    click(page.cameraButton());
    click(page.hangUpButton());
    EXPECT_EQ(asked, std::vector<CallControls::Action>{CallControls::Action::camera}) << "one action until done";
    EXPECT_TRUE(page.cameraButton()->busy());
    EXPECT_FALSE(page.hangUpButton()->busy());
    pending.front()();
    EXPECT_FALSE(page.busy());
    EXPECT_FALSE(page.cameraButton()->busy());
    click(page.hangUpButton());
    EXPECT_EQ(asked.back(), CallControls::Action::hangUp);
    EXPECT_TRUE(page.hangUpButton()->busy());
    EXPECT_TRUE(page.cameraButton()->isEnabled());
    click(page.cameraButton());
    EXPECT_EQ(asked.size(), 2u) << "the camera waits for the hang-up";
}

// The pixels in the middle of a round control's circle that are not the circle: its symbol, where
// the busy ring does not reach.
int symbolPixels(QWidget* button) {
    const double scale = 2;
    QImage picture(button->size() * scale, QImage::Format_ARGB32);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    button->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    const QPoint centre(int(CallButton::box / 2.0 * scale), int(CallButton::circle / 2.0 * scale));
    const int reach = int(4 * scale);
    // The circle's own colour, between the symbol and the ring.
    const QRgb ground = picture.pixel(centre.x(), centre.y() - int(10.5 * scale));
    int marked = 0;
    for (int y = centre.y() - reach; y < centre.y() + reach; ++y)
        for (int x = centre.x() - reach; x < centre.x() + reach; ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (std::abs(qGray(pixel) - qGray(ground)) > 30 || std::abs(qAlpha(pixel) - qAlpha(ground)) > 30)
                ++marked;
        }
    return marked;
}

TEST_F(IslandTabsTest, ABusyControlKeepsItsSymbolInsideTheTurningRing) {
    std::vector<std::function<void()>> pending;
    CallTabLinks links;
    links.action = [&](FeatureHub&, CallControls::Action, std::function<void()> done) { pending.push_back(std::move(done)); };
    IslandCall page(model->hub(), links, sampleCall());
    page.resize(668, 150);
    page.show();
    for (QWidget* button : {static_cast<QWidget*>(page.cameraButton()), static_cast<QWidget*>(page.hangUpButton())}) {
        SCOPED_TRACE(button == page.cameraButton() ? "camera" : "end");
        const int idle = symbolPixels(button);
        ASSERT_GT(idle, 6);
        click(button);
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_GT(symbolPixels(button), idle / 4) << "the symbol stays, dimmed";
        pending.front()();
        pending.clear();
    }
}

TEST_F(IslandTabsTest, TheCallEndingWhileAnActionRunsLeavesTheLateDoneHarmless) {
    std::function<void()> late;
    CallTabLinks links;
    links.action = [&](FeatureHub&, CallControls::Action, std::function<void()> done) { late = std::move(done); };
    calls.set(sampleCall());
    auto view = std::make_unique<CallTabView>(model->hub(), links);
    view->resize(668, 150);
    view->show();
    ASSERT_TRUE(view->page());
    click(view->page()->hangUpButton());
    ASSERT_TRUE(late);
    calls.set(std::nullopt);
    EXPECT_FALSE(view->page()) << "the home tab takes the place";
    EXPECT_TRUE(view->home());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    late();
    // The next call's page starts without a busy mark, and the old done does not reach it.
    calls.set(sampleCall());
    ASSERT_TRUE(view->page());
    EXPECT_FALSE(view->page()->busy());
    click(view->page()->cameraButton());
    EXPECT_TRUE(view->page()->busy());
    late();
    EXPECT_FALSE(view->page()->busy());
}

TEST_F(IslandTabsTest, WithoutTheSuitesActionTheSpinnerEndsAtOnce) {
    IslandCall page(model->hub(), {}, sampleCall());
    page.resize(668, 150);
    page.show();
    click(page.hangUpButton());
    EXPECT_FALSE(page.busy());
    EXPECT_FALSE(page.hangUpButton()->busy());
}

TEST_F(IslandTabsTest, TheButtonsFollowTheMicrophoneSoundAndAMissingOutput) {
    bool soundOff = false;
    int soundToggles = 0, opens = 0;
    CallTabLinks links;
    links.soundOff = [&](FeatureHub&) { return soundOff; };
    links.toggleSound = [&](FeatureHub&) {
        ++soundToggles;
        soundOff = !soundOff;
    };
    links.openApp = [&](FeatureHub&) { ++opens; };
    int cycles = 0;
    model->hub().cycleOutput = [&] { ++cycles; };
    IslandCall page(model->hub(), links, sampleCall());
    page.resize(668, 150);
    page.show();
    EXPECT_EQ(page.micButton()->title(), "Mute");
    EXPECT_EQ(page.micButton()->symbol(), "mic.fill");
    click(page.micButton());
    EXPECT_TRUE(model->hub().micMuted());
    EXPECT_EQ(page.micButton()->title(), "Unmute");
    EXPECT_EQ(page.micButton()->symbol(), "mic.slash.fill");
    EXPECT_TRUE(page.micButton()->engaged());
    click(page.soundButton());
    EXPECT_EQ(soundToggles, 1);
    EXPECT_EQ(page.soundButton()->symbol(), "speaker.slash.fill");
    EXPECT_TRUE(page.soundButton()->engaged());
    // No sound service: the output button still cycles.
    EXPECT_EQ(page.outputButton()->title(), "Output");
    EXPECT_EQ(page.outputButton()->symbol(), "speaker.wave.2");
    click(page.outputButton());
    EXPECT_EQ(cycles, 1);
    click(page.openButton());
    EXPECT_EQ(opens, 1);
    // Without a camera in use the camera button is the light one and the label is gone.
    EXPECT_EQ(page.cameraButton()->symbol(), "video.slash.fill");
    EXPECT_TRUE(page.cameraButton()->engaged());
    EXPECT_FALSE(page.cameraLabelShown());
    CallMonitor::Call filming = page.call();
    filming.camera = true;
    page.setCall(filming);
    EXPECT_EQ(page.cameraButton()->symbol(), "video.fill");
    EXPECT_FALSE(page.cameraButton()->engaged());
    EXPECT_TRUE(page.cameraLabelShown());
    EXPECT_TRUE(page.phoneShown()) << "no application path: the phone glyph";
    model->hub().cycleOutput = nullptr;
}

TEST_F(IslandTabsTest, TheStatusLineCountsOnVirtualTime) {
    struct Case {
        std::chrono::seconds ago;
        std::string shown;
    };
    for (const Case& c : std::vector<Case>{{3599s, "On a call · 59:59"}, {3600s, "On a call · 1:00:00"}, {-30s, "On a call · 0:00"}}) {
        CallMonitor::Call call = sampleCall();
        call.since = loop.now() - c.ago;
        IslandCall page(model->hub(), {}, call);
        EXPECT_EQ(page.statusText(), c.shown);
    }
    CallMonitor::Call call = sampleCall();
    call.since = loop.now() - 3599s;
    IslandCall page(model->hub(), {}, call);
    page.show();
    EXPECT_TRUE(page.ticking());
    loop.advance(1s);
    EXPECT_EQ(page.statusText(), "On a call · 1:00:00");
    page.hide();
    EXPECT_FALSE(page.ticking());
}

// The mirror over the test footage, a file standing in for a camera.
std::unique_ptr<CameraMirror> footageMirror(RunLoop& loop, std::vector<CameraMirror::Camera> cameras) {
    CameraMirror::Hosts hosts{loop};
    hosts.list = [cameras] { return cameras; };
    hosts.access = [] { return CameraMirror::Access::authorized; };
    return std::make_unique<CameraMirror>(std::move(hosts));
}

std::filesystem::path footage() {
    return std::filesystem::path(PELMORA_BINARY_DIR) / "tests" / "faceunlock" / "data" / "portrait.mp4";
}

double meanDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return 255;
    double sum = 0;
    for (int row = 0; row < x.height(); row += 2)
        for (int col = 0; col < x.width(); col += 2) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * ((x.height() + 1) / 2) * ((x.width() + 1) / 2));
}

TEST_F(IslandTabsTest, TheCameraTabShowsTheFootageMirroredWhileOnScreenOnly) {
    const CameraMirror::Camera file{"file:portrait", "Portrait", footage(), false, true};
    auto mirror = footageMirror(loop, {file});
    auto tab = std::make_unique<IslandCamera>(model->hub(), *mirror, nullptr);
    tab->resize(668, 206);
    EXPECT_FALSE(mirror->running()) << "nothing before the tab is on screen";
    tab->show();
    EXPECT_TRUE(mirror->running());
    for (int i = 0; i < 600 && mirror->picture().isNull(); ++i) {
        loop.runPending();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(mirror->picture().isNull());
    EXPECT_EQ(mirror->picture().size(), QSize(1280, 720));
    EXPECT_TRUE(tab->badgeShown());
    EXPECT_FALSE(tab->picker()) << "one camera: no picker";
    const QImage frame = mirror->picture();
    ASSERT_TRUE(tab->preview());
    const QImage drawn = tab->preview()->grab().toImage();
    const QImage mirrored = CameraPreview::fill(frame, drawn.size());
    const QImage straight = CameraPreview::fill(frame.mirrored(true, false), drawn.size());
    // Corners are clipped round; the picture itself matches the flipped footage, not the original.
    EXPECT_LT(meanDifference(drawn.copy(40, 40, drawn.width() - 80, drawn.height() - 80),
                             mirrored.copy(40, 40, drawn.width() - 80, drawn.height() - 80)),
              6);
    EXPECT_GT(meanDifference(drawn.copy(40, 40, drawn.width() - 80, drawn.height() - 80),
                             straight.copy(40, 40, drawn.width() - 80, drawn.height() - 80)),
              15);
    // Aspect-filled: the 16:9 footage covers the 300-wide frame without black bars.
    const QRgb middleLeft = drawn.pixel(2, drawn.height() / 2);
    EXPECT_EQ(middleLeft, mirrored.pixel(2, drawn.height() / 2));

    tab->hide();
    EXPECT_FALSE(mirror->running()) << "the camera stops with the tab";
    EXPECT_FALSE(tab->badgeShown());
    tab->show();
    EXPECT_TRUE(mirror->running()) << "and starts again when it comes back";
    tab.reset();
    EXPECT_FALSE(mirror->running());
}

// A computer with no camera at all: the frame says so, with nothing to press, instead of
// staying black; a camera plugged in later brings the picture.
TEST_F(IslandTabsTest, WithoutACameraTheTabSaysSoInItsFrame) {
    std::vector<CameraMirror::Camera> cameras;
    CameraMirror::Hosts hosts{loop};
    hosts.list = [&cameras] { return cameras; };
    hosts.access = [] { return CameraMirror::Access::authorized; };
    CameraMirror mirror(std::move(hosts));
    IslandCamera tab(model->hub(), mirror, nullptr);
    tab.resize(668, 206);
    tab.show();
    EXPECT_EQ(tab.askTitle(), "No camera on this computer");
    EXPECT_EQ(tab.askButton(), nullptr);
    EXPECT_FALSE(tab.badgeShown());
    cameras = {{"file:one", "Front", footage(), true, true}};
    tab.hide();
    tab.show();
    EXPECT_EQ(tab.askTitle(), "");
    EXPECT_TRUE(mirror.running());
    tab.hide();
}

TEST_F(IslandTabsTest, TheCameraTabAsksPicksAndOffersTheNextMeeting) {
    const CameraMirror::Camera one{"file:one", "Front", footage(), true, true};
    const CameraMirror::Camera two{"file:two", "Side", footage(), false, true};
    auto mirror = footageMirror(loop, {one, two});
    // Access states: the request's title and button, and no badge over it.
    struct Case {
        CameraMirror::Access access;
        std::string title, button;
    };
    for (const Case& c : std::vector<Case>{{CameraMirror::Access::notDetermined, "Check yourself before a call", "Allow"},
                                           {CameraMirror::Access::denied, "Camera access is off for PELMORA", "Open Settings"}}) {
        mirror->preview({c.access, {}, std::nullopt, false, {}});
        int settings = 0;
        IslandCamera tab(model->hub(), *mirror, [&settings] { ++settings; });
        tab.resize(668, 206);
        tab.show();
        EXPECT_EQ(tab.askTitle(), c.title);
        EXPECT_FALSE(tab.badgeShown());
        EXPECT_FALSE(mirror->running()) << "the tab does not start the camera without access";
        if (c.access == CameraMirror::Access::denied) {
            click(tab.askButton());
            EXPECT_EQ(settings, 1);
        }
    }

    mirror->preview({CameraMirror::Access::authorized, {}, std::nullopt, false, {}});
    CalendarFeed::Event soon{"standup", "Standup", loop.now() + 59min, loop.now() + 89min, false, QColor(Qt::blue), "Work", std::nullopt, std::nullopt};
    soon.meeting = "https://meet.example.org/standup";
    calendar.set({soon});
    IslandCamera tab(model->hub(), *mirror, nullptr);
    tab.resize(668, 206);
    tab.show();
    ASSERT_TRUE(tab.picker());
    EXPECT_EQ(tab.picker()->count(), 2);
    EXPECT_EQ(tab.picker()->currentText(), "Front") << "the built-in camera is chosen";
    EXPECT_EQ(tab.meetingTitle(), "Standup");
    click(tab.joinButton());
    EXPECT_EQ(calendar.opened, std::vector<std::string>{"standup"});
    // A choice in the picker restarts the running camera on it.
    tab.picker()->activated(1);
    loop.runPending();
    EXPECT_EQ(mirror->selected(), "file:two");
    EXPECT_TRUE(mirror->running());

    // 61 minutes away, or without a link: no row; begun ten minutes ago: the row.
    struct When {
        std::chrono::minutes in;
        bool link;
        bool row;
    };
    for (const When& w : std::vector<When>{{61min, true, false}, {5min, false, false}, {-10min, true, true}}) {
        CalendarFeed::Event event = soon;
        event.start = loop.now() + w.in;
        event.end = event.start + 30min;
        if (!w.link)
            event.meeting.reset();
        calendar.set({event});
        EXPECT_EQ(!tab.meetingTitle().empty(), w.row) << w.in.count();
    }
}

} // namespace
