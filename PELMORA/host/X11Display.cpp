// SPDX-License-Identifier: MIT
#include "host/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xrandr.h>

#include <poll.h>

#include <algorithm>
#include <cstring>

namespace pelmora {

namespace {

// Xlib calls the handler on the thread that reads the error, the one using that connection.
thread_local int g_lastError = 0;

// Xlib's own handlers end the process; a refused request is an answer here, not a crash.
int recordError(Display*, XErrorEvent* event) {
    g_lastError = event->error_code;
    return 0;
}

int quietIOError(Display*) { return 0; }

constexpr long kSourcePager = 2;

} // namespace

std::shared_ptr<X11Display> X11Display::open(const std::string& name) {
    XSetErrorHandler(recordError);
    XSetIOErrorHandler(quietIOError);
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    std::shared_ptr<X11Display> out(new X11Display(display));
    if (display)
        XSetIOErrorExitHandler(display, &X11Display::onConnectionLost, out.get());
    return out;
}

void X11Display::onConnectionLost(Display*, void* self) { static_cast<X11Display*>(self)->m_lost = true; }

X11Display::~X11Display() {
    // A lost connection cannot be closed cleanly; its memory is left to the process.
    if (m_display && !m_lost)
        XCloseDisplay(m_display);
}

X11Display::Window X11Display::root() const { return m_display ? DefaultRootWindow(m_display) : 0; }

int X11Display::fd() const { return connected() ? ConnectionNumber(m_display) : -1; }

void X11Display::dispatchPending() {
    while (connected() && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        for (auto& sink : m_sinks)
            sink(event);
    }
    // The last XPending flushed what the sinks asked and read what had come.
    if (connected())
        m_nextAtDispatch = XNextRequest(m_display);
}

void X11Display::dispatchQueued() {
    // Xlib reads the socket only for a request (a reply awaited, a full buffer written) or when
    // asked for events; events it holds already are counted without a read.
    if (!connected() || (XNextRequest(m_display) == m_nextAtDispatch && XEventsQueued(m_display, QueuedAlready) == 0))
        return;
    dispatchPending();
}

bool X11Display::waitAndDispatch(int timeoutMs) {
    if (!connected())
        return false;
    XFlush(m_display);
    if (XPending(m_display) == 0) {
        pollfd p{fd(), POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
    }
    dispatchPending();
    return true;
}

unsigned long X11Display::atom(const char* name) { return connected() ? XInternAtom(m_display, name, False) : 0; }

bool X11Display::checked(const std::function<void()>& requests) {
    if (!connected())
        return false;
    XSync(m_display, False);
    g_lastError = 0;
    requests();
    XSync(m_display, False);
    const bool ok = g_lastError == 0 && !m_lost;
    g_lastError = 0;
    return ok;
}

namespace {

// Reads a property of 32-bit items (longs in Xlib's representation).
std::vector<unsigned long> longs(Display* d, X11Display::Window w, Atom property, Atom type) {
    std::vector<unsigned long> out;
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 4096, False, type, &actualType, &format, &count, &after, &data) ==
            Success &&
        data) {
        if (format == 32 && actualType == type) {
            auto* items = reinterpret_cast<unsigned long*>(data);
            out.assign(items, items + count);
        }
        XFree(data);
    }
    return out;
}

} // namespace

std::vector<X11Display::Window> X11Display::clientList(bool stacking) {
    if (!connected())
        return {};
    // A property read waits for its own answer, an error included (which leaves the list
    // empty), so it needs no sync around it.
    return longs(m_display, root(), atom(stacking ? "_NET_CLIENT_LIST_STACKING" : "_NET_CLIENT_LIST"), XA_WINDOW);
}

std::optional<X11Display::Window> X11Display::activeWindow() {
    if (!connected())
        return std::nullopt;
    auto list = longs(m_display, root(), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    if (list.empty() || list[0] == 0)
        return std::nullopt;
    return list[0];
}

bool X11Display::exists(Window w) {
    for (Window c : clientList())
        if (c == w) {
            // The window manager's list lags behind the server when a client has just gone.
            XWindowAttributes attributes;
            Status got = 0;
            return checked([&] { got = XGetWindowAttributes(m_display, w, &attributes); }) && got != 0;
        }
    return false;
}

std::vector<X11Display::TopStrut> X11Display::topStruts() {
    if (!connected())
        return {};
    std::vector<Window> clients = clientList();
    if (clients.empty()) {
        // No list from a window manager: the panels are among the root's children.
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m_display, root(), &rootReturn, &parent, &children, &count) && children)
            clients.assign(children, children + count);
        if (children)
            XFree(children);
    }
    const double width = DisplayWidth(m_display, DefaultScreen(m_display));
    const Atom partial = atom("_NET_WM_STRUT_PARTIAL"), strut = atom("_NET_WM_STRUT");
    std::vector<TopStrut> out;
    for (Window w : clients) {
        // Read without a sync around each: a window gone in between answers with an error,
        // which leaves its strut empty. The island asks this at every placing, and each sync
        // is a wait for the X server.
        std::vector<unsigned long> v = longs(m_display, w, partial, XA_CARDINAL);
        if (v.size() >= 12 && v[2] > 0) {
            out.push_back({double(v[2]), double(v[8]), double(v[9])});
            continue;
        }
        v = longs(m_display, w, strut, XA_CARDINAL);
        if (v.size() >= 4 && v[2] > 0)
            out.push_back({double(v[2]), 0, width - 1});
    }
    return out;
}

bool X11Display::anyAbove(Window w, const std::vector<Window>& others) {
    if (!connected() || others.empty())
        return false;
    const std::vector<Window> stacking = clientList(true);
    const auto at = std::find(stacking.begin(), stacking.end(), w);
    return at != stacking.end() && std::any_of(at + 1, stacking.end(), [&](Window c) {
        return std::find(others.begin(), others.end(), c) != others.end();
    });
}

bool X11Display::dockAbove(Window w) {
    if (!connected())
        return false;
    const unsigned long dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
    const auto isDock = [&](Window c) {
        const auto types = atomList(c, "_NET_WM_WINDOW_TYPE");
        return std::find(types.begin(), types.end(), dock) != types.end();
    };
    const std::vector<Window> stacking = clientList(true);
    if (!stacking.empty()) {
        const auto at = std::find(stacking.begin(), stacking.end(), w);
        return at != stacking.end() && std::any_of(at + 1, stacking.end(), isDock);
    }
    // The server's order, bottom first, of the root's children: the window's own frame, and
    // above it a frame or window that is a dock or holds one.
    const auto childrenOf = [&](Window parentWindow) {
        std::vector<Window> out;
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (checked([&] { XQueryTree(m_display, parentWindow, &rootReturn, &parent, &children, &count); }) && children)
            out.assign(children, children + count);
        if (children)
            XFree(children);
        return out;
    };
    Window top = w;
    for (int depth = 0; depth < 8; ++depth) {
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        const bool ok = checked([&] { XQueryTree(m_display, top, &rootReturn, &parent, &children, &count); });
        if (children)
            XFree(children);
        if (!ok || parent == 0)
            return false;
        if (parent == root())
            break;
        top = parent;
    }
    const std::vector<Window> order = childrenOf(root());
    const auto at = std::find(order.begin(), order.end(), top);
    if (at == order.end())
        return false;
    return std::any_of(at + 1, order.end(), [&](Window c) {
        if (isDock(c))
            return true;
        const auto inner = childrenOf(c);
        return std::any_of(inner.begin(), inner.end(), isDock);
    });
}

std::optional<std::int32_t> X11Display::windowPid(Window w) {
    if (!connected())
        return std::nullopt;
    std::vector<unsigned long> pid;
    checked([&] { pid = longs(m_display, w, atom("_NET_WM_PID"), XA_CARDINAL); });
    if (pid.empty() || pid[0] == 0)
        return clientPid(w);
    return static_cast<std::int32_t>(pid[0]);
}

std::optional<std::int32_t> X11Display::clientPid(Window w) {
    if (!m_clientIds) {
        int event = 0, error = 0, major = 0, minor = 0;
        m_clientIds = XResQueryExtension(m_display, &event, &error) && XResQueryVersion(m_display, &major, &minor) &&
                      (major > 1 || (major == 1 && minor >= 2));
    }
    if (!*m_clientIds)
        return std::nullopt;
    std::optional<std::int32_t> pid;
    checked([&] {
        XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* values = nullptr;
        if (XResQueryClientIds(m_display, 1, &spec, &count, &values) != Success)
            return;
        for (long i = 0; i < count; ++i)
            if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID)
                if (const pid_t found = XResGetClientPid(&values[i]); found > 0)
                    pid = std::int32_t(found);
        XResClientIdsDestroy(count, values);
    });
    return pid;
}

std::optional<std::string> X11Display::windowTitle(Window w) {
    if (!connected())
        return std::nullopt;
    std::optional<std::string> title;
    checked([&] {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, w, atom("_NET_WM_NAME"), 0, 65536, False, atom("UTF8_STRING"), &type,
                               &format, &count, &after, &data) == Success &&
            data) {
            if (format == 8)
                title = std::string(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        if (title)
            return;
        char* name = nullptr;
        if (XFetchName(m_display, w, &name) && name) {
            title = std::string(name);
            XFree(name);
        }
    });
    return title;
}

std::pair<std::string, std::string> X11Display::windowClass(Window w) {
    std::pair<std::string, std::string> names;
    if (!connected())
        return names;
    checked([&] {
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(m_display, w, &hint)) {
            if (hint.res_name)
                names.first = hint.res_name;
            if (hint.res_class)
                names.second = hint.res_class;
        }
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
    });
    return names;
}

std::optional<X11Display::Window> X11Display::selectionOwner(const char* selection) {
    if (!connected())
        return std::nullopt;
    const ::Window owner = XGetSelectionOwner(m_display, atom(selection));
    if (owner == None)
        return std::nullopt;
    return owner;
}

std::vector<std::string> X11Display::supportedHints() {
    std::vector<std::string> names;
    for (const unsigned long hint : atomList(root(), "_NET_SUPPORTED")) {
        char* name = nullptr;
        if (checked([&] { name = XGetAtomName(m_display, hint); }) && name)
            names.emplace_back(name);
        if (name)
            XFree(name);
    }
    return names;
}

std::vector<unsigned long> X11Display::atomList(Window w, const char* property) {
    if (!connected())
        return {};
    std::vector<unsigned long> out;
    checked([&] { out = longs(m_display, w, atom(property), XA_ATOM); });
    return out;
}

X11Display::Extents X11Display::frameExtents(Window w) {
    Extents e;
    if (!connected())
        return e;
    std::vector<unsigned long> v;
    checked([&] { v = longs(m_display, w, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL); });
    if (v.size() == 4)
        e = Extents{double(v[0]), double(v[1]), double(v[2]), double(v[3])};
    return e;
}

std::optional<Rect> X11Display::frame(Window w) {
    if (!connected())
        return std::nullopt;
    std::optional<Rect> out;
    checked([&] {
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(m_display, w, &attrs))
            return;
        int x = 0, y = 0;
        ::Window child = 0;
        if (!XTranslateCoordinates(m_display, w, root(), 0, 0, &x, &y, &child))
            return;
        out = Rect(x, y, attrs.width, attrs.height);
    });
    if (!out)
        return std::nullopt;
    const Extents e = frameExtents(w);
    return Rect(out->minX() - e.left, out->minY() - e.top, out->width() + e.left + e.right,
                out->height() + e.top + e.bottom);
}

bool X11Display::isMinimized(Window w) {
    const unsigned long hidden = atom("_NET_WM_STATE_HIDDEN");
    for (unsigned long a : atomList(w, "_NET_WM_STATE"))
        if (a == hidden)
            return true;
    return false;
}

bool X11Display::sendToRoot(Window w, const char* message, long d0, long d1, long d2, long d3, long d4) {
    if (!connected() || !exists(w))
        return false;
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atom(message);
    event.xclient.format = 32;
    long data[5] = {d0, d1, d2, d3, d4};
    for (int i = 0; i < 5; ++i)
        event.xclient.data.l[i] = data[i];
    return checked([&] {
        XSendEvent(m_display, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    });
}

bool X11Display::requestActivate(Window w) { return sendToRoot(w, "_NET_ACTIVE_WINDOW", kSourcePager, CurrentTime); }

bool X11Display::requestClose(Window w) { return sendToRoot(w, "_NET_CLOSE_WINDOW", CurrentTime, kSourcePager); }

bool X11Display::requestRaise(Window w) { return sendToRoot(w, "_NET_RESTACK_WINDOW", kSourcePager, 0, Above); }

bool X11Display::requestOnAllDesktops(Window w) {
    if (!connected())
        return false;
    constexpr long kAdd = 1;
    const bool desktop = sendToRoot(w, "_NET_WM_DESKTOP", 0xFFFFFFFFL, kSourcePager);
    const bool sticky = sendToRoot(w, "_NET_WM_STATE", kAdd, long(atom("_NET_WM_STATE_STICKY")),
                                   long(atom("_NET_WM_STATE_SKIP_PAGER")), kSourcePager);
    const bool taskbar = sendToRoot(w, "_NET_WM_STATE", kAdd, long(atom("_NET_WM_STATE_SKIP_TASKBAR")), 0, kSourcePager);
    XFlush(m_display);
    return desktop && sticky && taskbar;
}

bool X11Display::hasInputFocus(Display* connection, Window w) {
    if (!connection || w == 0)
        return false;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(connection, &focus, &revert);
    return focus == w;
}

void X11Display::setOnAllDesktops(Display* connection, Window w) {
    if (!connection || w == 0)
        return;
    const unsigned long all = 0xFFFFFFFFul;
    const Atom desktop = XInternAtom(connection, "_NET_WM_DESKTOP", False);
    XChangeProperty(connection, w, desktop, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&all), 1);
    // A window the window manager already manages (shown or minimised) moves only on request.
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = desktop;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(all);
    event.xclient.data.l[1] = kSourcePager;
    XSendEvent(connection, DefaultRootWindow(connection), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(connection);
}

void X11Display::setCastsNoShadow(Display* connection, Window w) {
    if (!connection || w == 0)
        return;
    const unsigned long none = 0;
    XChangeProperty(connection, w, XInternAtom(connection, "_COMPTON_SHADOW", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&none), 1);
    XFlush(connection);
}

bool X11Display::setFrameCastsNoShadow(Display* connection, Window frame) {
    if (!connection || frame == 0 || frame == DefaultRootWindow(connection))
        return false;
    XSelectInput(connection, frame, StructureNotifyMask | PropertyChangeMask);
    setCastsNoShadow(connection, frame);
    XWindowAttributes attributes;
    return XGetWindowAttributes(connection, frame, &attributes) && attributes.map_state == IsViewable;
}

bool X11Display::isOpacityProperty(Display* connection, unsigned long property) {
    return connection && property == XInternAtom(connection, "_NET_WM_WINDOW_OPACITY", False);
}

void X11Display::redrawAround(Display* connection, Window w, int margin) {
    if (!connection || w == 0)
        return;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(connection, w, &root, &x, &y, &width, &height, &border, &depth))
        return;
    // An exposure of the root is what compositors redraw from; what lies there is theirs to draw.
    XClearArea(connection, root, x - margin, y - margin, width + 2 * border + 2 * unsigned(margin),
               height + 2 * border + 2 * unsigned(margin), True);
    XFlush(connection);
}

void X11Display::renewFrameSize(Display* connection, Window w, unsigned width, unsigned height) {
    if (!connection || w == 0 || width == 0 || height == 0)
        return;
    XResizeWindow(connection, w, width, height + 1);
    XResizeWindow(connection, w, width, height);
    XFlush(connection);
}

namespace {

// Adds or removes window states: for a mapped window the request to the window manager, for an
// unmapped one the property it reads when it maps it, with the window's other states kept.
void changeStates(Display* connection, X11Display::Window w, const std::vector<Atom>& states, bool add) {
    const Atom property = XInternAtom(connection, "_NET_WM_STATE", False);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(connection, w, &attributes) && attributes.map_state != IsUnmapped) {
        XEvent event;
        std::memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = property;
        event.xclient.format = 32;
        event.xclient.data.l[0] = add ? 1 : 0; // add or remove
        event.xclient.data.l[1] = states.empty() ? 0 : long(states[0]);
        event.xclient.data.l[2] = states.size() < 2 ? 0 : long(states[1]);
        event.xclient.data.l[3] = kSourcePager;
        XSendEvent(connection, DefaultRootWindow(connection), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XFlush(connection);
        return;
    }
    std::vector<Atom> atoms;
    for (unsigned long a : longs(connection, w, property, XA_ATOM))
        if (std::find(states.begin(), states.end(), Atom(a)) == states.end())
            atoms.push_back(Atom(a));
    if (add)
        atoms.insert(atoms.end(), states.begin(), states.end());
    XChangeProperty(connection, w, property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(atoms.data()),
                    int(atoms.size()));
    XFlush(connection);
}

} // namespace

void X11Display::setSkipTaskbar(Display* connection, Window w, bool skip) {
    if (!connection || w == 0)
        return;
    changeStates(connection, w,
                 {XInternAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR", False),
                  XInternAtom(connection, "_NET_WM_STATE_SKIP_PAGER", False)},
                 skip);
}

void X11Display::setFullScreen(Display* connection, Window w, bool full) {
    if (!connection || w == 0)
        return;
    changeStates(connection, w, {XInternAtom(connection, "_NET_WM_STATE_FULLSCREEN", False)}, full);
}

X11Display::Window X11Display::transientFor(Display* connection, Window w) {
    if (!connection || w == 0)
        return 0;
    ::Window parent = 0;
    return XGetTransientForHint(connection, w, &parent) ? parent : 0;
}

void X11Display::setTransientFor(Display* connection, Window w, Window parent) {
    if (!connection || w == 0)
        return;
    if (parent)
        XSetTransientForHint(connection, w, parent);
    else
        XDeleteProperty(connection, w, XA_WM_TRANSIENT_FOR);
    XFlush(connection);
}

bool X11Display::requestMinimize(Window w) {
    if (!connected() || !exists(w))
        return false;
    return checked([&] { XIconifyWindow(m_display, w, DefaultScreen(m_display)); });
}

bool X11Display::requestMoveResize(Window w, std::optional<Point> position, std::optional<Size> size) {
    // Gravity north-west: x and y place the frame's outer corner; width and height are the client's.
    long flags = NorthWestGravity | (kSourcePager << 12);
    if (position)
        flags |= (1L << 8) | (1L << 9);
    if (size)
        flags |= (1L << 10) | (1L << 11);
    return sendToRoot(w, "_NET_MOVERESIZE_WINDOW", flags, position ? long(position->x) : 0,
                      position ? long(position->y) : 0, size ? long(size->width) : 0, size ? long(size->height) : 0);
}

Point X11Display::primaryOrigin() {
    if (!connected())
        return {};
    Point origin;
    int count = 0;
    XRRMonitorInfo* monitors = nullptr;
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(m_display, &eventBase, &errorBase))
        monitors = XRRGetMonitors(m_display, root(), True, &count);
    for (int i = 0; i < count; ++i)
        if (monitors[i].primary || i == 0) {
            origin = Point{double(monitors[i].x), double(monitors[i].y)};
            if (monitors[i].primary)
                break;
        }
    if (monitors)
        XRRFreeMonitors(monitors);
    return origin;
}

} // namespace pelmora
