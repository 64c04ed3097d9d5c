// SPDX-License-Identifier: MIT
// The idle stage on a private X server: music plays, nobody touches the computer, the stage
// opens full screen over the screen with the keyboard, space drives the player without closing
// it, modifiers alone leave it open, Escape closes it and the window that was in front has the
// keyboard again. The window manager shows the full stage full screen and the compact card not.
#include "HubFixture.h"
#include "X11Session.h"
#include "../island/HomeDoubles.h"

#include "island/IslandController.h"
#include "island/IslandPanel.h"
#include "media/MusicStage.h"
#include "media/MusicStageView.h"
#include "media/StagePanel.h"

#include "platform/PlatformHosts.h"
#include "host/X11Display.h"
#include "host/X11Screens.h"

#include <QApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

// After gtest and Qt: Xlib's macros clash with their names.
#include <X11/Xlib.h>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;

namespace {

X11Session* g_session = nullptr;

// Lets the X server and Qt talk until the condition holds; false when it never did.
bool until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition())
            return true;
    }
    return false;
}

class StageX11Test : public HubFixture {
protected:
    StageX11Test() {
        makeModel();
        NowPlayingItem item;
        item.title = "Lanterns";
        item.duration = 214;
        item.playing = true;
        item.rate = 1;
        item.stamp = loop.now();
        playing.current = item;
        model->hub().setNowPlaying(&playing);
        presence->lockedValue = false;
        presence->idleValue = 31;
        MusicStage::Hosts hosts{loop};
        hosts.presence = presence;
        hosts.makeSurface = [this](MusicStage& stage, FeatureHub& suite) {
            auto made = std::make_unique<StagePanel>(stage, suite, StageOutput{}, X11Display::open());
            panel = made.get();
            return made;
        };
        stage = std::make_unique<MusicStage>(std::move(hosts));
    }
    ~StageX11Test() override {
        stage->stop();
        stage.reset();
        model->hub().setNowPlaying(nullptr);
    }
    // Whether the window manager shows the window full screen.
    bool fullScreen(unsigned long window) {
        const auto states = display->atomList(window, "_NET_WM_STATE");
        return std::find(states.begin(), states.end(), display->atom("_NET_WM_STATE_FULLSCREEN")) != states.end();
    }

    std::shared_ptr<X11Display> display = X11Display::open();
    X11Screens screens{display};
    ScopedPlatformHosts platform{PlatformHosts{nullptr, &screens}};
    FakeNowPlaying playing{loop};
    std::shared_ptr<MemorySessionPresence> presence = std::make_shared<MemorySessionPresence>();
    StagePanel* panel = nullptr;
    std::unique_ptr<MusicStage> stage;
};

TEST_F(StageX11Test, TheIdleStageOpensFullScreenTakesTheKeysAndGivesThemBack) {
    auto other = g_session->otherProgramInFront();
    ASSERT_TRUE(other.has_value()) << "xmessage did not come up";
    ASSERT_TRUE(display->connected());
    stage->start(model->hub());
    loop.advance(1s);
    ASSERT_EQ(stage->place(), StageRules::Place::idle);
    ASSERT_NE(panel, nullptr);

    const unsigned long window = panel->winId();
    EXPECT_TRUE(until([&] { return panel->isVisible() && panel->geometry() == QRect(0, 0, 1280, 800); }))
        << panel->geometry().x() << "," << panel->geometry().y() << " " << panel->width() << "x" << panel->height();
    // The keyboard is the stage's: a key typed now reaches it.
    EXPECT_TRUE(until([&] {
        return QGuiApplication::focusWindow() == panel->windowHandle() || g_session->focusedWindow() == window;
    }));
    g_session->xdotool({"key", "space"});
    EXPECT_TRUE(until([&] { return playing.toggles == 1; }));
    EXPECT_EQ(stage->place(), StageRules::Place::idle);
    // Modifiers pressed alone leave it open; the space after them shows they were heard.
    for (const char* modifier : {"Shift_L", "Control_L", "Alt_L", "Super_L", "Shift_R", "Control_R"})
        g_session->xdotool({"key", modifier});
    g_session->xdotool({"key", "space"});
    EXPECT_TRUE(until([&] { return playing.toggles == 2; }));
    EXPECT_EQ(stage->place(), StageRules::Place::idle);

    g_session->xdotool({"key", "Escape"});
    EXPECT_TRUE(until([&] { return stage->place() == StageRules::Place::hidden; }));
    loop.advance(MusicStage::kHideAfterFade);
    EXPECT_TRUE(until([&] { return !panel->isVisible(); }));
    EXPECT_TRUE(until([&] { return g_session->focusedWindow() == other->window; }))
        << "the window in front before has the keyboard again";
}

// A window that covers the whole screen above the full stage: the record stops drawing frames
// while nothing of the stage can be seen, and turns on once the window is gone.
TEST_F(StageX11Test, TheRecordWaitsWhileAnotherWindowCoversTheStageWhole) {
    stage->start(model->hub());
    loop.advance(1s);
    ASSERT_EQ(stage->place(), StageRules::Place::idle);
    ASSERT_NE(panel, nullptr);
    if (!stage->vinylOut())
        stage->toggleVinyl();
    MusicStageView* view = panel->view();
    ASSERT_TRUE(until([&] { return panel->isVisible() && panel->geometry() == QRect(0, 0, 1280, 800); }));
    // Virtual time in frames' steps, the X server heard between them.
    const auto turnFor = [&](std::chrono::milliseconds span) {
        for (auto at = 0ms; at < span; at += 10ms) {
            loop.advance(10ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    };
    turnFor(1s);
    const double turning = view->spin().angle();
    turnFor(500ms);
    ASSERT_NE(view->spin().angle(), turning) << "the record turns while the stage is seen";
    EXPECT_FALSE(view->covered());

    Display* x = display->display();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(x, DefaultScreen(x));
    const Window cover = XCreateWindow(x, display->root(), 0, 0, 1280, 800, 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(x, cover);
    XFlush(x);
    EXPECT_TRUE(until([&] { return view->covered(); })) << "the X server tells of the covering window";
    const double still = view->spin().angle();
    turnFor(2s);
    EXPECT_EQ(view->spin().angle(), still) << "no frames while covered";

    XDestroyWindow(x, cover);
    XFlush(x);
    EXPECT_TRUE(until([&] { return !view->covered(); }));
    turnFor(500ms);
    EXPECT_NE(view->spin().angle(), still) << "it turns on once seen again";
}

TEST_F(StageX11Test, TheFullStageIsFullScreenAndTheCompactCardIsNot) {
    ASSERT_TRUE(display->connected());
    stage->start(model->hub());
    loop.advance(1s);
    ASSERT_EQ(stage->place(), StageRules::Place::idle);
    ASSERT_NE(panel, nullptr);
    const unsigned long window = panel->winId();
    EXPECT_TRUE(until([&] { return panel->isVisible() && fullScreen(window); }));
    // A lock turns the open stage into the card, which leaves full screen and takes its own frame.
    presence->lockedValue = true;
    loop.advance(1s);
    ASSERT_EQ(stage->place(), StageRules::Place::lockScreen);
    const QSize card(int(std::lround(stage->metrics().compactPanel().width)),
                     int(std::lround(stage->metrics().compactPanel().height)));
    EXPECT_TRUE(until([&] { return !fullScreen(window) && panel->size() == card; }))
        << panel->width() << "x" << panel->height();
    // A preview from the card is full screen again.
    stage->preview();
    EXPECT_TRUE(until([&] { return fullScreen(window) && panel->geometry() == QRect(0, 0, 1280, 800); }))
        << panel->width() << "x" << panel->height();
}

// Root children bottom first: whether the top-level holding a comes above the one holding b.
bool stackedAbove(Display* d, unsigned long a, unsigned long b) {
    const auto topLevel = [d](unsigned long w) {
        for (int i = 0; i < 8; ++i) {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(d, w, &root, &parent, &children, &count))
                return 0ul;
            if (children)
                XFree(children);
            if (parent == root)
                return w;
            w = parent;
        }
        return 0ul;
    };
    const unsigned long ta = topLevel(a), tb = topLevel(b);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!ta || !tb || !XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
        return false;
    int ia = -1, ib = -1;
    for (unsigned int i = 0; i < count; ++i) {
        if (children[i] == ta)
            ia = int(i);
        if (children[i] == tb)
            ib = int(i);
    }
    if (children)
        XFree(children);
    return ia >= 0 && ib >= 0 && ia > ib;
}

// The voice assistant listening or speaking while the idle stage covers the screen: the island's
// voice row stays above the stage, and once the assistant is done the stage is on top again.
TEST_F(StageX11Test, TheVoiceRowStaysAboveTheFullStage) {
    ASSERT_TRUE(display->connected());
    auto island = IslandPanel::makeController(model->hub());
    island->show();
    auto* islandPanel = dynamic_cast<IslandPanel*>(island->panel());
    ASSERT_NE(islandPanel, nullptr);
    ASSERT_TRUE(until([&] { return islandPanel->isVisible(); }));
    const unsigned long islandWindow = islandPanel->winId();

    stage->start(model->hub());
    loop.advance(1s);
    ASSERT_EQ(stage->place(), StageRules::Place::idle);
    ASSERT_NE(panel, nullptr);
    const unsigned long window = panel->winId();
    ASSERT_TRUE(until([&] { return panel->isVisible() && fullScreen(window); }));
    EXPECT_TRUE(until([&] { return stackedAbove(display->display(), window, islandWindow); }))
        << "with nothing to say, the stage covers the island";

    for (const auto phase : {IslandVoice::Phase::listening, IslandVoice::Phase::speaking}) {
        model->hub().island().show(IslandVoice{phase, phase == IslandVoice::Phase::listening ? "what's playing" : "Lanterns"});
        EXPECT_TRUE(until([&] { return stackedAbove(display->display(), islandWindow, window); }))
            << "the voice row is above the stage while the assistant " << (phase == IslandVoice::Phase::listening ? "listens" : "speaks");
        EXPECT_TRUE(fullScreen(window)) << "the stage stays full screen";
    }
    model->hub().island().endVoice();
    EXPECT_TRUE(until([&] { return stackedAbove(display->display(), window, islandWindow); }))
        << "the assistant done, the stage is on top again";
    island.reset();
}

// A notice on the island while the idle stage covers the screen, a question (with buttons, as a
// coding agent's request) or a plain one (as those the program posts as it starts, when the stage
// may open at once): the island comes above the stage, where it is seen and its buttons can be
// clicked, and once it is gone the stage is on top again.
TEST_F(StageX11Test, AnIslandNoticeStaysAboveTheFullStage) {
    ASSERT_TRUE(display->connected());
    auto island = IslandPanel::makeController(model->hub());
    island->show();
    auto* islandPanel = dynamic_cast<IslandPanel*>(island->panel());
    ASSERT_NE(islandPanel, nullptr);
    ASSERT_TRUE(until([&] { return islandPanel->isVisible(); }));
    const unsigned long islandWindow = islandPanel->winId();

    stage->start(model->hub());
    loop.advance(1s);
    ASSERT_EQ(stage->place(), StageRules::Place::idle);
    ASSERT_NE(panel, nullptr);
    const unsigned long window = panel->winId();
    ASSERT_TRUE(until([&] { return panel->isVisible() && fullScreen(window); }));
    ASSERT_TRUE(until([&] { return stackedAbove(display->display(), window, islandWindow); }));

    for (const bool question : {true, false}) {
        const char* what = question ? "the question" : "the plain notice";
        IslandNotice notice("hand.raised.fill", QColor(255, 160, 0), question ? "Run a command?" : "Microphones are still off");
        if (question) {
            notice.detail = "rm -rf build";
            notice.actionTitle = "Allow";
            notice.action = [] {};
        }
        notice.duration = 600;
        model->hub().island().post(notice);
        EXPECT_TRUE(until([&] { return stackedAbove(display->display(), islandWindow, window); }))
            << what << " is above the stage";
        EXPECT_TRUE(fullScreen(window)) << "the stage stays full screen";

        // Gone (a question answered elsewhere, as from the phone), the stage is on top again.
        model->hub().island().dismissNotice();
        EXPECT_TRUE(until([&] { return stackedAbove(display->display(), window, islandWindow); }))
            << what << " gone, the stage is on top again";
    }
    island.reset();
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto session = X11Session::start();
    if (!session) {
        std::fprintf(stderr, "Xvfb did not come up\n");
        return 1;
    }
    g_session = session.get();
    ::setenv("DISPLAY", session->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    g_session = nullptr;
    return status;
}
