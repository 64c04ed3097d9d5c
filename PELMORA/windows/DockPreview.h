// SPDX-License-Identifier: MIT
#pragma once

#include "host/DockSource.h"
#include "host/RunLoop.h"
#include "windows/DockPreviewModel.h"

#include <memory>

namespace pelmora {

class InputTap;
class WindowCatalog;
class WindowSource;

// Where the dock preview panel is drawn; the desktop's is a floating glass panel holding
// DockPreviewView. Tests record the calls.
class DockPreviewSurface {
public:
    struct Screen {
        Rect frame;   // top-left convention
        Rect visible; // the part docks and panels leave free, top-left convention
    };
    virtual ~DockPreviewSurface() = default;
    // Fades the panel in at frame (bottom-left convention), rising by lift points.
    virtual void show(const Rect& frame, double lift) = 0;
    // Moves a showing panel to frame, animated.
    virtual void move(const Rect& frame) = 0;
    virtual void fadeOut() = 0;
    // The panel's frame, bottom-left convention; none before it was first shown.
    virtual std::optional<Rect> frame() = 0;
    // The pointer, bottom-left convention.
    virtual Point pointer() = 0;
    // The screen holding most of a rectangle (top-left convention).
    virtual Screen screen(const Rect& topLeft) = 0;
    virtual double primaryHeight() = 0;
    virtual void refresh() {}
};

// Resting the pointer on a running application's dock icon shows a panel of its windows beside
// the icon; a tile's click brings that window forward, its close button closes it. Follows the
// dock through DockSource, and re-attaches every 5 s while on. Main thread.
class DockPreview {
public:
    struct Placement {
        Size tile;
        bool horizontal = true;
        Rect frame; // bottom-left convention
        double lift = 0;
    };
    // What pick and close do to other applications' windows; the desktop's by default.
    struct Effects {
        std::function<void(const WindowEntry&)> activate;
        std::function<void(const AXElement&)> closeWindow;
        static Effects desktop();
    };
    static constexpr double kWatchdogSeconds = 5;
    static constexpr int kPriority = 30;

    DockPreview(RunLoop& loop, DockSource& dock, WindowCatalog& catalog, WindowSource& apps, InputTap& tap,
                std::unique_ptr<DockPreviewSurface> surface, Effects effects = Effects::desktop());
    ~DockPreview();
    DockPreview(const DockPreview&) = delete;
    DockPreview& operator=(const DockPreview&) = delete;

    // Starts or stops the previews; nothing happens when the value is unchanged.
    void enable(bool on);
    bool enabled() const { return m_enabled; }
    bool attached() const { return m_observedDock != 0; }
    bool visible() const { return m_visible; }
    bool showPending() const { return m_showWork.active(); }
    bool hidePending() const { return m_hideWork.active(); }
    DockPreviewModel& model() { return m_model; }
    DockPreviewSurface& surface() { return *m_surface; }

    // The panel's actions.
    void pick(const WindowEntry& entry);
    void close(const WindowEntry& entry);
    // The tap client while the panel shows: the pointer moved or a button went down.
    void pointer(std::uint32_t type);

    // Tile size, layout and frame of the panel for n windows beside a dock icon.
    static Placement place(const Rect& icon, const DockPreviewSurface::Screen& screen, int n, bool previews,
                           double primaryHeight);

private:
    struct Item {
        std::int32_t pid = 0;
        std::string url;
        Rect frame;
    };
    void attach();
    void detach();
    void selectionChanged();
    void leave(double delay);
    void scheduleHide(double delay);
    void load(const Item& item, std::string name);
    void present(const Item& item);
    void hide();
    bool pointerNearPanel();

    RunLoop& m_loop;
    DockSource& m_dock;
    WindowCatalog& m_catalog;
    WindowSource& m_apps;
    InputTap& m_tap;
    std::unique_ptr<DockPreviewSurface> m_surface;
    Effects m_effects;
    DockPreviewModel m_model;
    std::int32_t m_observedDock = 0;
    std::optional<Item> m_item;
    bool m_visible = false;
    Timer m_showWork;
    Timer m_hideWork;
    Timer m_watchdog;
    Timer m_pointerWatch; // while the panel shows
    Point m_lastPointer;
    bool m_enabled = false;
    std::uint64_t m_load = 0; // one per load; thumbnails of an older one are dropped
    std::shared_ptr<DockPreview*> m_self;
};

} // namespace pelmora
