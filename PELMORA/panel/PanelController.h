// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Language.h"
#include "spine/MainPanel.h"

#include "platform/kit/Mark.h"

#include "host/Geometry.h"
#include "host/RunLoop.h"

#include <QObject>
#include <QPoint>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QMenu;
class QSystemTrayIcon;
class QWidget;

class QAction;

namespace pelmora {

class ActionsHub;
class PairWindow;
class AppModel;
class OverlayPanel;
class RootView;

// The application's place on the desktop: the tray icon, the popup panel that drops from it
// with the main panel's root view (listed in the taskbar and the window switcher while the
// "showInDock" preference is on or no tray icon can be seen, and then waiting minimised there
// while closed, as the way back in), the Ctrl+Alt+S hot key, the panel's keys, a click
// elsewhere hiding it, dragging with snap-back and resizing with clamping, both remembered.
// Main thread only.
class PanelController : public QObject, public MainPanel {
public:
    PanelController(AppModel& model, std::function<void()> quit);
    ~PanelController() override;

    // The maker the program's entry installs.
    static void install();
    // The actions, their AI client and the context-actions panel.
    ActionsHub& actions() { return *m_actions; }
    // The format wheel: its controller, window and ways in.
    class FormatWheelHub& formatWheel() { return *m_formatWheel; }

    void start(bool showPanel) override;
    void show() override;
    void hide(bool animated);
    void toggle();
    void shutdown() override;
    void dumpPanels(const std::filesystem::path& folder, std::function<void(int status)> done) override;

    void checkStatusItem();
    void panelMoved();

    // What is on screen, for tests.
    QWidget* panel() const;
    RootView* root() const { return m_root; }
    QSystemTrayIcon* trayIcon() const { return m_tray.get(); }
    // Whether the panel's window is listed in the taskbar.
    bool listed() const { return m_listed.value_or(false); }
    bool dragging() const { return m_dragging; }
    bool shown() const;

    // The pictures of the dump: file name part, pane, more menu open, scrolled to its end, and
    // the language when not the model's own.
    struct DumpEntry {
        const char* name;
        int pane;
        bool menu;
        bool end;
        const char* language = nullptr;
    };
    // Brings the panel to an entry's picture (its pane, language and the editor's sample); the
    // language to go back to after it.
    Language showDumpEntry(const DumpEntry& entry);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makePanel();
    void makeTray();
    Mark::StatusImage trayImage();
    void applyPolicy();
    void park();
    void hintEveryDesktop();
    void hintTaskbar();
    void panelStateChanged();
    void startDrag();
    void settle();
    void resize(double width, double height);
    Rect homeFrame() const;
    bool keyPressed(QKeyEvent* event);
    void lostFocus();
    void scheduleCheck(Duration delay);
    std::optional<Rect> trayGeometry() const;

    AppModel& m_model;
    std::function<void()> m_quit;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<QMenu> m_trayMenu;
    QAction* m_stopRecording = nullptr;
    std::unique_ptr<OverlayPanel> m_panel;
    RootView* m_root = nullptr;
    bool m_monitors = false;
    bool m_started = false;
    std::optional<bool> m_listed;
    bool m_dragging = false;
    std::optional<QPoint> m_pressPointer;
    QPoint m_dragPointer;
    QPoint m_dragOrigin;
    // The actions and their AI client.
    std::unique_ptr<ActionsHub> m_actions;
    // Watches the context actions' switch for their shortcut, from start() on.
    std::optional<int> m_contextKeyObserver;
    std::unique_ptr<class FormatWheelHub> m_formatWheel; // after the actions: it sets their hook
    // Watches the format wheel's switch for its shortcut, from start() on.
    std::optional<int> m_wheelKeyObserver;

    // The phone link's pairing window.
    std::unique_ptr<PairWindow> m_pair;
    Timer m_settle;
    Timer m_visibility;
    Timer m_firstCheck;
    Timer m_screenCheck;
};

} // namespace pelmora
