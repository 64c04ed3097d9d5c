// SPDX-License-Identifier: MIT
#include "windows/DockPreview.h"

#include "platform/AX.h"
#include "platform/InputTap.h"
#include "windows/Switcher.h"
#include "windows/WindowCatalog.h"
#include "windows/WindowSource.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace pelmora {

namespace {

Duration dockSeconds(double s) { return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s)); }

bool inside(Point p, const Rect& r, double grow) {
    return p.x >= r.origin.x - grow && p.x <= r.origin.x + r.size.width + grow && p.y >= r.origin.y - grow &&
           p.y <= r.origin.y + r.size.height + grow;
}

std::string standardized(const std::string& path) {
    std::string s = path;
    if (s.rfind("file://", 0) == 0)
        s = s.substr(7);
    return std::filesystem::path(s).lexically_normal().string();
}

} // namespace

DockPreview::Effects DockPreview::Effects::desktop() {
    Effects e;
    e.activate = [](const WindowEntry& entry) { Switcher::activate(entry); };
    e.closeWindow = [](const AXElement& w) { AX::close(w); };
    return e;
}

DockPreview::DockPreview(RunLoop& loop, DockSource& dock, WindowCatalog& catalog, WindowSource& apps, InputTap& tap,
                         std::unique_ptr<DockPreviewSurface> surface, Effects effects)
    : m_loop(loop), m_dock(dock), m_catalog(catalog), m_apps(apps), m_tap(tap), m_surface(std::move(surface)),
      m_effects(std::move(effects)), m_self(std::make_shared<DockPreview*>(this)) {}

DockPreview::~DockPreview() {
    *m_self = nullptr;
    m_tap.remove("dock");
    detach();
}

void DockPreview::enable(bool on) {
    if (on == m_enabled)
        return;
    m_enabled = on;
    if (on) {
        attach();
        std::weak_ptr<DockPreview*> weak = m_self;
        m_watchdog = Timer(m_loop, m_loop.every(dockSeconds(kWatchdogSeconds), [weak] {
                               auto self = weak.lock();
                               if (self && *self)
                                   (*self)->attach();
                           }));
        return;
    }
    m_watchdog.cancel();
    detach();
    hide();
}

void DockPreview::attach() {
    if (!m_enabled)
        return;
    const auto pid = m_dock.dockPid();
    if (!pid)
        return;
    if (*pid == m_observedDock)
        return;
    detach();
    std::weak_ptr<DockPreview*> weak = m_self;
    if (!m_dock.observe(*pid, [weak] {
            auto self = weak.lock();
            if (self && *self)
                (*self)->selectionChanged();
        }))
        return;
    m_observedDock = *pid;
}

void DockPreview::detach() {
    if (m_observedDock != 0)
        m_dock.stopObserving();
    m_observedDock = 0;
}

void DockPreview::leave(double delay) {
    m_item.reset();
    m_showWork.cancel();
    scheduleHide(delay);
}

void DockPreview::selectionChanged() {
    const auto icon = m_dock.selected();
    if (!icon || icon->subrole != "AXApplicationDockItem" || !icon->frame)
        return leave(0.32);
    if (!icon->url)
        return leave(0.2);
    const std::string url = standardized(*icon->url);
    std::optional<WindowSource::App> app;
    for (const WindowSource::App& a : m_apps.regularApps())
        if (a.path && standardized(*a.path) == url) {
            app = a;
            break;
        }
    if (!app)
        return leave(0.2);
    const Item item{app->pid, url, *icon->frame};
    if (m_item && m_item->pid == item.pid && m_visible)
        return;
    m_item = item;
    m_hideWork.cancel();
    m_showWork.cancel();
    std::weak_ptr<DockPreview*> weak = m_self;
    const std::string name = app->name;
    m_showWork = Timer(m_loop, m_loop.after(dockSeconds(m_visible ? 0.06 : 0.38), [weak, item, name] {
                           auto self = weak.lock();
                           if (self && *self) {
                               (*self)->m_showWork.cancel();
                               (*self)->load(item, name);
                           }
                       }));
}

bool DockPreview::pointerNearPanel() {
    const auto frame = m_surface->frame();
    return frame && inside(m_surface->pointer(), *frame, 8);
}

void DockPreview::scheduleHide(double delay) {
    if (!m_visible || pointerNearPanel())
        return;
    std::weak_ptr<DockPreview*> weak = m_self;
    m_hideWork = Timer(m_loop, m_loop.after(dockSeconds(delay), [weak] {
                           auto self = weak.lock();
                           if (self && *self)
                               (*self)->hide();
                       }));
}

void DockPreview::load(const Item& item, std::string name) {
    const std::uint64_t generation = ++m_load;
    std::vector<WindowEntry> entries = m_catalog.entries(item.pid, false);
    if (!m_item || m_item->pid != item.pid)
        return;
    if (entries.empty())
        return hide();
    m_model.appName = std::move(name);
    m_model.appPath = item.url.empty() ? std::nullopt : std::optional<std::string>(item.url);
    m_model.entries = std::move(entries);
    m_model.previews = m_catalog.canCapture();
    m_model.thumbnails.clear();
    for (const WindowEntry& e : m_model.entries)
        if (e.windowID)
            if (auto cached = m_catalog.cached(*e.windowID))
                m_model.thumbnails[*e.windowID] = *cached;
    present(item);
    if (!m_model.previews)
        return;
    std::vector<std::uint32_t> ids;
    for (const WindowEntry& e : m_model.entries)
        if (!e.minimized && e.windowID)
            ids.push_back(*e.windowID);
    std::weak_ptr<DockPreview*> weak = m_self;
    const std::int32_t pid = item.pid;
    m_catalog.thumbnails(ids, Size{m_model.tile.width - 12, m_model.tile.height - 40}, 0.8,
                         [weak, generation, pid](WindowCatalog::Thumbnails got) {
                             auto self = weak.lock();
                             if (!self || !*self)
                                 return;
                             DockPreview& me = **self;
                             // The pointer moved on, or a newer load started, meanwhile.
                             if (generation != me.m_load || !me.m_item || me.m_item->pid != pid)
                                 return;
                             for (auto& [id, image] : got)
                                 me.m_model.thumbnails[id] = std::move(image);
                             me.m_model.changed();
                         });
}

DockPreview::Placement DockPreview::place(const Rect& icon, const DockPreviewSurface::Screen& screen, int n,
                                          bool previews, double primaryHeight) {
    Placement out;
    const Rect& s = screen.frame;
    const double iconMaxY = icon.origin.y + icon.size.height;
    out.horizontal = std::abs(iconMaxY - (s.origin.y + s.size.height)) < 160;
    const bool left = icon.origin.x - s.origin.x < 160;
    double w = previews ? 236 : 200, h = previews ? 168 : 54;
    const double available = 0.92 * (out.horizontal ? screen.visible.size.width : screen.visible.size.height);
    const auto need = [&] { return ((out.horizontal ? w : h) + 8) * n + 28; };
    while (available < need()) {
        w *= 0.88;
        h *= 0.88;
        if (!(w > 120))
            break;
    }
    out.tile = Size{std::round(w), std::round(h)};
    const double cw = out.horizontal ? (out.tile.width + 8) * n - 8 : out.tile.width;
    const double ch = out.horizontal ? out.tile.height : (out.tile.height + 8) * n - 8;
    const double pw = cw + 24, ph = ch + 54;
    // Icon and screen with y up.
    const Rect ib(icon.origin.x, primaryHeight - iconMaxY, icon.size.width, icon.size.height);
    const Rect sb(s.origin.x, primaryHeight - (s.origin.y + s.size.height), s.size.width, s.size.height);
    double x = 0, y = 0;
    if (out.horizontal) {
        x = ib.origin.x + ib.size.width / 2 - pw / 2;
        y = ib.origin.y + ib.size.height + 6;
    } else {
        x = left ? ib.origin.x + ib.size.width + 6 : ib.origin.x - pw - 6;
        y = ib.origin.y + ib.size.height / 2 - ph / 2;
    }
    x = std::min(std::max(x, sb.origin.x + 8), sb.origin.x + sb.size.width - 8 - pw);
    y = std::min(std::max(y, sb.origin.y + 8), sb.origin.y + sb.size.height - 8 - ph);
    out.frame = Rect(x, y, pw, ph);
    out.lift = out.horizontal ? -8 : 0;
    return out;
}

void DockPreview::present(const Item& item) {
    const auto screen = m_surface->screen(item.frame);
    const Placement p =
        place(item.frame, screen, int(m_model.entries.size()), m_model.previews, m_surface->primaryHeight());
    m_model.tile = p.tile;
    m_model.horizontal = p.horizontal;
    m_model.changed();
    if (m_visible) {
        m_surface->move(p.frame);
        return;
    }
    m_visible = true;
    m_surface->show(p.frame, p.lift);
    if (!m_tap.has("dock")) {
        std::weak_ptr<DockPreview*> weak = m_self;
        using namespace InputEventType;
        m_tap.add("dock", kPriority, {leftMouseDown, rightMouseDown},
                  [weak](std::uint32_t type, const InputEvent& event) -> std::optional<InputEvent> {
                      auto self = weak.lock();
                      if (self && *self)
                          (*self)->pointer(type);
                      return event;
                  });
    }
    // The shared tap takes no pointer motion, so the pointer is looked at a few times a second.
    if (!m_pointerWatch.active()) {
        m_lastPointer = m_surface->pointer();
        std::weak_ptr<DockPreview*> weak = m_self;
        m_pointerWatch = Timer(m_loop, m_loop.every(std::chrono::milliseconds(50), [weak] {
                                   auto self = weak.lock();
                                   if (!self || !*self)
                                       return;
                                   // Only a move counts: a pointer at rest lets a pending hide run out.
                                   DockPreview& me = **self;
                                   const Point at = me.m_surface->pointer();
                                   if (at == me.m_lastPointer)
                                       return;
                                   me.m_lastPointer = at;
                                   me.pointer(InputEventType::mouseMoved);
                               }));
    }
}

void DockPreview::pointer(std::uint32_t type) {
    if (!m_visible || !m_surface->frame())
        return;
    const bool in = pointerNearPanel();
    using namespace InputEventType;
    if (type == leftMouseDown || type == rightMouseDown) {
        if (!in)
            hide();
        return;
    }
    if (in) {
        m_hideWork.cancel();
        return;
    }
    if (!m_item)
        return scheduleHide(0.3);
    const Rect& f = m_item->frame;
    const double h = m_surface->primaryHeight();
    const Rect icon(f.origin.x, h - (f.origin.y + f.size.height), f.size.width, f.size.height);
    if (inside(m_surface->pointer(), icon, 4))
        m_hideWork.cancel();
    else
        scheduleHide(0.3);
}

void DockPreview::hide() {
    m_showWork.cancel();
    m_hideWork.cancel();
    ++m_load;
    m_tap.remove("dock");
    m_pointerWatch.cancel();
    if (!m_visible)
        return;
    m_visible = false;
    m_surface->fadeOut();
}

void DockPreview::pick(const WindowEntry& entry) {
    hide();
    m_effects.activate(entry);
}

void DockPreview::close(const WindowEntry& entry) {
    if (!entry.element)
        return;
    // The entry may be one of the model's own, which the erase below removes.
    const std::string id = entry.id;
    const AXElement window = entry.element;
    m_effects.closeWindow(window);
    std::erase_if(m_model.entries, [&](const WindowEntry& e) { return e.id == id; });
    if (!m_model.entries.empty() && m_item)
        present(*m_item);
    else if (m_model.entries.empty())
        hide();
}

} // namespace pelmora
