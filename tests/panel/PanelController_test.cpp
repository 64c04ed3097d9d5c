// SPDX-License-Identifier: MIT
// The panel controller and the root view offscreen on virtual time: the taskbar entry (the way
// in without a tray host, and the dock preference), the hot key, the panel's keys, the more
// menu, dragging with snap-back, resizing with clamping, and the pictures of the dump.
#include "PanelFixture.h"

#include "actions/AIService.h"
#include "automations/AutomationsPane.h"
#include "app/ScriptedControl.h"
#include "actions/ActionEngine.h"
#include "actions/ActionsHub.h"
#include "convert/FormatWheelHub.h"
#include "island/IslandFiles.h"
#include "spine/FeatureGroup.h"
#include "panel/FeaturesPane.h"
#include "panel/MoreMenu.h"
#include "panel/PaneViews.h"
#include "panel/PanelController.h"
#include "phonelink/CloudPhrases.h"
#include "panel/PanelHeader.h"
#include "panel/PanelPlacement.h"
#include "panel/RootView.h"

#include "platform/HotKeyCenter.h"
#include "platform/PlatformHosts.h"
#include "platform/kit/GlassIconButton.h"
#include "platform/kit/GlassSwitch.h"
#include "platform/kit/ToastView.h"

#include "host/MemoryEventTap.h"
#include "host/MemoryHotKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QUrl>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QScrollArea>
#include <QScrollBar>

#include <gmock/gmock.h>

#include <filesystem>

#include <unistd.h>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

// The hot-key centre keeps the host it first met, so one lives for the whole run.
MemoryEventTap& taps();
MemoryHotKeys& hotKeys() {
    static MemoryHotKeys keys;
    static ScopedPlatformHosts hosts([] {
        PlatformHosts h;
        h.hotKeys = &keys;
        h.events = &taps();
        return h;
    }());
    return keys;
}
MemoryEventTap& taps() {
    static MemoryEventTap tap;
    return tap;
}

constexpr std::uint32_t kS = 1;
constexpr std::uint32_t kControlOption = 0x1000 | 0x800;

class PanelControllerTest : public test::PanelFixture {
protected:
    PanelControllerTest() { hotKeys(); }
    ~PanelControllerTest() override { controller.reset(); }

    PanelController& start(bool show = false) {
        controller = std::make_unique<PanelController>(*model, [this] { ++quits; });
        controller->start(show);
        return *controller;
    }
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QCoreApplication::sendEvent(controller->panel(), &press);
    }
    void showNow() {
        controller->show();
        loop.advance(300ms);
    }
    // Off the screen: hidden, or minimised in the taskbar.
    static bool closed(const PanelController& panel) {
        return !panel.shown() && (!panel.panel()->isVisible() || panel.panel()->isMinimized());
    }
    // The program's windows that are up, hidden or minimised ones apart.
    static std::vector<QWidget*> windowsOnScreen() {
        std::vector<QWidget*> out;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && !top->isMinimized())
                out.push_back(top);
        return out;
    }

    std::unique_ptr<PanelController> controller;
    int quits = 0;
};

TEST_F(PanelControllerTest, WithoutATrayHostThePanelWaitsInTheTaskbarAsTheWayIn) {
    PanelController& panel = start(true);
    EXPECT_TRUE(model->hub().started()) << "the model starts first";
    EXPECT_TRUE(model->hotKeyReady());
    EXPECT_TRUE(panel.listed());
    EXPECT_TRUE(panel.panel()->isMinimized()) << "in the taskbar before it is first shown";
    EXPECT_TRUE(windowsOnScreen().empty());
    loop.advance(1s);
    EXPECT_FALSE(model->statusVisible());
    loop.advance(300ms);
    EXPECT_TRUE(panel.shown()) << "shown one second after start";
    EXPECT_TRUE(model->panelVisible());
    EXPECT_EQ(windowsOnScreen(), std::vector<QWidget*>{panel.panel()}) << "no other window stands in for it";
    EXPECT_EQ(panel.panel()->windowTitle(), "PELMORA");
    EXPECT_FALSE(panel.panel()->windowIcon().isNull());
    EXPECT_EQ(panel.panel()->windowType(), Qt::Window) << "an ordinary window, which task bars list";

    panel.hide(false);
    EXPECT_TRUE(closed(panel));
    EXPECT_TRUE(panel.panel()->isMinimized()) << "minimised into the taskbar";
    EXPECT_FALSE(model->panelVisible());
    // Its taskbar entry clicked: the window manager restores it, and it opens.
    panel.panel()->setWindowState(Qt::WindowNoState);
    loop.advance(300ms);
    EXPECT_TRUE(panel.shown());
    EXPECT_TRUE(model->panelVisible());
    // The entry clicked again: minimised by the window manager, it is closed.
    panel.panel()->setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(model->panelVisible());
    EXPECT_TRUE(closed(panel));
}

TEST_F(PanelControllerTest, TheTaskbarEntryFollowsTheDockPreferenceWhileTheTrayIconIsSeen) {
    PanelController& panel = start(false);
    loop.advance(1s);
    model->setStatusVisible(true);
    model->setShowInDock(false);
    EXPECT_FALSE(panel.listed());
    EXPECT_EQ(panel.panel()->windowType(), Qt::Tool) << "a tool window, which task bars leave out";
    EXPECT_FALSE(panel.panel()->isVisible()) << "closed, it is nowhere";
    showNow();
    EXPECT_TRUE(panel.shown());
    EXPECT_EQ(panel.panel()->windowType(), Qt::Tool);
    panel.hide(false);
    EXPECT_FALSE(panel.panel()->isVisible());

    model->setShowInDock(true);
    EXPECT_TRUE(panel.listed());
    EXPECT_EQ(panel.panel()->windowType(), Qt::Window);
    EXPECT_TRUE(panel.panel()->isMinimized());
    showNow();
    EXPECT_TRUE(panel.shown());
    // Turned off while open (from the settings pane): it stays open, and closes out of the taskbar.
    model->setShowInDock(false);
    EXPECT_FALSE(panel.listed());
    EXPECT_TRUE(panel.shown());
    panel.hide(false);
    EXPECT_EQ(panel.panel()->windowType(), Qt::Tool);
    EXPECT_FALSE(panel.panel()->isVisible());
    EXPECT_TRUE(windowsOnScreen().empty());
}

TEST_F(PanelControllerTest, TheHotKeyTogglesThePanelAndALoginLaunchStaysClosed) {
    PanelController& panel = start(false);
    loop.advance(2s);
    EXPECT_FALSE(panel.shown());
    ASSERT_TRUE(hotKeys().press(kS, kControlOption));
    loop.advance(300ms);
    EXPECT_TRUE(panel.shown());
    ASSERT_TRUE(hotKeys().press(kS, kControlOption));
    loop.advance(300ms);
    EXPECT_TRUE(closed(panel));
    EXPECT_FALSE(model->panelVisible());
    // A second press before the fade-in's first step (a busy machine) still closes it.
    ASSERT_TRUE(hotKeys().press(kS, kControlOption));
    EXPECT_TRUE(panel.shown());
    ASSERT_TRUE(hotKeys().press(kS, kControlOption));
    loop.advance(300ms);
    EXPECT_TRUE(closed(panel));
}

TEST_F(PanelControllerTest, ThePanelMinimisedMidwayThroughItsFadeInIsMovedNoMore) {
    // Moves asked of a window the window manager is minimising make it restore the window.
    struct Moves : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            count += event->type() == QEvent::Move || event->type() == QEvent::Resize;
            return false;
        }
    } moves;
    PanelController& panel = start(false);
    loop.advance(2s);
    ASSERT_TRUE(panel.listed()) << "no tray host: the panel closes into its taskbar entry";
    ASSERT_TRUE(hotKeys().press(kS, kControlOption));
    loop.advance(50ms);
    ASSERT_TRUE(panel.shown());
    ASSERT_TRUE(panel.panel()->windowOpacity() < 0.99) << "still fading in";
    panel.panel()->installEventFilter(&moves);
    ASSERT_TRUE(hotKeys().press(kS, kControlOption));
    EXPECT_TRUE(panel.panel()->isMinimized());
    const int atMinimise = moves.count;
    loop.advance(300ms);
    EXPECT_EQ(moves.count, atMinimise) << "the fade-in went on moving the minimised window";
    EXPECT_DOUBLE_EQ(panel.panel()->windowOpacity(), 1.0) << "restored later, it is whole";
    EXPECT_TRUE(closed(panel));
    panel.panel()->removeEventFilter(&moves);
}

TEST_F(PanelControllerTest, EscapeClosesTheMenuFirstThenThePanel) {
    PanelController& panel = start();
    showNow();
    model->toggleMenu();
    key(Qt::Key_Escape);
    EXPECT_FALSE(model->menuOpen());
    EXPECT_TRUE(panel.shown());
    key(Qt::Key_Escape);
    loop.advance(300ms);
    EXPECT_TRUE(closed(panel));
}

TEST_F(PanelControllerTest, DigitsSelectPanesAndControlKeysHideQuitAndOpenSettings) {
    PanelController& panel = start();
    showNow();
    key(Qt::Key_6, Qt::NoModifier, "6");
    EXPECT_EQ(model->pane(), Pane::features);
    key(Qt::Key_3, Qt::NoModifier, "3");
    EXPECT_EQ(model->pane(), Pane::system);
    key(Qt::Key_9, Qt::NoModifier, "9");
    key(Qt::Key_0, Qt::NoModifier, "0");
    key(Qt::Key_3, Qt::ShiftModifier, "3");
    EXPECT_EQ(model->pane(), Pane::system);
    key(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(model->pane(), Pane::settings);
    key(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(panel.shown()) << "Ctrl+Shift+W is passed on";
    key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    key(Qt::Key_W, Qt::ControlModifier);
    loop.advance(300ms);
    EXPECT_TRUE(closed(panel));
}

TEST_F(PanelControllerTest, ResizingClampsAndIsRemembered) {
    PanelController& panel = start();
    showNow();
    ASSERT_TRUE(model->resizePanel);
    model->resizePanel(300, 5000);
    EXPECT_EQ(panel.panel()->width(), 400);
    EXPECT_GE(panel.panel()->height(), 520);
    EXPECT_LE(panel.panel()->height(), 1120);
    EXPECT_EQ(store.real("panelWidth"), 400);
    model->resizePanel(520, 600);
    EXPECT_EQ(panel.panel()->size(), QSize(520, 600));
    EXPECT_EQ(PanelPlacement::size(store), (Size{520, 600}));
}

TEST_F(PanelControllerTest, ADragNearHomeSnapsBackAndAFarOneIsRemembered) {
    PanelController& panel = start();
    showNow();
    const QPoint home = panel.panel()->pos();
    QCursor::setPos(500, 400);
    model->dragPanel();
    QCursor::setPos(510, 410);
    model->dragPanel();
    EXPECT_TRUE(panel.dragging());
    loop.advance(300ms);
    EXPECT_FALSE(panel.dragging());
    EXPECT_FALSE(store.contains("panelLeft"));
    EXPECT_EQ(panel.panel()->pos(), home);

    QCursor::setPos(500, 400);
    model->dragPanel();
    QCursor::setPos(300, 500);
    model->dragPanel();
    loop.advance(300ms);
    EXPECT_EQ(store.real("panelLeft"), home.x() - 200);
    EXPECT_EQ(store.real("panelTop"), home.y() + 100);
}

TEST_F(PanelControllerTest, AClickElsewhereHidesUnlessPinned) {
    PanelController& panel = start();
    showNow();
    model->togglePinned();
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(panel.panel(), &deactivate);
    loop.advance(300ms);
    EXPECT_TRUE(panel.shown());
    model->togglePinned();
    QCoreApplication::sendEvent(panel.panel(), &deactivate);
    loop.advance(300ms);
    EXPECT_TRUE(closed(panel));
}

TEST_F(PanelControllerTest, TheFeaturesTabsLineIsTheCatalogueTally) {
    start();
    EXPECT_EQ(model->subtitle(Pane::features), "47 of 65 turned on");
    model->hub().settings.island = false;
    EXPECT_EQ(model->subtitle(Pane::features), "31 of 65 turned on");
}

TEST_F(PanelControllerTest, TheFeaturesHeaderCountsTheSwitchesAndTheListKeepsItsPlace) {
    start();
    showNow();
    controller->panel()->activateWindow();
    settle();
    ASSERT_EQ(QApplication::activeWindow(), controller->panel());
    RootView& root = *controller->root();
    auto* pane = dynamic_cast<FeaturesPane*>(root.paneView());
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(root.header()->subtitle().toStdString(), "47 of 65 turned on");
    auto* bar = root.paneScroll()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 400) << "the cards are taller than the panel";
    const auto cardOf = [pane](const std::string& id) {
        for (const auto& card : pane->cards())
            if (card.group == id)
                return card;
        return FeaturesPane::CardView{};
    };
    // A click gives the control the keyboard focus before it acts, as a mouse press does.
    const auto press = [](QWidget* control) {
        auto* button = qobject_cast<QAbstractButton*>(control);
        ASSERT_NE(button, nullptr);
        button->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(button->hasFocus());
        button->click();
    };
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();

    struct Step {
        const char* what;
        std::function<void()> act;
        const char* subtitle; // at once, before the pane rebuilds
    };
    const std::vector<Step> steps{
        {"a main switch off", [&] { press(cardOf("island").mainSwitch); }, "31 of 65 turned on"},
        {"an options click", [&] { press(cardOf("windows").footerButton); }, "31 of 65 turned on"},
        {"an option on", [&] { press(cardOf("windows").rowSwitches.back()); }, "32 of 65 turned on"},
        {"the main switch on again", [&] { press(cardOf("island").mainSwitch); }, "48 of 65 turned on"},
        {"fewer options", [&] { press(cardOf("windows").footerButton); }, "48 of 65 turned on"},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(root.header()->subtitle().toStdString(), step.subtitle) << step.what;
        settle();
        EXPECT_EQ(root.header()->subtitle().toStdString(), step.subtitle) << step.what;
        EXPECT_EQ(bar->value(), place) << step.what;
    }
    EXPECT_FALSE(cardOf("windows").expanded);
}

// --- the root view

class RootViewTest : public test::PanelFixture {
protected:
    RootViewTest() { PanelController(*model, nullptr); }
};

TEST_F(RootViewTest, OnlyExistingPanesHaveTabsAndTheShownPaneStandsInForAMissingOne) {
    RootView root(*model, true);
    ASSERT_EQ(root.tabs().size(), 1u) << "the features pane alone exists";
    EXPECT_EQ(root.tabs()[0]->toolTip(), "Features");
    EXPECT_EQ(model->pane(), Pane::energy);
    EXPECT_EQ(root.shownPane(), Pane::features);
    EXPECT_EQ(root.header()->title(), "Features");
    EXPECT_EQ(root.resizeEdges(), nullptr) << "no grips in the pictures";
    RootView live(*model, false);
    ASSERT_NE(live.resizeEdges(), nullptr);
}

TEST_F(RootViewTest, TheMoreMenuOpensOverADimmedPanelAndATapClosesIt) {
    RootView root(*model, false);
    root.header()->moreButton()->click();
    ASSERT_TRUE(model->menuOpen());
    ASSERT_NE(root.moreMenu(), nullptr);
    EXPECT_TRUE(root.header()->moreButton()->isSelected());
    EXPECT_EQ(root.moreMenu()->x(), 400 - 14 - 248);
    // Below the header, its subtitle whole above the menu's edge.
    EXPECT_EQ(root.moreMenu()->y(), root.header()->geometry().bottom() + 1 + 4);
    ASSERT_FALSE(root.moreMenu()->rows().empty());
    EXPECT_EQ(root.moreMenu()->rows().back()->titleText(), "Quit PELMORA");
    root.moreMenu()->keepOpen()->click();
    EXPECT_TRUE(model->pinned());
    EXPECT_TRUE(model->menuOpen()) << "keep open leaves the menu open";
    click(root.dimmer());
    EXPECT_FALSE(model->menuOpen());
    EXPECT_EQ(root.moreMenu(), nullptr);
}

TEST_F(RootViewTest, TheMoreMenusGroundHidesThePaneBelowIt) {
    RootView root(*model, false);
    root.header()->moreButton()->click();
    MoreMenu* menu = root.moreMenu();
    ASSERT_NE(menu, nullptr);
    // The menu alone, on nothing: wherever its rows stand, nothing below may show through.
    QImage image(menu->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    menu->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int seeThrough = 0;
    for (int y = 24; y < image.height() - 24; y += 3)
        for (int x = 24; x < image.width() - 24; x += 3)
            seeThrough += qAlpha(image.pixel(x, y)) < 250;
    EXPECT_EQ(seeThrough, 0);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "outside the rounded corner";
}

TEST_F(RootViewTest, AToastSitsAboveTheTabBarAndScrollingToTheEndReachesTheBottom) {
    RootView root(*model, true);
    root.show();
    settle();
    model->showToast(Toast("checkmark.circle.fill", "Saved"));
    ASSERT_NE(root.toastView(), nullptr);
    EXPECT_LE(root.toastView()->geometry().bottom(), root.tabBar()->y());
    model->requestScrollToEnd();
    auto* bar = root.paneScroll()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    loop.advance(4s);
    EXPECT_EQ(root.toastView(), nullptr);
}

TEST_F(RootViewTest, ThePictureIsThePanelsSizeWithRoundCornersOnThePreviewWallpaper) {
    RootView root(*model, true);
    root.setAttribute(Qt::WA_DontShowOnScreen);
    root.show();
    settle();
    QImage image(400, 656, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    root.render(&image);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "outside the rounded corner";
    EXPECT_EQ(qAlpha(image.pixel(399, 655)), 0);
    const QColor middle = image.pixelColor(200, 10);
    EXPECT_EQ(middle.alpha(), 255);
    EXPECT_LT(middle.lightness(), 90) << "dark body over the wallpaper";
}

} // namespace

// A person adding a template in their language gets its name in that language: the editor's
// pictures make their sample once the picture's language is set.
TEST_F(PanelControllerTest, TheEditorsPicturesShowTheTemplateNamedInThePicturesLanguage) {
    PanelController& panel = start();
    struct Case {
        const char* name;
        const char* language;
        const char* shown;
    };
    const Case cases[] = {{"automations-edit", nullptr, "PDF in Downloads"},
                          {"automations-edit-ru", "ru", "PDF в Загрузках"},
                          {"automations-edit-end-uk", "uk", "PDF у Завантаженнях"},
                          {"automations-edit-fr", "fr", "PDF dans Téléchargements"}};
    for (const Case& c : cases) {
        const Language before = panel.showDumpEntry({c.name, int(Pane::automations), false, false, c.language});
        EXPECT_EQ(before, Language::en) << c.name;
        const auto& sample = AutomationsPreview::shared().automation();
        ASSERT_TRUE(sample) << c.name;
        EXPECT_EQ(sample->name, c.shown) << c.name;
        model->setLanguage(before);
    }
    panel.showDumpEntry({"automations", int(Pane::automations), false, false, "fr"});
    EXPECT_FALSE(AutomationsPreview::shared().automation());
    model->setLanguage(Language::en);
}

TEST_F(PanelControllerTest, TheControllerStartsTheActionsAndTheirAIClient) {
    store.set("ai.provider", std::string("groq"));
    start();
    ASSERT_TRUE(AIService::shared());
    EXPECT_EQ(AIService::shared()->provider(), AIService::Provider::groq);
    EXPECT_EQ(ActionEngine::environment().live, &model->hub().live());
    EXPECT_EQ(ActionEngine::environment().loop, &model->loop());
    controller.reset();
    EXPECT_FALSE(AIService::shared());
    EXPECT_FALSE(ActionEngine::environment().live);
}

TEST_F(PanelControllerTest, TheQaCommandsDriveTheContextActionsPanel) {
    start();
    ContextActionsPanel& panel = controller->actions().contextActions();
    ScriptedControl::run(model->hub(), "context.url");
    ASSERT_TRUE(panel.isOpen());
    EXPECT_TRUE(panel.model().context().url);
    ScriptedControl::run(model->hub(), "context.text");
    EXPECT_EQ(panel.model().actions().front().id, "ai.summarize");
    ScriptedControl::run(model->hub(), "context.run.text.count");
    EXPECT_EQ(panel.model().stageID(), "result.text.count");
    ScriptedControl::run(model->hub(), "context.close");
    EXPECT_FALSE(panel.isOpen());
}

// The icon is there before the features start: one of them (the calendar's first connection)
// can hold the start for seconds, and the person sees the program meanwhile.
TEST_F(PanelControllerTest, TheTrayIconIsMadeBeforeTheFeaturesStart) {
    int applied = 0;
    bool iconWhenApplied = false, menuWhenApplied = false;
    model->hub().addApplyStep({"tray-watch", [&](const SuiteSettings&) {
                                   if (applied++ == 0 && controller) {
                                       iconWhenApplied = controller->trayIcon() != nullptr;
                                       menuWhenApplied = iconWhenApplied && controller->trayIcon()->contextMenu();
                                   }
                               }});
    PanelController& panel = start();
    ASSERT_GE(applied, 1) << "the features were not started";
    EXPECT_TRUE(iconWhenApplied);
    EXPECT_TRUE(menuWhenApplied);
    ASSERT_TRUE(panel.trayIcon());
    EXPECT_FALSE(panel.trayIcon()->icon().isNull());
}

TEST_F(PanelControllerTest, TheTrayMenuOffersAboutOnceAWindowIsBroughtAndNoAccountWindow) {
    int shown = 0;
    PaneViews::setAbout([&shown] { ++shown; });
    PanelController& panel = start();
    ASSERT_TRUE(panel.trayIcon() && panel.trayIcon()->contextMenu());
    QStringList titles;
    QAction* about = nullptr;
    for (QAction* action : panel.trayIcon()->contextMenu()->actions()) {
        titles << action->text();
        if (action->text() == "About PELMORA")
            about = action;
    }
    EXPECT_FALSE(titles.contains(QString::fromUtf8(CloudPhrases::title.text().data())));
    ASSERT_TRUE(about) << titles.join("|").toStdString();
    about->trigger();
    EXPECT_EQ(shown, 1);
    PaneViews::setAbout(nullptr);
}

TEST_F(PanelControllerTest, OpenAISettingsShowsTheSettingsAtTheAICard) {
    // Without a settings tab the link leads to the features.
    {
        PanelController& panel = start();
        panel.actions().contextActions().openAISettings();
        EXPECT_EQ(model->pane(), Pane::features);
        controller.reset();
    }
    PaneViews::add(Pane::settings, [](AppModel&) -> QWidget* { return new QWidget; });
    PanelController& panel = start();
    ASSERT_TRUE(model->hub().openAISettings);
    panel.actions().contextActions().openAISettings();
    EXPECT_EQ(model->pane(), Pane::settings);
    EXPECT_EQ(model->revealedCard(), "ai");
    EXPECT_TRUE(panel.panel()->isVisible());
}

namespace {

// A settings card that watches the AI client, as the AI card does: whether the client was still
// there when the card went.
class WatchesTheAIClient : public QWidget {
public:
    explicit WatchesTheAIClient(std::shared_ptr<std::optional<bool>> there)
        : m_there(std::move(there)), m_client(AIService::shared()) {}
    ~WatchesTheAIClient() override { *m_there = m_client && AIService::shared() == m_client; }

private:
    std::shared_ptr<std::optional<bool>> m_there;
    AIService* m_client;
};

} // namespace

// The settings' cards stop watching the AI client as they go: the panel goes before the client.
TEST_F(PanelControllerTest, TheSettingsCardsGoBeforeTheAIClientTheyWatch) {
    auto there = std::make_shared<std::optional<bool>>();
    PaneViews::add(Pane::settings, [there](AppModel&) -> QWidget* { return new WatchesTheAIClient(there); });
    PanelController& panel = start();
    ASSERT_TRUE(AIService::shared());
    panel.actions().contextActions().openAISettings();
    ASSERT_EQ(model->pane(), Pane::settings);
    ASSERT_FALSE(there->has_value()) << "the settings card is gone already";
    controller.reset();
    ASSERT_TRUE(there->has_value()) << "the settings card outlived the panel";
    EXPECT_TRUE(**there) << "the AI client went before the settings card that watches it";
    PaneViews::add(Pane::settings, [](AppModel&) -> QWidget* { return new QWidget; });
}

TEST_F(PanelControllerTest, CtrlAltATogglesTheContextActionsWhileTheyAreOn) {
    constexpr std::uint32_t kA = 0;
    start();
    ContextActionsPanel& panel = controller->actions().contextActions();
    ASSERT_TRUE(HotKeyCenter::shared().isRegistered("context.actions"));
    // No keys reach another application here: the selection reader gives up after 0.45 s and
    // the panel opens on the clipboard.
    ASSERT_TRUE(hotKeys().press(kA, kControlOption));
    loop.advance(600ms);
    EXPECT_TRUE(panel.isOpen());
    EXPECT_TRUE(panel.model().context().fromClipboard);
    ASSERT_TRUE(hotKeys().press(kA, kControlOption));
    EXPECT_FALSE(panel.isOpen());

    // The suite's "context.open" action opens them the same way, and only while they are on.
    ASSERT_TRUE(model->hub().openContextActions);
    model->hub().openContextActions();
    loop.advance(600ms);
    EXPECT_TRUE(panel.isOpen());
    panel.close();

    ASSERT_TRUE(hotKeys().press(kA, kControlOption));
    loop.advance(600ms);
    ASSERT_TRUE(panel.isOpen());
    model->hub().settings.contextActions = false;
    EXPECT_FALSE(panel.isOpen()) << "turning the actions off closes the panel";
    model->hub().openContextActions();
    loop.advance(600ms);
    EXPECT_FALSE(panel.isOpen()) << "the action does nothing while they are off";
    EXPECT_FALSE(HotKeyCenter::shared().isRegistered("context.actions"));
    EXPECT_FALSE(hotKeys().press(kA, kControlOption));
    model->hub().settings.contextActions = true;
    EXPECT_TRUE(HotKeyCenter::shared().isRegistered("context.actions"));

    controller.reset();
    EXPECT_FALSE(HotKeyCenter::shared().isRegistered("context.actions"));
}

TEST_F(PanelControllerTest, CtrlAltCTogglesTheFormatWheelOnTheSelectionWhileItIsOn) {
    constexpr std::uint32_t kC = 8;
    char folder[] = "/tmp/pelmora-wheel-key-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::filesystem::path picture = std::filesystem::path(folder) / "red.png";
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(picture.string()), "PNG"));
    start();
    FormatWheel& wheel = controller->formatWheel().wheel();
    ASSERT_TRUE(HotKeyCenter::shared().isRegistered("format.wheel"));
    // Nothing is copied from another application here, so the reader takes the clipboard's file.
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(picture.string()))});
    QGuiApplication::clipboard()->setMimeData(mime);
    ASSERT_TRUE(hotKeys().press(kC, kControlOption));
    loop.advance(600ms);
    ASSERT_TRUE(wheel.isOpen());
    EXPECT_EQ(wheel.model().files(), std::vector<std::filesystem::path>{picture});
    EXPECT_TRUE(wheel.model().fromClipboard());
    ASSERT_TRUE(hotKeys().press(kC, kControlOption));
    EXPECT_FALSE(wheel.isOpen()) << "a second press closes it";

    // The island's "Convert…" entries open it on their file.
    ASSERT_TRUE(IslandFiles::hooks().convert);
    IslandFiles::hooks().convert(picture);
    ASSERT_TRUE(wheel.isOpen());
    EXPECT_FALSE(wheel.model().fromClipboard());

    model->hub().settings.formatWheel = false;
    EXPECT_FALSE(wheel.isOpen()) << "turning the wheel off closes it";
    EXPECT_FALSE(HotKeyCenter::shared().isRegistered("format.wheel"));
    EXPECT_FALSE(hotKeys().press(kC, kControlOption));
    model->hub().settings.formatWheel = true;
    EXPECT_TRUE(HotKeyCenter::shared().isRegistered("format.wheel"));

    controller.reset();
    EXPECT_FALSE(HotKeyCenter::shared().isRegistered("format.wheel"));
    QGuiApplication::clipboard()->clear();
    std::filesystem::remove_all(folder);
}

TEST_F(PanelControllerTest, ClicksAwayAndAnotherApplicationInFrontCloseTheContextActions) {
    start();
    ActionsHub& hub = controller->actions();
    ContextActionsPanel& panel = hub.contextActions();
    ScriptedControl::run(model->hub(), "context.text");
    loop.advance(300ms);
    ASSERT_TRUE(panel.isOpen());
    ASSERT_TRUE(taps().installed()) << "the panel listens to the session's clicks while open";

    // A click on the panel itself comes in too and leaves it open.
    const QWidget* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->size() == QSize(600, 440))
            window = top;
    ASSERT_TRUE(window);
    const QPoint inside = window->frameGeometry().center();
    InputEvent click;
    click.type = InputEventType::leftMouseDown;
    click.location = Point{static_cast<double>(inside.x()), static_cast<double>(inside.y())};
    taps().deliver(click);
    loop.runPending();
    EXPECT_TRUE(panel.isOpen());

    // The menu of "Share…" keeps it open through clicks and switches.
    panel.setSharing(true);
    click.type = InputEventType::rightMouseDown;
    click.location = Point{static_cast<double>(window->frameGeometry().right() + 40), 5};
    taps().deliver(click);
    loop.runPending();
    hub.frontChanged(4242);
    EXPECT_TRUE(panel.isOpen());
    panel.setSharing(false);

    hub.frontChanged(static_cast<std::int32_t>(::getpid()));
    EXPECT_TRUE(panel.isOpen()) << "this program in front is no other application";
    taps().deliver(click);
    loop.runPending();
    EXPECT_FALSE(panel.isOpen());
    EXPECT_FALSE(taps().installed()) << "closed, it stops listening";

    ScriptedControl::run(model->hub(), "context.text");
    hub.frontChanged(std::nullopt);
    EXPECT_TRUE(panel.isOpen()) << "no front application when it opened, none now";
    hub.frontChanged(4242);
    EXPECT_FALSE(panel.isOpen());
}
