// SPDX-License-Identifier: MIT
#include "panel/PanelController.h"

#include "automations/AutomationTemplates.h"
#include "automations/AutomationsPane.h"

#include "spine/FeatureGroup.h"
#include "panel/PaneViews.h"
#include "panel/PanelDumps.h"
#include "panel/ViewPictures.h"
#include "platform/kit/PictureFile.h"
#include "island/IslandAgents.h"
#include "island/IslandAgentsRender.h"
#include "island/IslandFiles.h"
#include "panel/PanelPlacement.h"
#include "panel/RootView.h"

#include "platform/kit/QtText.h"
#include "panel/AppModel.h"

#include "island/IslandRenders.h"
#include "island/PandaView.h"

#include "actions/ActionsHub.h"
#include "actions/ActionsKeychain.h"
#include "actions/ContextPanelPhrases.h"
#include "actions/ContextView.h"
#include "convert/FormatWheelHub.h"
#include "convert/FormatWheelView.h"

#include "phonelink/BeamPictures.h"
#include "phonelink/CloudCard.h"
#include "phonelink/PairView.h"

#include "host/MemoryKeychain.h"
#include "host/X11Display.h"
#include "host/StartTrace.h"
#include "host/SecretServiceKeychain.h"

#include "platform/HotKeyCenter.h"
#include "platform/kit/IconRenderer.h"
#include "platform/kit/Mark.h"
#include "platform/kit/Metrics.h"
#include "platform/kit/Overlay.h"
#include "platform/kit/StoneMark.h"
#include "platform/kit/Symbols.h"
#include "platform/kit/TextFit.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cstdio>
#include <unistd.h>

namespace pelmora {

namespace {

constexpr int kStatusLevel = 25;
constexpr auto kFirstCheck = std::chrono::seconds(1);
constexpr auto kCheckEvery = std::chrono::seconds(15);
constexpr auto kScreenSettle = std::chrono::milliseconds(500);
constexpr auto kSettle = std::chrono::milliseconds(250);

constexpr PanelController::DumpEntry kDump[] = {
    {"energy", int(Pane::energy), false, false},
    {"sound", int(Pane::sound), false, false},
    {"sound-end", int(Pane::sound), false, true},
    {"system", int(Pane::system), false, false},
    {"system-end", int(Pane::system), false, true},
    {"work", int(Pane::work), false, false},
    {"work-end", int(Pane::work), false, true},
    {"tools", int(Pane::tools), false, false},
    {"features", int(Pane::features), false, false},
    {"automations", int(Pane::automations), false, false},
    {"automations-edit", int(Pane::automations), false, false},
    {"automations-edit-end", int(Pane::automations), false, true},
    {"settings", int(Pane::settings), false, false},
    {"settings-end", int(Pane::settings), false, true},
    {"energy-ru", int(Pane::energy), false, false, "ru"},
    {"energy-uk", int(Pane::energy), false, false, "uk"},
    {"energy-fr", int(Pane::energy), false, false, "fr"},
    {"sound-ru", int(Pane::sound), false, false, "ru"},
    {"sound-uk", int(Pane::sound), false, false, "uk"},
    {"sound-fr", int(Pane::sound), false, false, "fr"},
    {"system-ru", int(Pane::system), false, false, "ru"},
    {"system-uk", int(Pane::system), false, false, "uk"},
    {"system-fr", int(Pane::system), false, false, "fr"},
    {"work-ru", int(Pane::work), false, false, "ru"},
    {"work-uk", int(Pane::work), false, false, "uk"},
    {"work-fr", int(Pane::work), false, false, "fr"},
    {"tools-ru", int(Pane::tools), false, false, "ru"},
    {"tools-uk", int(Pane::tools), false, false, "uk"},
    {"tools-fr", int(Pane::tools), false, false, "fr"},
    {"features-ru", int(Pane::features), false, false, "ru"},
    {"features-uk", int(Pane::features), false, false, "uk"},
    {"features-fr", int(Pane::features), false, false, "fr"},
    {"automations-ru", int(Pane::automations), false, false, "ru"},
    {"automations-uk", int(Pane::automations), false, false, "uk"},
    {"automations-fr", int(Pane::automations), false, false, "fr"},
    {"settings-ru", int(Pane::settings), false, false, "ru"},
    {"settings-uk", int(Pane::settings), false, false, "uk"},
    {"settings-fr", int(Pane::settings), false, false, "fr"},
    {"sound-end-ru", int(Pane::sound), false, true, "ru"},
    {"sound-end-uk", int(Pane::sound), false, true, "uk"},
    {"sound-end-fr", int(Pane::sound), false, true, "fr"},
    {"system-end-ru", int(Pane::system), false, true, "ru"},
    {"system-end-uk", int(Pane::system), false, true, "uk"},
    {"system-end-fr", int(Pane::system), false, true, "fr"},
    {"work-end-ru", int(Pane::work), false, true, "ru"},
    {"work-end-uk", int(Pane::work), false, true, "uk"},
    {"work-end-fr", int(Pane::work), false, true, "fr"},
    {"settings-end-ru", int(Pane::settings), false, true, "ru"},
    {"settings-end-uk", int(Pane::settings), false, true, "uk"},
    {"settings-end-fr", int(Pane::settings), false, true, "fr"},
    {"automations-edit-ru", int(Pane::automations), false, false, "ru"},
    {"automations-edit-uk", int(Pane::automations), false, false, "uk"},
    {"automations-edit-fr", int(Pane::automations), false, false, "fr"},
    {"automations-edit-end-ru", int(Pane::automations), false, true, "ru"},
    {"automations-edit-end-uk", int(Pane::automations), false, true, "uk"},
    {"automations-edit-end-fr", int(Pane::automations), false, true, "fr"},
    {"menu", int(Pane::energy), true, false},
};


Rect toRect(const QRect& r) { return {double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }

QRect toQRect(const Rect& r) {
    return {int(std::lround(r.minX())), int(std::lround(r.minY())), int(std::lround(r.width())),
            int(std::lround(r.height()))};
}

// The application's icon for the panel's taskbar entry, at the sizes task bars and window
// switchers ask for.
QIcon panelTaskbarIcon() {
    QIcon icon;
    for (int pixels : {16, 24, 32, 48, 64, 128, 256})
        if (auto image = IconRenderer::render(pixels))
            icon.addPixmap(QPixmap::fromImage(*image));
    return icon;
}

// The context actions' shortcut.
constexpr const char* kContextKey = "context.actions";
// The format wheel's shortcut.
constexpr const char* kWheelKey = "format.wheel";

// A feature's shortcut follows its switch, now and on every change: on, the key is held (a clash
// is told on stderr); off, the key is let go and the feature's window closes.
int followSwitch(Setting<bool>& on, const char* id, KeyCombo combo, std::function<void()> press,
                 std::function<void()> off, const char* taken) {
    auto apply = [&on, id, combo, press = std::move(press), off = std::move(off), taken] {
        HotKeyCenter& keys = HotKeyCenter::shared();
        if (!on) {
            keys.unregister(id);
            off();
        } else if (!keys.isRegistered(id) && !keys.registerHotKey(id, combo, press)) {
            std::fprintf(stderr, "PELMORA: %s\n", taken);
        }
    };
    apply();
    return on.observe(std::move(apply));
}

// Undoes followSwitch: the switch is no longer watched and the key is let go.
void stopFollowing(Setting<bool>& on, std::optional<int>& observer, const char* id) {
    if (!observer)
        return;
    on.unobserve(*observer);
    HotKeyCenter::shared().unregister(id);
    observer.reset();
}

} // namespace

PanelController::PanelController(AppModel& model, std::function<void()> quit) : m_model(model), m_quit(std::move(quit)) {
    PaneViews::addOwn();
    {
        // Keys for the AI client live in the Secret Service; without one, in memory for the run.
        auto secrets = std::make_shared<SecretServiceKeychain>();
        auto keychain = std::make_shared<ActionsKeychain>(
            model.preview() ? nullptr : secrets, [secrets] { return secrets->reachable(); }, std::make_shared<MemoryKeychain>());
        m_actions = std::make_unique<ActionsHub>(model.hub(), model.loop(), model.defaults(), std::move(keychain));
        PanelDumps::add("context-actions", [](const std::filesystem::path& folder) { return ContextView::dump(folder); });
        m_formatWheel = std::make_unique<FormatWheelHub>(model.hub(), model.loop());
        // The island's files hand single files to the wheel and shelf items to the actions.
        IslandFiles::Hooks& files = IslandFiles::hooks();
        files.convert = [this](const std::filesystem::path& file) {
            m_formatWheel->wheel().open({file}, QPointF(QCursor::pos()), false);
        };
        files.convertTitle = &FormatPhrases::wheel;
        files.actions = [this](const ShelfItem& item) {
            const auto kind = item.kind == ShelfItem::Kind::file   ? ActionContext::ShelfKind::file
                              : item.kind == ShelfItem::Kind::text ? ActionContext::ShelfKind::text
                                                                   : ActionContext::ShelfKind::link;
            m_actions->contextActions().open(ActionContext::shelf(kind, item.path, item.text));
        };
        files.actionsTitle = &ContextPanelPhrases::actions;
    }
    // Each feature's pictures for --dump-panels, in the hub's order.
    PanelDumps::add("mascot", [&model](const std::filesystem::path& folder) {
        if (PandaView::writePictures(model.loop(), QString::fromStdString(folder.string())))
            return true;
        std::fprintf(stderr, "PELMORA: cannot write the mascot's picture into %s\n", folder.c_str());
        return false;
    });
    PanelDumps::add("island", [&model](const std::filesystem::path& folder) {
        IslandRenders::useMascot(model.loop());
        const bool home = IslandRenders::writeHome(model.hub(), folder);
        const bool states = IslandRenders::writeStates(model.hub(), folder);
        return IslandRenders::writeViews(model.hub(), folder) && states && home;
    });
    m_model.featureTally = [&model] {
        const FeatureTally tally(model.hub().settings);
        return std::pair<int, int>{tally.on, tally.total};
    };
    // The island sizes its agents tab from the agents alone, and gives the composer its height.
    Suite& hub = model.hub();
    hub.island().agentsHeight = [&hub] { return IslandAgents::height(hub.agents()); };
    hub.island().agentComposerOpen = [&hub] { return hub.launcher().composing(); };
    // The phone link: the pairing window opens from the card and when a phone says hello.
    m_pair = std::make_unique<PairWindow>(model.loop(), hub.cloud(), nullptr);
    hub.showPairing = [this] { m_pair->show(); };
    m_model.quit = m_quit;
    // "Open AI settings" of the context actions: the settings tab at the AI client's card.
    hub.openAISettings = [this] {
        if (!PaneViews::has(Pane::settings)) {
            m_model.hub().openSettings();
            return;
        }
        m_model.revealSettings("ai");
        show();
    };
    PanelDumps::add("phone-link", [&model](const std::filesystem::path& folder) {
        return CloudCard::dump(model.loop(), folder) && PairView::dump(model.loop(), folder);
    });
    PanelDumps::add("beam", [](const std::filesystem::path& folder) { return BeamPictures::dump(folder); });
    PanelDumps::add("island-agents", [&model](const std::filesystem::path& folder) {
        Suite& suite = model.hub();
        return IslandAgentsRender::dump(folder, model.loop(), suite.agents(), suite.launcher());
    });
    PanelDumps::add("agent-composer", [&model](const std::filesystem::path& folder) {
        return IslandAgentsRender::dumpComposer(folder, model.hub(), model.loop());
    });
    PanelDumps::add("toasts", [](const std::filesystem::path& folder) { return ViewPictures::writeToasts(folder); });
    PanelDumps::add("pin-window", [](const std::filesystem::path& folder) { return ViewPictures::writePin(folder); });
    PanelDumps::add("format-wheel", [](const std::filesystem::path& folder) { return FormatWheelRender::dump(folder); });
}

PanelController::~PanelController() {
    if (HotKey::onPress)
        HotKey::onPress = nullptr;
    stopFollowing(m_model.hub().settings.contextActions, m_contextKeyObserver, kContextKey);
    stopFollowing(m_model.hub().settings.formatWheel, m_wheelKeyObserver, kWheelKey);
    qApp->removeEventFilter(this);
    m_model.onHide = nullptr;
    m_model.onShow = nullptr;
    m_model.onChromeChange = nullptr;
    m_model.onDockPreferenceChange = nullptr;
    m_model.onLanguageChange = nullptr;
    m_model.dragPanel = nullptr;
    m_model.resizePanel = nullptr;
    m_model.featureTally = nullptr;
    m_model.hub().showPairing = nullptr;
    IslandFiles::hooks() = {};
    m_model.quit = nullptr;
    m_model.hub().openAISettings = nullptr;
    m_pair.reset();
    // The panel's cards watch the actions' AI client and stop watching as they go: the panel
    // goes first.
    m_root = nullptr;
    m_panel.reset();
}

void PanelController::install() {
    MainPanel::install([](AppModel& model, std::function<void()> quit) -> std::unique_ptr<MainPanel> {
        return std::make_unique<PanelController>(model, std::move(quit));
    });
}

QWidget* PanelController::panel() const { return m_panel.get(); }

bool PanelController::shown() const {
    // A panel still fading in counts as shown, so a second press of the key closes it however
    // soon it comes; one fading out does not, so a press then brings it back.
    return m_panel && m_panel->isVisible() && !m_panel->isMinimized() &&
           (m_panel->fadingIn() || m_panel->windowOpacity() > 0.5);
}

void PanelController::start(bool showPanel) {
    if (m_started)
        return;
    m_started = true;
    std::weak_ptr<int> alive = m_alive;
    const auto guarded = [alive, this](auto work) {
        return [alive, this, work] {
            if (!alive.expired())
                work(this);
        };
    };
    m_model.onHide = guarded([](PanelController* c) { c->hide(false); });
    m_model.onShow = guarded([](PanelController* c) { c->show(); });
    m_model.onChromeChange = guarded([](PanelController* c) {
        if (c->m_tray)
            c->m_tray->setIcon(c->trayImage().icon());
        if (c->m_stopRecording)
            c->m_stopRecording->setVisible(c->m_model.capture().isRecording());
    });
    m_model.onDockPreferenceChange = guarded([](PanelController* c) { c->applyPolicy(); });
    m_model.onLanguageChange = guarded([](PanelController* c) { c->makeTray(); });
    // The icon first, so the program is seen to be there while its features start (the
    // calendar's first connection alone can take seconds); the features' state reaches it after.
    makeTray();
    startMark("tray icon made");
    m_model.start();
    startMark("model started");
    m_tray->setIcon(trayImage().icon());
    m_stopRecording->setVisible(m_model.capture().isRecording());
    makePanel();
    startMark("panel window made");
    m_model.dragPanel = guarded([](PanelController* c) { c->startDrag(); });
    m_model.resizePanel = [alive, this](double width, double height) {
        if (!alive.expired())
            resize(width, height);
    };
    HotKey::onPress = guarded([](PanelController* c) { c->toggle(); });
    m_model.setHotKeyReady(HotKey::registerHotKey());
    // Ctrl+Alt+A ("A" is key 0) opens the context actions on the selection while they are on;
    // turning them off lets the shortcut go and closes the panel.
    m_model.hub().openContextActions = guarded([](PanelController* c) {
        if (c->m_model.hub().settings.contextActions.get())
            c->m_actions->contextActions().open();
    });
    m_contextKeyObserver = followSwitch(
        m_model.hub().settings.contextActions, kContextKey, KeyCombo::control(0),
        guarded([](PanelController* c) { c->m_actions->contextActions().toggle(); }),
        guarded([](PanelController* c) { c->m_actions->contextActions().close(); }),
        "the context actions' shortcut Ctrl+Alt+A is taken");
    // Ctrl+Alt+C ("C" is key 8) opens the format wheel on the selection, or closes it, while the
    // wheel is on; turning it off lets the shortcut go and closes the wheel.
    m_wheelKeyObserver = followSwitch(
        m_model.hub().settings.formatWheel, kWheelKey, KeyCombo::control(8),
        guarded([](PanelController* c) { c->m_formatWheel->wheel().openForSelection(); }),
        guarded([](PanelController* c) { c->m_formatWheel->wheel().close(); }),
        "the format wheel's shortcut Ctrl+Alt+C is taken");
    applyPolicy();
    const auto screensChanged = [alive, this] {
        if (!alive.expired())
            scheduleCheck(kScreenSettle);
    };
    connect(qApp, &QGuiApplication::screenAdded, this, screensChanged);
    connect(qApp, &QGuiApplication::screenRemoved, this, screensChanged);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, screensChanged);
    RunLoop& loop = m_model.loop();
    m_firstCheck = Timer(loop, loop.after(kFirstCheck, [alive, this, showPanel] {
                             if (alive.expired())
                                 return;
                             checkStatusItem();
                             if (showPanel)
                                 show();
                         }));
    m_visibility = Timer(loop, loop.every(kCheckEvery, [alive, this] {
                             if (!alive.expired())
                                 checkStatusItem();
                         }));
}

void PanelController::scheduleCheck(Duration delay) {
    std::weak_ptr<int> alive = m_alive;
    m_screenCheck = Timer(m_model.loop(), m_model.loop().after(delay, [alive, this] {
                              if (!alive.expired())
                                  checkStatusItem();
                          }));
}

Mark::StatusImage PanelController::trayImage() {
    return Mark::statusImage(m_model.power().lidAwake(), m_model.capture().isRecording());
}

void PanelController::makeTray() {
    m_trayMenu = std::make_unique<QMenu>();
    // Present only while a screen recording runs.
    m_stopRecording = m_trayMenu->addAction(qs(m_model.text(Copy::capStop)), [this] { m_model.capture().stopRecording(); });
    m_stopRecording->setVisible(m_model.capture().isRecording());
    if (PaneViews::has(Pane::settings)) {
        m_trayMenu->addAction(qs(m_model.text(Copy::menuSettings)), [this] {
            m_model.select(Pane::settings);
            show();
        });
        m_trayMenu->addSeparator();
    }
    if (PaneViews::hasAbout()) {
        m_trayMenu->addAction(qs(m_model.text(Copy::mmAbout)), [] { PaneViews::showAbout(); });
        m_trayMenu->addSeparator();
    }
    QAction* quit = m_trayMenu->addAction(qs(m_model.text(Copy::menuQuit)), [this] {
        if (m_quit)
            m_quit();
    });
    quit->setShortcut(QKeySequence("Ctrl+Q"));
    if (!m_tray) {
        m_tray = std::make_unique<QSystemTrayIcon>();
        m_tray->setIcon(trayImage().icon());
        m_tray->setToolTip("PELMORA  Ctrl+Alt+S");
        connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                toggle();
        });
        if (QSystemTrayIcon::isSystemTrayAvailable())
            m_tray->show();
    }
    m_tray->setContextMenu(m_trayMenu.get());
}

void PanelController::makePanel() {
    const Size size = PanelPlacement::size(m_model.defaults());
    const QSize qsize(int(size.width), int(size.height));
    m_panel = std::make_unique<OverlayPanel>(qsize, true, kStatusLevel);
    m_panel->setWindowTitle("PELMORA");
    m_panel->setWindowIcon(panelTaskbarIcon());
    m_root = new RootView(m_model, false, m_quit);
    auto* host = Glass::host(m_root, qsize, Metrics::panelRadius);
    auto* layout = new QVBoxLayout(m_panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host);
    m_panel->resize(qsize);
    m_panel->installEventFilter(this);
    std::weak_ptr<int> alive = m_alive;
    m_panel->onResignKey = [alive, this] {
        if (!alive.expired())
            lostFocus();
    };
    qApp->installEventFilter(this);
}

std::optional<Rect> PanelController::trayGeometry() const {
    if (!m_tray || !m_tray->isVisible())
        return std::nullopt;
    const QRect r = m_tray->geometry();
    if (r.isEmpty())
        return std::nullopt;
    return toRect(r);
}

Rect PanelController::homeFrame() const {
    const QSize current = m_panel ? m_panel->size() : QSize(int(Metrics::panelWidth), int(Metrics::panelHeight));
    const Size size{double(current.width()), double(current.height())};
    std::optional<Rect> main;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        main = toRect(primary->availableGeometry());
    std::optional<Rect> icon = m_model.statusVisible() ? trayGeometry() : std::nullopt;
    std::optional<Rect> iconScreen;
    if (icon) {
        const QPoint centre(int(icon->minX() + icon->width() / 2), int(icon->minY() + icon->height() / 2));
        if (QScreen* screen = QGuiApplication::screenAt(centre))
            iconScreen = toRect(screen->availableGeometry());
    }
    return PanelGeometry::homeFrame(size, icon, iconScreen, main);
}

void PanelController::show() {
    if (!m_panel)
        return;
    // Out of the taskbar: the window manager restores it, and it is placed and fades in as from
    // hidden. It is never withdrawn on the way, which the window manager could take in the wrong order.
    hintEveryDesktop();
    if (m_panel->isMinimized())
        m_panel->setWindowState(Qt::WindowNoState);
    if (m_monitors && m_panel->isVisible() && m_panel->windowOpacity() > 0.99) {
        m_panel->activateWindow();
        return;
    }
    m_model.panelWillShow();
    std::vector<Rect> areas;
    for (QScreen* screen : QGuiApplication::screens())
        areas.push_back(toRect(screen->availableGeometry()));
    const Size size{double(m_panel->width()), double(m_panel->height())};
    const Rect target = PanelGeometry::targetFrame(size, PanelPlacement::topLeft(m_model.defaults()), areas, homeFrame());
    Glass::fadeIn(m_model.loop(), *m_panel, toQRect(target), -8, true);
    m_panel->activateWindow();
    m_monitors = true;
}

void PanelController::hide(bool animated) {
    if (!m_panel || !m_panel->isVisible() || m_panel->isMinimized())
        return;
    m_monitors = false;
    m_model.panelDidHide();
    if (listed() && m_panel->listed()) {
        // Into its taskbar entry: the window manager iconifies it (with its own animation, where it
        // has one), and the window stays where task bars and window switchers see it. A fade-in
        // still running (the key pressed again soon after opening) ends first: its next steps
        // would move the window and the window manager would restore it.
        Glass::finishFadeIn(*m_panel);
        m_panel->setWindowState(Qt::WindowMinimized);
        return;
    }
    if (animated) {
        std::weak_ptr<int> alive = m_alive;
        Glass::fadeOut(m_model.loop(), *m_panel, 0.14, [alive, this] {
            if (!alive.expired())
                park();
        });
    } else {
        m_panel->hide();
        m_panel->setWindowOpacity(1);
        park();
    }
}

void PanelController::park() {
    // A closed panel takes the kind of window the taskbar setting asks for; a listed one then
    // waits minimised in the taskbar, as the way back in.
    if (!m_panel || m_panel->isVisible())
        return;
    m_panel->setListed(listed());
    hintEveryDesktop();
    if (listed())
        m_panel->showMinimized();
}

void PanelController::hintEveryDesktop() {
    // On whichever virtual desktop the person is when the hot key or the tray calls it.
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
        X11Display::setOnAllDesktops(x11->display(), m_panel->winId());
}

void PanelController::hintTaskbar() {
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
        X11Display::setSkipTaskbar(x11->display(), m_panel->winId(), !listed());
}

void PanelController::toggle() {
    if (shown())
        hide(true);
    else
        show();
}

void PanelController::shutdown() { m_model.shutdown(); }

void PanelController::applyPolicy() {
    // The taskbar entry is the way in while the tray icon cannot be seen, whatever the setting.
    const bool wanted = m_model.showInDock() || !m_model.statusVisible();
    if (m_listed == wanted || !m_panel)
        return;
    m_listed = wanted;
    if (shown()) {
        // Open (the switch is in the panel): the taskbar is told now; the kind of window changes
        // once it closes, as remaking it now would take the keyboard from the panel.
        hintTaskbar();
        return;
    }
    if (m_panel->isMinimized()) {
        m_panel->hide();
        m_panel->setWindowState(Qt::WindowNoState);
    }
    park();
}

void PanelController::checkStatusItem() {
    bool visible = m_tray && QSystemTrayIcon::isSystemTrayAvailable() && m_tray->isVisible();
    if (visible) {
        if (auto icon = trayGeometry()) {
            const QPoint centre(int(icon->minX() + icon->width() / 2), int(icon->minY() + icon->height() / 2));
            visible = QGuiApplication::screenAt(centre) != nullptr;
        }
    }
    if (visible != m_model.statusVisible()) {
        m_model.setStatusVisible(visible);
        applyPolicy();
    }
    if (!m_listed)
        applyPolicy();
}

void PanelController::panelStateChanged() {
    std::weak_ptr<int> alive = m_alive;
    if (m_panel->isMinimized() && m_monitors) {
        // Minimised by the window manager (its taskbar entry clicked while open): closed.
        m_monitors = false;
        m_model.panelDidHide();
    } else if (!m_panel->isMinimized() && m_panel->isVisible() && !m_monitors) {
        // Restored by the window manager from its taskbar entry or the window switcher: opened.
        m_model.loop().post([alive, this] {
            if (!alive.expired() && m_panel->isVisible() && !m_panel->isMinimized() && !m_monitors)
                show();
        });
    }
}

void PanelController::startDrag() {
    if (!m_panel)
        return;
    if (!m_dragging) {
        m_dragging = true;
        // The drag follows the pointer from where the button went down.
        m_dragPointer = m_pressPointer.value_or(QCursor::pos());
        m_dragOrigin = m_panel->pos();
    }
    m_panel->move(m_dragOrigin + (QCursor::pos() - m_dragPointer));
    panelMoved();
}

void PanelController::panelMoved() {
    if (!m_dragging && !(QGuiApplication::mouseButtons() & Qt::LeftButton))
        return;
    std::weak_ptr<int> alive = m_alive;
    m_settle = Timer(m_model.loop(), m_model.loop().after(kSettle, [alive, this] {
                         if (!alive.expired())
                             settle();
                     }));
}

void PanelController::settle() {
    if (QGuiApplication::mouseButtons() & Qt::LeftButton) {
        panelMoved();
        return;
    }
    m_dragging = false;
    const Rect home = homeFrame();
    const Point topLeft{double(m_panel->x()), double(m_panel->y())};
    if (PanelGeometry::snapsBack(topLeft, {home.minX(), home.minY()})) {
        PanelPlacement::setTopLeft(m_model.defaults(), std::nullopt);
        m_panel->setGeometry(toQRect(home));
    } else {
        PanelPlacement::setTopLeft(m_model.defaults(), topLeft);
    }
}

void PanelController::resize(double width, double height) {
    if (!m_panel)
        return;
    std::optional<Rect> visible;
    QScreen* screen = m_panel->screen() ? m_panel->screen() : QGuiApplication::primaryScreen();
    if (screen)
        visible = toRect(screen->availableGeometry());
    const QRect frame = m_panel->geometry();
    const Rect next = PanelGeometry::resized(toRect(frame), {width, height}, visible);
    m_panel->setGeometry(toQRect(next));
    PanelPlacement::setSize(m_model.defaults(), next.size);
}

void PanelController::lostFocus() {
    if (!m_monitors || m_model.pinned() || m_model.holdOpen() != 0)
        return;
    // A click on the tray icon toggles through the icon's own action.
    if (auto icon = trayGeometry()) {
        const QPoint pointer = QCursor::pos();
        if (toQRect(*icon).contains(pointer))
            return;
    }
    hide(true);
}

bool PanelController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_panel.get() && event->type() == QEvent::Move)
        panelMoved();
    // Sent before the window is mapped, when task bars read whether to list it.
    if (watched == m_panel.get() && event->type() == QEvent::Show)
        hintTaskbar();
    if (watched == m_panel.get() && event->type() == QEvent::WindowStateChange)
        panelStateChanged();
    if (event->type() == QEvent::MouseButtonPress && m_panel) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == m_panel.get())
            m_pressPointer = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    }
    if (event->type() == QEvent::KeyPress && m_monitors && m_panel) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // An event nobody handles travels up to the window and is looked at again, with the
        // same outcome; a handled one stops here.
        if (widget && widget->window() == m_panel.get())
            return keyPressed(static_cast<QKeyEvent*>(event));
    }
    return QObject::eventFilter(watched, event);
}

bool PanelController::keyPressed(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (m_model.menuOpen())
            m_model.closeMenu();
        else
            hide(true);
        return true;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_W:
            hide(true);
            return true;
        case Qt::Key_Q:
            if (m_quit)
                m_quit();
            return true;
        case Qt::Key_Comma:
            m_model.select(Pane::settings);
            return true;
        default:
            return false;
        }
    }
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return false;
    if (modifiers != Qt::NoModifier)
        return false;
    const QString text = event->text();
    bool number = false;
    const int n = text.toInt(&number);
    if (!number || text.size() != 1 || n < 1 || n > int(kAllPanes.size()))
        return false;
    m_model.select(kAllPanes[std::size_t(n - 1)]);
    return true;
}

Language PanelController::showDumpEntry(const DumpEntry& entry) {
    m_model.select(Pane(entry.pane));
    // A picture in another language, then back to the one the others are drawn in.
    const Language language = m_model.language();
    if (entry.language)
        if (auto other = languageFromRaw(entry.language))
            m_model.setLanguage(*other);
    // The editor's pictures show it on a sample, made after the language is set as a person
    // adding a template in that language has it; every other picture shows the tab as it is.
    AutomationsPreview::shared().setAutomation(
        std::string_view(entry.name).starts_with("automations-edit")
            ? std::optional<Automation>(AutomationTemplates::all().at(1))
            : std::nullopt);
    return language;
}

void PanelController::dumpPanels(const std::filesystem::path& folder, std::function<void(int status)> done) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    int status = 0;
    if (!std::filesystem::is_directory(folder) || ::access(folder.c_str(), W_OK | X_OK) != 0) {
        std::fprintf(stderr, "PELMORA: cannot write the panel pictures into %s: %s\n", folder.c_str(),
                     error ? error.message().c_str() : "not a writable folder");
        status = 1;
    }
    const QSize size(static_cast<int>(Metrics::panelWidth), static_cast<int>(Metrics::panelHeight));
    auto root = std::make_unique<RootView>(m_model, true, nullptr);
    root->setAttribute(Qt::WA_DontShowOnScreen);
    root->resize(size);
    root->show();
    m_model.start();
    m_model.panelWillShow();
    for (const DumpEntry& entry : kDump) {
        const Pane pane = Pane(entry.pane);
        if (!PaneViews::has(pane) || status != 0)
            continue;
        const Language language = showDumpEntry(entry);
        if (m_model.menuOpen() != entry.menu)
            m_model.toggleMenu();
        QCoreApplication::processEvents();
        if (entry.end)
            m_model.requestScrollToEnd();
        QCoreApplication::processEvents();
        // Twice the pixels, as every other picture is drawn.
        QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        {
            TextFit::Reading reading(std::string("panels-") + entry.name);
            root->render(&image);
        }
        // Translucent pixels are read over the glass's dark ground, as they show.
        TextFit::check(root.get(), std::string("panels-") + entry.name, image, QColor(23, 24, 29));
        const auto file = folder / (std::string("panels-") + entry.name + ".png");
        if (!writePicture(image, file)) {
            std::fprintf(stderr, "PELMORA: cannot write %s\n", file.c_str());
            status = 1;
        }
        m_model.setLanguage(language);
    }
    m_model.closeMenu();
    AutomationsPreview::shared().setAutomation(std::nullopt);
    root.reset();
    if (status == 0 && !PanelDumps::writeAll(folder))
        status = 1;
    // A symbol the kit could not find is drawn as a dashed square: name each one, so a missing
    // name is seen without opening every picture.
    if (!Symbols::fallbacks().empty()) {
        std::string names;
        for (const auto& [name, count] : Symbols::fallbacks())
            names += (names.empty() ? "" : ", ") + (name.empty() ? std::string("(no name)") : name) + " ×" +
                     std::to_string(count);
        std::fprintf(stderr, "PELMORA: symbols drawn as the generic glyph: %s\n", names.c_str());
    }
    // A text cut without an ellipsis reads as half a word: name each one, as the symbols above.
    for (const std::string& cut : TextFit::reported())
        std::fprintf(stderr, "PELMORA: text cut: %s\n", cut.c_str());
    // A text drawn over another item, or too faint on what lies under it, is as hard to read.
    for (const std::string& fault : TextFit::faults())
        std::fprintf(stderr, "PELMORA: %s\n", fault.c_str());
    if (done)
        done(status);
}

} // namespace pelmora
