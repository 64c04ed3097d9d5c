// SPDX-License-Identifier: MIT
#include "host/X11Windows.h"

#include "host/X11Shape.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace pelmora {

namespace {

enum class Kind { systemWide, application, window, closeButton };

class X11Element final : public AXElementData {
public:
    X11Element(const void* owner, Kind kind, std::int32_t pid, X11Display::Window window)
        : owner(owner), kind(kind), pid(pid), window(window) {}
    const void* owner;
    Kind kind;
    std::int32_t pid;
    X11Display::Window window;
};

const X11Element* mine(const AXElement& handle, const void* owner) {
    auto* e = dynamic_cast<const X11Element*>(handle.get());
    return (e && e->owner == owner) ? e : nullptr;
}

} // namespace

AXElement X11Windows::systemWide() {
    if (!m_systemWide)
        m_systemWide = std::make_shared<X11Element>(this, Kind::systemWide, 0, 0);
    return m_systemWide;
}

AXElement X11Windows::application(std::int32_t pid) {
    return std::make_shared<X11Element>(this, Kind::application, pid, 0);
}

AXElement X11Windows::window(X11Display::Window w) {
    return std::make_shared<X11Element>(this, Kind::window, m_display->windowPid(w).value_or(0), w);
}

std::optional<AXValue> X11Windows::value(const AXElement& element, std::string_view attribute) {
    auto* e = mine(element, this);
    if (!e || !m_display->connected())
        return std::nullopt;
    switch (e->kind) {
    case Kind::systemWide:
        if (attribute == "AXRole")
            return AXValue("AXSystemWide");
        if (attribute == "AXFocusedApplication")
            if (auto active = m_display->activeWindow())
                if (auto pid = m_display->windowPid(*active))
                    return AXValue(application(*pid));
        return std::nullopt;
    case Kind::application:
        return applicationValue(e->pid, attribute);
    case Kind::window:
        return windowValue(e->window, attribute);
    case Kind::closeButton:
        if (!m_display->exists(e->window))
            return std::nullopt;
        if (attribute == "AXRole")
            return AXValue("AXButton");
        if (attribute == "AXSubrole")
            return AXValue("AXCloseButton");
        if (attribute == "AXWindow" || attribute == "AXParent")
            return AXValue(window(e->window));
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<AXValue> X11Windows::applicationValue(std::int32_t pid, std::string_view attribute) {
    const auto process = m_proc.process(pid);
    if (!process)
        return std::nullopt;
    if (attribute == "AXRole")
        return AXValue("AXApplication");
    if (attribute == "AXTitle")
        return AXValue(process->name);
    if (attribute == "AXWindows") {
        AXValue::Array list;
        for (X11Display::Window w : m_display->clientList())
            if (m_display->windowPid(w) == pid)
                list.emplace_back(window(w));
        return AXValue(std::move(list));
    }
    auto active = m_display->activeWindow();
    const bool front = active && m_display->windowPid(*active) == pid;
    if (attribute == "AXFrontmost")
        return AXValue::boolean(front);
    if (attribute == "AXFocusedWindow" || attribute == "AXMainWindow")
        return front ? std::optional<AXValue>(AXValue(window(*active))) : std::nullopt;
    return std::nullopt;
}

std::optional<std::string> X11Windows::subrole(X11Display::Window w) {
    const auto types = m_display->atomList(w, "_NET_WM_WINDOW_TYPE");
    if (types.empty()) {
        // Without a type the hints call a window a dialog when it belongs to another, else normal.
        ::Window owner = 0;
        const bool transient = m_display->checked([&] { XGetTransientForHint(m_display->display(), w, &owner); }) &&
                               owner != 0;
        return transient ? "AXDialog" : "AXStandardWindow";
    }
    const unsigned long t = types.front();
    if (t == m_display->atom("_NET_WM_WINDOW_TYPE_NORMAL"))
        return "AXStandardWindow";
    if (t == m_display->atom("_NET_WM_WINDOW_TYPE_DIALOG"))
        return "AXDialog";
    if (t == m_display->atom("_NET_WM_WINDOW_TYPE_UTILITY") || t == m_display->atom("_NET_WM_WINDOW_TYPE_TOOLBAR"))
        return "AXFloatingWindow";
    return "AXSystemDialog";
}

bool X11Windows::closable(X11Display::Window w) {
    const auto allowed = m_display->atomList(w, "_NET_WM_ALLOWED_ACTIONS");
    return allowed.empty() ||
           std::find(allowed.begin(), allowed.end(), m_display->atom("_NET_WM_ACTION_CLOSE")) != allowed.end();
}

std::optional<AXValue> X11Windows::windowValue(X11Display::Window w, std::string_view attribute) {
    if (!m_display->exists(w))
        return std::nullopt;
    if (attribute == "AXRole")
        return AXValue("AXWindow");
    if (attribute == "AXSubrole") {
        auto s = subrole(w);
        return s ? std::optional<AXValue>(AXValue(*s)) : std::nullopt;
    }
    if (attribute == "AXTitle") {
        auto t = m_display->windowTitle(w);
        return t ? std::optional<AXValue>(AXValue(*t)) : std::nullopt;
    }
    if (attribute == "AXPosition" || attribute == "AXSize") {
        auto f = m_display->frame(w);
        if (!f)
            return std::nullopt;
        const Point origin = m_display->primaryOrigin();
        if (attribute == "AXSize")
            return AXValue(f->size);
        return AXValue(Point{f->minX() - origin.x, f->minY() - origin.y});
    }
    if (attribute == "AXMinimized")
        return AXValue::boolean(m_display->isMinimized(w));
    if (attribute == "AXMain" || attribute == "AXFocused")
        return AXValue::boolean(m_display->activeWindow() == w);
    if (attribute == "AXCloseButton") {
        if (!closable(w))
            return std::nullopt;
        return AXValue(AXElement(std::make_shared<X11Element>(this, Kind::closeButton, 0, w)));
    }
    if (attribute == "AXParent") {
        auto pid = m_display->windowPid(w);
        return pid ? std::optional<AXValue>(AXValue(application(*pid))) : std::nullopt;
    }
    return std::nullopt;
}

bool X11Windows::set(const AXElement& element, std::string_view attribute, const AXValue& v) {
    auto* e = mine(element, this);
    if (!e || !m_display->connected())
        return false;
    const double* number = v.get<double>();
    if (e->kind == Kind::application) {
        if (attribute == "AXFrontmost" && number && *number != 0)
            return activate(e->pid);
        return false;
    }
    if (e->kind != Kind::window)
        return false;
    const X11Display::Window w = e->window;
    if (attribute == "AXPosition" && v.get<Point>()) {
        const Point origin = m_display->primaryOrigin();
        const Point p = *v.get<Point>();
        return m_display->requestMoveResize(w, Point{p.x + origin.x, p.y + origin.y}, std::nullopt);
    }
    if (attribute == "AXSize" && v.get<Size>()) {
        // The size covers the frame; the window manager sizes the client inside it.
        const auto e2 = m_display->frameExtents(w);
        const Size s = *v.get<Size>();
        const Size client{std::max(1.0, s.width - e2.left - e2.right), std::max(1.0, s.height - e2.top - e2.bottom)};
        return m_display->requestMoveResize(w, std::nullopt, client);
    }
    if (!number)
        return false;
    if (attribute == "AXMinimized")
        return *number != 0 ? m_display->requestMinimize(w) : m_display->requestActivate(w);
    if ((attribute == "AXMain" || attribute == "AXFocused") && *number != 0)
        return m_display->requestActivate(w);
    return false;
}

bool X11Windows::perform(const AXElement& element, std::string_view action) {
    auto* e = mine(element, this);
    if (!e || !m_display->connected())
        return false;
    if (e->kind == Kind::window && action == "AXRaise")
        return m_display->requestRaise(e->window);
    if (e->kind == Kind::closeButton && action == "AXPress")
        return closable(e->window) && m_display->requestClose(e->window);
    return false;
}

std::optional<std::int32_t> X11Windows::pid(const AXElement& element) {
    auto* e = mine(element, this);
    if (!e)
        return std::nullopt;
    if (e->kind == Kind::application)
        return e->pid;
    if (e->kind == Kind::window || e->kind == Kind::closeButton)
        return m_display->windowPid(e->window);
    return std::nullopt;
}

std::optional<std::uint32_t> X11Windows::windowNumber(const AXElement& element) {
    auto* e = mine(element, this);
    if (!e || e->kind != Kind::window)
        return std::nullopt;
    return static_cast<std::uint32_t>(e->window);
}

AXElement X11Windows::elementAt(Point p) {
    const Point origin = m_display->primaryOrigin();
    const Point rootPoint{p.x + origin.x, p.y + origin.y};
    auto stack = m_display->clientList(true);
    // The stacking list runs bottom to top.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (m_display->isMinimized(*it))
            continue;
        auto f = m_display->frame(*it);
        // A click-through window (this program's island over the top of the screen) lets the
        // press reach the window below it.
        if (f && rootPoint.x >= f->minX() && rootPoint.x < f->maxX() && rootPoint.y >= f->minY() &&
            rootPoint.y < f->maxY() && X11Shape::takesInputAt(*m_display, *it, rootPoint))
            return window(*it);
    }
    return nullptr;
}

std::optional<X11Display::Window> X11Windows::frontWindowOf(std::int32_t pid) {
    auto stack = m_display->clientList(true);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (m_display->windowPid(*it) == pid)
            return *it;
    return std::nullopt;
}

bool X11Windows::activate(std::int32_t pid) {
    auto front = frontWindowOf(pid);
    return front && m_display->requestActivate(*front);
}

} // namespace pelmora
