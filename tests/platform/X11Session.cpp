// SPDX-License-Identifier: MIT
#include "X11Session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace pelmora::test {

std::unique_ptr<TestProcess> TestProcess::start(const std::vector<std::string>& argv,
                                                const std::vector<std::string>& env, int passFdAs3,
                                                bool inherit) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (passFdAs3 >= 0)
        posix_spawn_file_actions_adddup2(&actions, passFdAs3, 3);
    std::vector<std::string> environment;
    for (char** e = environ; inherit && *e; ++e) {
        std::string entry(*e);
        bool replaced = false;
        for (const std::string& mine : env)
            if (entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1))
                replaced = true;
        if (!replaced)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return nullptr;
    }
    auto p = std::unique_ptr<TestProcess>(new TestProcess());
    p->m_pid = pid;
    p->m_out = out[0];
    return p;
}

TestProcess::~TestProcess() {
    stop();
    if (m_out >= 0)
        ::close(m_out);
}

std::optional<std::string> TestProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Output already there is read even when no time is left to wait.
        if (left.count() < 0)
            return std::nullopt;
        pollfd p{m_out, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char chunk[4096];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n <= 0) {
            // The last line may end without a newline.
            if (m_buffer.empty())
                return std::nullopt;
            return std::exchange(m_buffer, std::string());
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<int> TestProcess::wait(std::chrono::milliseconds timeout) {
    if (m_reaped)
        return 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_reaped = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::optional<int> TestProcess::terminate(std::chrono::milliseconds timeout) {
    if (m_pid <= 0 || m_reaped)
        return std::nullopt;
    ::kill(m_pid, SIGTERM);
    return wait(timeout);
}

void TestProcess::stop() {
    if (m_pid <= 0 || m_reaped)
        return;
    ::kill(m_pid, SIGTERM);
    if (!wait(std::chrono::seconds(3))) {
        ::kill(m_pid, SIGKILL);
        wait(std::chrono::seconds(3));
    }
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                const std::function<void()>& pump) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pump)
            pump();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The server and the window manager end with the test's process even when it ends without its
// destructors (Xlib exits on a lost connection): left behind, they hold the test's output open and
// the run waits for them.
std::vector<std::string> endingWithTheTest(std::vector<std::string> argv) {
    if (::access("/usr/bin/setpriv", X_OK) == 0)
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--pdeathsig", "KILL", "--"});
    return argv;
}

std::unique_ptr<X11Session> X11Session::start(const std::string& openboxConfig, const std::string& screen) {
    return startWith({"Xvfb", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, openboxConfig);
}

std::unique_ptr<X11Session> X11Session::startWith(std::vector<std::string> server, const std::string& openboxConfig) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return nullptr;
    auto session = std::unique_ptr<X11Session>(new X11Session());
    server.insert(server.begin() + 1, {"-displayfd", "3"});
    session->m_server = TestProcess::start(endingWithTheTest(server), {}, ready[1]);
    ::close(ready[1]);
    std::string number;
    pollfd p{ready[0], POLLIN, 0};
    while (session->m_server && ::poll(&p, 1, 10000) > 0) {
        char c;
        if (::read(ready[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(ready[0]);
    if (number.empty())
        return nullptr;
    session->m_display = ":" + number;
    std::vector<std::string> windowManager = {"openbox", "--sm-disable"};
    if (!openboxConfig.empty())
        windowManager.insert(windowManager.end(), {"--config-file", openboxConfig});
    session->m_windowManager = TestProcess::start(endingWithTheTest(windowManager), session->env());
    // The window manager is ready once it manages a new window; it names itself on the root
    // window a little before that, and a window mapped in between can go unmanaged.
    Display* d = XOpenDisplay(session->m_display.c_str());
    if (!d)
        return nullptr;
    const Atom clients = XInternAtom(d, "_NET_CLIENT_LIST", False);
    auto managed = [&](Window w) {
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(d, DefaultRootWindow(d), clients, 0, 1024, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 32) {
            auto* list = reinterpret_cast<unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                found = found || list[i] == w;
        }
        if (data)
            XFree(data);
        return found;
    };
    bool up = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!up && std::chrono::steady_clock::now() < deadline) {
        Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(d, probe);
        XSync(d, False);
        up = eventually([&] { return managed(probe); }, std::chrono::milliseconds(500));
        XDestroyWindow(d, probe);
        XSync(d, False);
    }
    // And has noticed the probe is gone.
    eventually([&] {
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, DefaultRootWindow(d), clients, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                           &after, &data);
        if (data)
            XFree(data);
        return count == 0;
    }, std::chrono::seconds(2));
    XCloseDisplay(d);
    return up ? std::move(session) : nullptr;
}

pid_t X11Session::serverPid() const { return m_server ? m_server->pid() : -1; }

X11Session::~X11Session() {
    m_windowManager.reset();
    m_server.reset();
}

int X11Session::run(std::vector<std::string> argv) {
    auto p = TestProcess::start(argv, env());
    if (!p)
        return -1;
    return p->wait(std::chrono::seconds(10)).value_or(-1);
}

int X11Session::xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xdotool");
    return run(std::move(args));
}

std::string X11Session::xdotoolOutput(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xdotool");
    auto p = TestProcess::start(args, env());
    if (!p)
        return {};
    std::string text;
    while (auto line = p->readLine(std::chrono::seconds(2)))
        text += *line + "\n";
    p->wait(std::chrono::seconds(2));
    return text;
}

unsigned long X11Session::focusedWindow() {
    try {
        return std::stoul(xdotoolOutput({"getwindowfocus"}));
    } catch (const std::exception&) {
        return 0;
    }
}

std::optional<X11Session::Other> X11Session::otherProgramInFront() {
    Other other{TestProcess::start({"/usr/bin/xmessage", "-name", "other", "another program"}, env())};
    if (!other.process)
        return std::nullopt;
    const bool shown = eventually([&] {
        try {
            other.window = std::stoul(xdotoolOutput({"search", "--onlyvisible", "--class", "xmessage"}));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }, std::chrono::seconds(10));
    if (!shown)
        return std::nullopt;
    xdotool({"windowactivate", "--sync", std::to_string(other.window)});
    if (!eventually([&] { return focusedWindow() == other.window; }))
        return std::nullopt;
    return other;
}

namespace {

std::vector<unsigned long> sessionLongs(Display* d, Window w, const char* property, Atom type) {
    std::vector<unsigned long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 1 << 20, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (format == 32 && actual == type) {
            auto* items = reinterpret_cast<unsigned long*>(data);
            out.assign(items, items + count);
        }
        XFree(data);
    }
    return out;
}

// The atoms' names that begin with the prefix, without it.
std::vector<std::string> sessionAtomNames(Display* d, const std::vector<unsigned long>& atoms, const std::string& prefix) {
    std::vector<std::string> out;
    for (unsigned long atom : atoms) {
        char* name = XGetAtomName(d, Atom(atom));
        if (!name)
            continue;
        const std::string text(name);
        XFree(name);
        if (text.starts_with(prefix))
            out.push_back(text.substr(prefix.size()));
    }
    return out;
}

int quietTrayError(Display*, XErrorEvent*) { return 0; }

} // namespace

bool X11Session::ManagedWindow::has(const std::string& s) const {
    return std::find(state.begin(), state.end(), s) != state.end();
}

std::vector<X11Session::ManagedWindow> X11Session::managedWindows(pid_t pid) {
    std::vector<ManagedWindow> out;
    Display* d = XOpenDisplay(m_display.c_str());
    if (!d)
        return out;
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    for (unsigned long w : sessionLongs(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW)) {
        const auto pids = sessionLongs(d, w, "_NET_WM_PID", XA_CARDINAL);
        if (pids.size() != 1 || pid_t(pids[0]) != pid)
            continue;
        ManagedWindow m;
        m.window = w;
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False, utf8, &actual, &format,
                               &count, &after, &data) == Success &&
            data) {
            m.name.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
        m.state = sessionAtomNames(d, sessionLongs(d, w, "_NET_WM_STATE", XA_ATOM), "_NET_WM_STATE_");
        m.type = sessionAtomNames(d, sessionLongs(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM), "_NET_WM_WINDOW_TYPE_");
        Window parent = 0;
        m.transient = XGetTransientForHint(d, w, &parent) != 0;
        m.icon = sessionLongs(d, w, "_NET_WM_ICON", XA_CARDINAL).size() > 2;
        out.push_back(std::move(m));
    }
    XCloseDisplay(d);
    return out;
}

std::vector<unsigned long> X11Session::cardinals(unsigned long window, const std::string& property) {
    Display* d = XOpenDisplay(m_display.c_str());
    if (!d)
        return {};
    // The window may have gone: that error is the answer, not a failure.
    const auto previous = XSetErrorHandler(quietTrayError);
    auto values = sessionLongs(d, Window(window), property.c_str(), XA_CARDINAL);
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    // Xlib hands 32-bit items over in longs, sign-extended.
    for (auto& value : values)
        value &= 0xffffffffUL;
    return values;
}

bool X11Session::windowManagerRoundTrip(std::chrono::milliseconds timeout) {
    Display* d = XOpenDisplay(m_display.c_str());
    if (!d)
        return false;
    const Window root = DefaultRootWindow(d);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const Window probe = XCreateWindow(d, root, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWEventMask, &attributes);
    const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(d);
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        while (!answered && XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            answered = event.type == PropertyNotify && event.xproperty.window == probe && event.xproperty.atom == extents;
        }
        if (!answered) {
            pollfd wait{ConnectionNumber(d), POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            ::poll(&wait, 1, int(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        }
    }
    XDestroyWindow(d, probe);
    XCloseDisplay(d);
    return answered;
}

struct TrayHost::State {
    Display* display = nullptr;
    Window tray = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> docked{0};
    mutable std::mutex lock;
    std::vector<unsigned long> icons;
    std::thread thread;
};

namespace {

void setLongs(Display* d, Window w, const char* property, Atom type, const std::vector<long>& values) {
    XChangeProperty(d, w, XInternAtom(d, property, False), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
}

} // namespace

std::unique_ptr<TrayHost> TrayHost::start(const std::string& name, Shape shape) {
    auto state = std::make_unique<State>();
    Display* d = XOpenDisplay(name.c_str());
    if (!d)
        return nullptr;
    // An icon window can go before it is docked; that refusal is no reason to end the test.
    XSetErrorHandler(quietTrayError);
    state->display = d;
    const Window root = DefaultRootWindow(d);
    const int width = shape.dock ? DisplayWidth(d, DefaultScreen(d)) : 240;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = shape.dock ? False : True;
    attributes.background_pixel = 0x202024;
    state->tray = XCreateWindow(d, root, 0, 0, unsigned(width), unsigned(shape.height), 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    setLongs(d, state->tray, "_NET_SYSTEM_TRAY_ORIENTATION", XA_CARDINAL, {0});
    if (shape.dock) {
        // A top panel: the window manager keeps other windows out of its strip and tells them
        // (_NET_WORKAREA) what is left.
        setLongs(d, state->tray, "_NET_WM_WINDOW_TYPE", XA_ATOM,
                 {long(XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False))});
        setLongs(d, state->tray, "_NET_WM_STRUT", XA_CARDINAL, {0, 0, shape.height, 0});
        setLongs(d, state->tray, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL,
                 {0, 0, shape.height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0});
        XStoreName(d, state->tray, "top panel");
        XSizeHints hints{};
        hints.flags = PPosition | PMinSize | PMaxSize;
        hints.min_width = hints.max_width = width;
        hints.min_height = hints.max_height = shape.height;
        XSetWMNormalHints(d, state->tray, &hints);
    }
    XMapWindow(d, state->tray);
    const std::string selectionName = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
    const Atom selection = XInternAtom(d, selectionName.c_str(), False);
    XSetSelectionOwner(d, selection, state->tray, CurrentTime);
    if (XGetSelectionOwner(d, selection) != state->tray) {
        XCloseDisplay(d);
        return nullptr;
    }
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = XInternAtom(d, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = long(selection);
    manager.xclient.data.l[2] = long(state->tray);
    XSendEvent(d, root, False, StructureNotifyMask, &manager);
    XSync(d, False);
    // Icons sit from the right end of a top panel, as on most desktops, else from the left.
    const int iconSize = std::max(16, shape.height - 4);
    state->thread = std::thread([s = state.get(), dock = shape.dock, width, iconSize] {
        Display* display = s->display;
        const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
        constexpr long kRequestDock = 0;
        int next = 0;
        while (!s->stop) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type != ClientMessage || event.xclient.message_type != opcode ||
                    event.xclient.data.l[1] != kRequestDock)
                    continue;
                const auto icon = Window(event.xclient.data.l[2]);
                const int x = dock ? width - 2 - (next + 1) * (iconSize + 2) : 2 + next * (iconSize + 2);
                XReparentWindow(display, icon, s->tray, x, 2);
                XResizeWindow(display, icon, unsigned(iconSize), unsigned(iconSize));
                XMapWindow(display, icon);
                XSync(display, False);
                ++next;
                {
                    std::lock_guard<std::mutex> guard(s->lock);
                    s->icons.push_back(icon);
                }
                ++s->docked;
            }
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            ::poll(&p, 1, 50);
        }
    });
    auto host = std::unique_ptr<TrayHost>(new TrayHost());
    host->m_state = std::move(state);
    return host;
}

TrayHost::~TrayHost() {
    if (!m_state)
        return;
    m_state->stop = true;
    if (m_state->thread.joinable())
        m_state->thread.join();
    XCloseDisplay(m_state->display);
}

int TrayHost::docked() const { return m_state ? m_state->docked.load() : 0; }

std::vector<unsigned long> TrayHost::icons() const {
    if (!m_state)
        return {};
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->icons;
}

unsigned long TrayHost::window() const { return m_state ? m_state->tray : 0; }

std::unique_ptr<WestonSession> WestonSession::start(const std::filesystem::path& runtime, Options options) {
    if (::access("/usr/bin/weston", X_OK) != 0)
        return nullptr;
    // Weston gives up XWayland when the X sockets' folder is missing (X servers make it when they
    // first start).
    if (options.xwayland && !std::filesystem::exists("/tmp/.X11-unix")) {
        std::error_code ignored;
        std::filesystem::create_directory("/tmp/.X11-unix", ignored);
        std::filesystem::permissions("/tmp/.X11-unix", std::filesystem::perms::all | std::filesystem::perms::sticky_bit,
                                     ignored);
    }
    auto w = std::unique_ptr<WestonSession>(new WestonSession);
    w->m_runtime = runtime;
    static int made = 0;
    w->m_socket = "wl-pelmora-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
    const std::filesystem::path log = runtime / (w->m_socket + ".log");
    std::vector<std::string> argv{"/usr/bin/weston",
                                  "--backend=headless-backend.so",
                                  "--socket=" + w->m_socket,
                                  "--idle-time=0",
                                  "--width=" + std::to_string(options.width),
                                  "--height=" + std::to_string(options.height),
                                  "--log=" + log.string()};
    if (options.xwayland)
        argv.push_back("--xwayland");
    if (options.screenshots)
        argv.insert(argv.end(), {"--use-pixman", "--debug"});
    w->m_process = TestProcess::start(endingWithTheTest(argv),
                                      {"XDG_RUNTIME_DIR=" + runtime.string(), "WAYLAND_DISPLAY=", "DISPLAY="});
    if (!w->m_process)
        return nullptr;
    const std::string listening = "xserver listening on display ";
    const bool up = eventually(
        [&] {
            std::ifstream in(log);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto at = text.find(listening);
            if (!std::filesystem::exists(runtime / w->m_socket) || (options.xwayland && at == std::string::npos))
                return false;
            if (options.xwayland) {
                const auto start = at + listening.size();
                w->m_display = text.substr(start, text.find('\n', start) - start);
            }
            return true;
        },
        std::chrono::seconds(15));
    return up ? std::move(w) : nullptr;
}

std::vector<std::string> WestonSession::env() const {
    return {"XDG_RUNTIME_DIR=" + m_runtime.string(), "WAYLAND_DISPLAY=" + m_socket, "DISPLAY=" + m_display};
}

std::optional<std::filesystem::path> WestonSession::screenshot(const std::filesystem::path& folder) const {
    // The client writes its picture into its working folder, named by the time.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto shooter = TestProcess::start({"/bin/sh", "-c", "cd \"$0\" && exec weston-screenshooter", folder.string()},
                                      {"XDG_RUNTIME_DIR=" + m_runtime.string(), "WAYLAND_DISPLAY=" + m_socket});
    if (!shooter || shooter->wait(std::chrono::seconds(10)) != 0)
        return std::nullopt;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".png")
            return entry.path();
    return std::nullopt;
}

std::filesystem::path privateBusConfig(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "services");
    const std::filesystem::path config = folder / "bus.conf";
    // The session bus's own policy, as Debian's session.conf has it, with only the one folder of
    // services.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><keep_umask/><listen>unix:tmpdir=/tmp</listen>"
                             "<auth>EXTERNAL</auth><servicedir>"
                          << (folder / "services").string()
                          << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    return config;
}

} // namespace pelmora::test
