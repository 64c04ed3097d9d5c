// SPDX-License-Identifier: MIT
// A small X client for the desktop tests: one window with the given title that reports on
// standard output what reaches it ("ready <id>", "key <keysym> <state>", "button <n>", "closed").
// Usage: x11_test_client TITLE [normal|dialog|utility|skiptaskbar|buttons|fixed|asking|lingering] [INSTANCE.CLASS]
// "skiptaskbar" is a normal window that asks to stay out of the task bar; "buttons" a normal window
// that also reports the pointer buttons pressed in it, and "fixed" one of those that keeps its size
// of 300 by 200. "asking" answers a request to close with "asked" and stays, as a program with
// unsaved work would; "lingering" closes its window ("closed") but goes on running without one
// until it is asked to end.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 3;
    const std::string title = argv[1];
    const std::string type = argc > 2 ? argv[2] : "normal";
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 300, 200, 0, 0, 0xffffff);
    XStoreName(d, w, title.c_str());
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    long pid = ::getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    if (argc > 3) {
        const std::string both = argv[3];
        const auto dot = both.find('.');
        std::string instance = both.substr(0, dot), className = dot == std::string::npos ? both : both.substr(dot + 1);
        XClassHint hint{instance.data(), className.data()};
        XSetClassHint(d, w, &hint);
    }
    if (type == "skiptaskbar") {
        Atom skip = XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False);
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&skip), 1);
    }
    Atom windowType = XInternAtom(
        d, ("_NET_WM_WINDOW_TYPE_" + std::string(type == "dialog" ? "DIALOG" : type == "utility" ? "UTILITY" : "NORMAL")).c_str(),
        False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&windowType), 1);
    if (type == "fixed") {
        XSizeHints* hints = XAllocSizeHints();
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = 300;
        hints->min_height = hints->max_height = 200;
        XSetWMNormalHints(d, w, hints);
        XFree(hints);
    }
    Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w, &deleteWindow, 1);
    const bool buttons = type == "buttons" || type == "fixed";
    XSelectInput(d, w, KeyPressMask | KeyReleaseMask | StructureNotifyMask | (buttons ? ButtonPressMask : 0));
    XMapWindow(d, w);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify) {
            std::printf("ready %lu\n", w);
        } else if (e.type == KeyPress) {
            const KeySym sym = XLookupKeysym(&e.xkey, 0);
            if (IsModifierKey(sym))
                continue;
            const char* name = XKeysymToString(sym);
            std::printf("key %s %u\n", name ? name : "?", e.xkey.state);
        } else if (e.type == ButtonPress) {
            std::printf("button %u\n", e.xbutton.button);
        } else if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow) {
            if (type == "asking") {
                std::printf("asked\n");
                std::fflush(stdout);
                continue;
            }
            std::printf("closed\n");
            std::fflush(stdout);
            XDestroyWindow(d, w);
            if (type == "lingering") {
                XFlush(d);
                for (;;)
                    ::pause();
            }
            XCloseDisplay(d);
            return 0;
        }
        std::fflush(stdout);
    }
}
