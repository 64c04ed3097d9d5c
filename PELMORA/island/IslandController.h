// SPDX-License-Identifier: MIT
#pragma once

#include "host/Geometry.h"
#include "host/PointerHost.h"
#include "host/RunLoop.h"
#include "island/IslandModel.h"
#include "island/IslandTab.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// The screen the island hangs from, bottom-left convention. `visibleFrame` is the frame less
// the desktop's panels; `topInset` the rows a desktop panel keeps along the screen's top, below
// which the island hangs; the camera housing facts stay empty on screens without one.
struct IslandScreen {
    Rect frame;
    Rect visibleFrame;
    double safeAreaTop = 0;
    std::optional<Rect> auxiliaryTopLeft;
    std::optional<Rect> auxiliaryTopRight;
    double topInset = 0;
};

// Puts the island on the screen and makes it follow the pointer: places its fixed panel at the
// top centre of the island screen and measures the notch into the model, opens the island
// after the pointer rests on it, closes it after the pointer leaves (or 4 s after it opened
// elsewhere), opens the files tab when a drag with content comes to the top of the screen, and
// lets clicks through everywhere but over the island and its companion bubble. Plain logic over
// a pointer source, a window and the loop; every delayed action holds the controller weakly.
// Main thread only.
class IslandController {
public:
    // The window the island is drawn in. Rectangles are bottom-left convention except the
    // input areas, which are in the panel's own top-left coordinates.
    class Panel {
    public:
        virtual ~Panel() = default;
        virtual void setFrame(const Rect& frame) = 0;
        virtual void orderFront() = 0; // above everything, without taking the keyboard
        virtual void orderOut() = 0;
        // Where the panel takes clicks; everywhere else they reach the windows below. An
        // empty list: the panel ignores the mouse.
        virtual void setInputAreas(const std::vector<Rect>& areas) = 0;
        virtual void makeKey() = 0;
        virtual bool isKey() const = 0;
        // Whether any window of the program has the keyboard.
        virtual bool appHasKeyWindow() const = 0;
        // Set by the controller: the panel lost the keyboard; what the panel draws changed.
        std::function<void()> onResignKey;
        std::function<void()> onShapeChange;
    };

    struct Switches {
        bool hover = true;
        bool shelf = true;
    };

    struct Hosts {
        RunLoop& loop;
        IslandModel& model;
        std::shared_ptr<PointerHost> pointer = nullptr;            // none: nothing is followed
        std::function<std::optional<IslandScreen>()> screen = {}; // the island screen, if any
        std::function<std::unique_ptr<Panel>()> makePanel = {};
        std::function<Switches()> switches = {};
        // The island's outline for the model's mode and the activity shown; absent: the notch.
        std::function<IslandModel::Size()> shapeSize = {};
        // A companion agent stands beside the collapsed island.
        std::function<bool()> hasCompanion = {};
        // The tab hovering opens on; none keeps the model's tab.
        std::function<std::optional<IslandTab>()> openingTab = {};
    };

    static constexpr double panelWidth = 720;
    static constexpr double panelHeight = 300;
    static constexpr double bubbleGap = 7;
    static constexpr double hoverDelay = 0.14;
    static constexpr double leaveDelay = 0.32;
    static constexpr double elsewhereDelay = 4;
    static constexpr double dragWatchEvery = 0.2;
    static constexpr double dropSettle = 0.35;
    static constexpr double afterDropDelay = 1.2;

    explicit IslandController(Hosts hosts);
    ~IslandController();
    IslandController(const IslandController&) = delete;
    IslandController& operator=(const IslandController&) = delete;

    void show();
    void hide();
    void open(IslandTab tab) { m_model.expand(tab); }

    // Places the panel again (the screens changed).
    void place();
    // Raises the panel again (the desktop changed).
    void raise();
    // What the island draws changed (an activity came or went): the clicks it takes follow.
    void shapeChanged();
    // Runs the pointer handler for one event of the session.
    void pointer(PointerHost::Event event);

    // Geometry, bottom-left convention.
    std::optional<IslandScreen> screen() const;
    Rect shapeRect(double slack) const;
    std::optional<Rect> bubbleRect() const;
    std::optional<Rect> dropZone() const;
    static double notchCentre(const IslandScreen& screen);
    // Where the island's top edge is: below the rows a top panel keeps.
    static double top(const IslandScreen& screen);

    // A strip a desktop panel keeps along the top of the whole desktop (root coordinates, y
    // down): `depth` rows from the desktop's top edge over the columns fromX to toX, both included.
    struct TopStrip {
        double depth = 0;
        double fromX = 0;
        double toX = 0;
    };
    // How many rows at the top of a monitor (root coordinates, y down) the strips keep: none
    // for strips over other columns or ending above the monitor; a strip that would keep more
    // than half the monitor is not a panel and is left out.
    static double topInset(const Rect& monitor, const std::vector<TopStrip>& strips);

    // Whether the island's window goes around the X window manager and places itself: in a
    // Wayland session whose X window manager (XWayland's, which the compositor runs) cannot keep
    // a window above the others (no _NET_WM_STATE_ABOVE among the hints it supports). Such a
    // manager frames the window whole, ignores its shape and where it asks to be, and puts it
    // where it likes; the compositor shows a window placed by itself where it asks, above the
    // others, with nothing around it. Without a window manager (nothing supported) the window is
    // placed as asked anyway; on X11 desktops nothing changes.
    static bool placesItself(bool waylandSession, const std::vector<std::string>& windowManagerSupports);

    // State, for the views and tests.
    Panel* panel() const { return m_panel.get(); }
    bool monitoring() const { return m_monitoring; }
    bool inside() const { return m_inside; }
    bool enteredBubble() const { return m_enteredBubble; }
    bool hoverPending() const { return m_hoverTask != 0; }
    bool dragWatching() const { return m_dragWatch != 0; }

private:
    Switches switches() const;
    double slack() const;
    std::optional<Point> location() const;
    bool shapeContains(double slack) const;
    // The island draws something of its own beyond the hardware's notch.
    bool drawn() const;
    void applyInput();
    void enter();
    void noticeShown();
    void leave();
    void modeChanged();
    void scheduleLeave(double seconds);
    void closeIfOutside();
    void dragEnd();
    void lostKey();
    RunLoop::TimerId later(double seconds, std::function<void(IslandController&)> work);

    RunLoop& m_loop;
    IslandModel& m_model;
    std::shared_ptr<PointerHost> m_pointer;
    Hosts m_hosts;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);

    std::unique_ptr<Panel> m_panel;
    bool m_monitoring = false;
    RunLoop::TimerId m_hoverTask = 0;
    RunLoop::TimerId m_leaveTask = 0;
    RunLoop::TimerId m_dragWatch = 0;
    std::int64_t m_dragBoard = 0;
    bool m_inside = false;
    bool m_enteredBubble = false;
    // The input areas last given to the panel.
    std::vector<Rect> m_areas;
    bool m_areasSent = false;
};

} // namespace pelmora
