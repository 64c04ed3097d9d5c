// SPDX-License-Identifier: MIT
#include "windows/DragSnap.h"

#include "platform/AX.h"
#include "platform/InputTap.h"

#include <unistd.h>

#include <cmath>

namespace pelmora {

namespace {

constexpr std::uint64_t kDragModifiers = InputFlags::shift | InputFlags::control | InputFlags::option | InputFlags::command;

// Controls in a title bar that take their own drags.
bool ownsDrag(const std::string& role) {
    for (const char* r : {"AXButton", "AXTextField", "AXRadioButton", "AXCheckBox", "AXPopUpButton", "AXMenuButton",
                          "AXSlider", "AXTextArea", "AXComboBox", "AXSearchField", "AXTab"})
        if (role == r)
            return true;
    return false;
}

} // namespace

DragSnap::DragSnap(RunLoop& loop, InputTap& tap, Snapper& snapper, WindowMover& mover, Hooks hooks)
    : m_loop(loop), m_tap(tap), m_snapper(snapper), m_mover(mover), m_hooks(std::move(hooks)),
      m_self(std::make_shared<DragSnap*>(this)) {
    if (!m_hooks.screens)
        m_hooks.screens = Snapper::desktopScreens;
    if (!m_hooks.activateApp)
        m_hooks.activateApp = [](std::int32_t pid) { AX::set(AX::app(pid), "AXFrontmost", AXValue::boolean(true)); };
    if (m_hooks.ownPid == 0)
        m_hooks.ownPid = ::getpid();
}

DragSnap::~DragSnap() {
    enable(false, false);
    *m_self = nullptr;
}

void DragSnap::enable(bool modifier, bool edges) {
    m_modifierDrag = modifier;
    m_edgeSnap = edges;
    if (m_hooks.holdModifierButtons)
        m_modifierHeld = m_hooks.holdModifierButtons(modifier) && modifier;
    if (modifier || edges) {
        if (m_tap.has("drag"))
            return;
        std::weak_ptr<DragSnap*> self = m_self;
        using namespace InputEventType;
        m_tap.add("drag", kPriority,
                  {leftMouseDown, leftMouseDragged, leftMouseUp, rightMouseDown, rightMouseDragged, rightMouseUp},
                  [self](std::uint32_t type, const InputEvent& event) -> std::optional<InputEvent> {
                      if (auto p = self.lock(); p && *p)
                          return (*p)->handle(type, event);
                      return event;
                  });
        return;
    }
    m_tap.remove("drag");
    m_drag.reset();
    m_titleDrag.reset();
    clearZone();
}

std::optional<InputEvent> DragSnap::handle(std::uint32_t type, const InputEvent& event) {
    using namespace InputEventType;
    // The grab drives a modifier drag; the same presses seen here are left alone.
    if (m_drag)
        return event;
    const std::uint64_t m = event.flags & kDragModifiers;
    switch (type) {
    case leftMouseDown:
        if (m_edgeSnap && m == 0) {
            // The window manager starts moving the window at the first motion, and the press
            // would then miss it: the search starts with the press, after its delivery.
            m_titleDrag = TitleDrag{event.location, nullptr, std::nullopt, true};
            titleSearch(event.location);
        }
        break;
    case leftMouseDragged:
    case rightMouseDragged:
        if (m_titleDrag) {
            if (!m_titleDrag->looked) {
                m_titleDrag->looked = true;
                titleSearch(m_titleDrag->point);
            }
            const double dx = event.location.x - m_titleDrag->point.x, dy = event.location.y - m_titleDrag->point.y;
            if (m_titleDrag->window && std::hypot(dx, dy) > kZoneDistance)
                updateZone(event.location);
        }
        break;
    case leftMouseUp:
    case rightMouseUp:
        if (m_titleDrag) {
            // A pointer moved without motion events (warped there) is still dropped where it is.
            const double dx = event.location.x - m_titleDrag->point.x, dy = event.location.y - m_titleDrag->point.y;
            if (!m_zone && m_titleDrag->window && std::hypot(dx, dy) > kZoneDistance)
                updateZone(event.location);
            finishTitleDrag();
        }
        break;
    default: break;
    }
    return event;
}

bool DragSnap::grabbed(std::uint32_t type, const InputEvent& event) {
    using namespace InputEventType;
    switch (type) {
    case leftMouseDown: return press(event, false);
    case rightMouseDown: return press(event, true);
    case leftMouseDragged:
    case rightMouseDragged:
        if (!m_drag)
            return false;
        dragged(event);
        return true;
    case leftMouseUp:
    case rightMouseUp:
        if (!m_drag)
            return false;
        released();
        return true;
    default: return false;
    }
}

bool DragSnap::press(const InputEvent& event, bool right) {
    if (!m_modifierDrag || (event.flags & kDragModifiers) != (InputFlags::control | InputFlags::command))
        return false;
    const Point p = event.location;
    const AXElement element = AX::elementAt(p);
    const AXElement window = element ? AX::windowContaining(element) : nullptr;
    if (!window || !AX::isStandardWindow(window))
        return false;
    const std::optional<Rect> frame = AX::frame(window);
    const std::optional<std::int32_t> pid = AX::pid(window);
    if (!frame || !pid || *pid == m_hooks.ownPid)
        return false;
    if (!right)
        AX::perform(window, "AXRaise");
    m_hooks.activateApp(*pid);
    m_drag = Drag{window, AX::windowID(window), p, *frame, right, p.x < frame->minX() + frame->width() / 2,
                  p.y < frame->minY() + frame->height() / 2};
    m_titleDrag.reset();
    return true;
}

void DragSnap::dragged(const InputEvent& event) {
    const Drag& d = *m_drag;
    const double dx = event.location.x - d.start.x, dy = event.location.y - d.start.y;
    const Rect& f = d.frame;
    if (!d.resize) {
        m_mover.move({d.window, d.number, Point{f.minX() + dx, f.minY() + dy}, std::nullopt});
        updateZone(event.location);
        return;
    }
    double x = f.minX() + (d.left ? dx : 0), w = f.width() + (d.left ? -dx : dx);
    double y = f.minY() + (d.top ? dy : 0), h = f.height() + (d.top ? -dy : dy);
    // The edges away from the grabbed corner stay put.
    if (w < kMinWidth) {
        w = kMinWidth;
        if (d.left)
            x = f.maxX() - kMinWidth;
    }
    if (h < kMinHeight) {
        h = kMinHeight;
        if (d.top)
            y = f.maxY() - kMinHeight;
    }
    m_mover.move({d.window, d.number, (d.left || d.top) ? std::optional<Point>(Point{x, y}) : std::nullopt, Size{w, h}});
}

void DragSnap::released() {
    const Drag d = *m_drag;
    m_drag.reset();
    if (m_zone && !d.resize) {
        const SnapAction zone = *m_zone;
        std::weak_ptr<DragSnap*> self = m_self;
        RunLoop* loop = &m_loop;
        // Behind the moves still to be written, so the snap starts from the last position.
        m_mover.flush([loop, self, zone, window = d.window] {
            loop->post([self, zone, window] {
                auto p = self.lock();
                if (!p || !*p)
                    return;
                if (const auto frame = AX::frame(window))
                    (*p)->m_snapper.apply(zone, window, *frame);
            });
        });
    }
    clearZone();
}

void DragSnap::clearZone() {
    m_zone.reset();
    m_zoneScreen.reset();
    m_snapper.preview().release();
}

std::optional<SnapAction> DragSnap::zoneAt(Point p, const Rect& f) {
    const bool atLeft = p.x <= f.minX() + 4, atRight = p.x >= f.maxX() - 5;
    const bool atTop = p.y <= f.minY() + 4, atBottom = p.y >= f.maxY() - 5;
    const bool upper = p.y < f.minY() + 60, lower = p.y > f.maxY() - 60;
    const bool leftEnd = p.x < f.minX() + 60, rightEnd = p.x > f.maxX() - 60;
    if (atLeft)
        return upper ? SnapAction::topLeft : lower ? SnapAction::bottomLeft : SnapAction::left;
    if (atRight)
        return upper ? SnapAction::topRight : lower ? SnapAction::bottomRight : SnapAction::right;
    if (atTop)
        return leftEnd ? SnapAction::topLeft : rightEnd ? SnapAction::topRight : SnapAction::maximize;
    if (atBottom) {
        if (leftEnd)
            return SnapAction::bottomLeft;
        if (rightEnd)
            return SnapAction::bottomRight;
    }
    return std::nullopt;
}

void DragSnap::updateZone(Point p) {
    // The first screen whose frame, grown by a point, holds the pointer: on a shared edge the
    // one listed first. Bottom-left frames hold their bottom edge and not their top; flipped,
    // the top edge is out and the bottom one in.
    std::optional<SnapScreen> screen;
    for (const SnapScreen& s : m_hooks.screens()) {
        const Rect& r = s.frame;
        if (p.x >= r.minX() - 1 && p.x < r.maxX() + 1 && p.y > r.minY() - 1 && p.y <= r.maxY() + 1) {
            screen = s;
            break;
        }
    }
    if (!screen) {
        clearZone();
        return;
    }
    const std::optional<SnapAction> zone = zoneAt(p, screen->frame);
    if (zone == m_zone && (!zone || m_zoneScreen == screen))
        return;
    m_zone = zone;
    m_zoneScreen = zone ? screen : std::nullopt;
    if (!zone) {
        m_snapper.preview().release();
        return;
    }
    const Rect& v = screen->visible;
    m_snapper.preview().hold(SnapActions::frame(*zone, v, v, 0));
}

void DragSnap::titleSearch(Point q) {
    std::weak_ptr<DragSnap*> self = m_self;
    // Element reads wait for the window system: they come after the event's delivery.
    m_loop.post([self, q] {
        auto p = self.lock();
        if (!p || !*p)
            return;
        DragSnap& me = **p;
        const AXElement element = AX::elementAt(q);
        const AXElement window = element ? AX::windowContaining(element) : nullptr;
        if (!window || !AX::isStandardWindow(window))
            return;
        const std::optional<Rect> frame = AX::frame(window);
        if (!frame)
            return;
        const double bar = me.m_hooks.titleBarHeight ? me.m_hooks.titleBarHeight(window) : 0;
        if (q.y - frame->minY() >= (bar > 0 ? bar : kTitleBand))
            return;
        if (ownsDrag(AX::role(element).value_or("")))
            return;
        if (me.m_titleDrag && me.m_titleDrag->point == q) {
            me.m_titleDrag->window = window;
            me.m_titleDrag->frame = frame;
        }
    });
}

void DragSnap::finishTitleDrag() {
    const TitleDrag t = *m_titleDrag;
    if (m_zone && t.window) {
        const std::optional<Rect> now = AX::frame(t.window);
        const bool stayed = t.frame && now && Snapper::close(*t.frame, *now);
        if (!stayed) {
            const SnapAction zone = *m_zone;
            std::weak_ptr<DragSnap*> self = m_self;
            // The window manager ends its own move first.
            m_loop.after(std::chrono::milliseconds(50), [self, zone, window = t.window] {
                auto p = self.lock();
                if (!p || !*p)
                    return;
                if (const auto frame = AX::frame(window))
                    (*p)->m_snapper.apply(zone, window, *frame);
            });
        }
    }
    m_titleDrag.reset();
    clearZone();
}

} // namespace pelmora
