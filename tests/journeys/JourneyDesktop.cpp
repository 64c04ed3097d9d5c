// SPDX-License-Identifier: MIT
#include "JourneyDesktop.h"

#include <Base/Base64.h>
#include <OstrelCore/JSONValue.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace pelmora::test {

namespace {

// Debian's stock configuration, as installed: its key bindings are a person's.
constexpr const char* kStockOpenbox = "/etc/xdg/openbox/rc.xml";
constexpr const char* kKeyringPassword = "pelmora-journey";

bool installed(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0;
    for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"})
        if (::access((std::string(folder) + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

bool visible() {
    const char* watch = std::getenv("PELMORA_JOURNEY_VISIBLE");
    const char* display = std::getenv("DISPLAY");
    return watch && std::string(watch) == "1" && display && *display;
}

std::vector<long> longs(Display* d, ::Window w, const char* property, Atom type) {
    std::vector<long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 1024, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (format == 32)
            out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        XFree(data);
    }
    return out;
}

std::string windowName(Display* d, ::Window w) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d, "UTF8_STRING", False), &actual, &format, &count, &after, &data) == Success &&
        data) {
        name.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
        return name;
    }
    char* plain = nullptr;
    if (XFetchName(d, w, &plain) && plain) {
        name = plain;
        XFree(plain);
    }
    return name;
}

int quiet(Display*, XErrorEvent*) { return 0; }

} // namespace

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::optional<std::string> JourneyDesktop::missing(const std::vector<std::string>& programs) {
    for (const std::string& p : programs)
        if (!installed(p))
            return p;
    return std::nullopt;
}

std::vector<std::string> JourneyDesktop::needs(const Options& options) {
    std::vector<std::string> programs{visible() ? "Xephyr" : "Xvfb", "openbox", "xdotool", "dbus-daemon",
                                      "dbus-send", "pulseaudio", "pactl", "setpriv"};
    if (options.keyring)
        programs.insert(programs.end(), {"gnome-keyring-daemon", "secret-tool"});
    if (options.compositor)
        programs.push_back("xcompmgr");
    if (::access(kStockOpenbox, R_OK) != 0)
        programs.push_back(kStockOpenbox);
    return programs;
}

std::unique_ptr<JourneyDesktop> JourneyDesktop::start(const Options& options, std::string& failure) {
    auto desktop = std::unique_ptr<JourneyDesktop>(new JourneyDesktop());
    std::string pattern = (std::filesystem::temp_directory_path() / "pelmora-journey-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        failure = "no temporary folder";
        return nullptr;
    }
    desktop->m_root = pattern;
    desktop->m_programPath = options.program.empty() ? std::string(PELMORA_PROGRAM) : options.program;
    desktop->m_home = desktop->m_root / "home";
    desktop->m_runtime = desktop->m_root / "run";
    std::filesystem::create_directories(desktop->m_home);
    std::filesystem::create_directories(desktop->m_runtime);
    ::chmod(desktop->m_runtime.c_str(), 0700);

    const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
    desktop->m_x11 = visible() ? X11Session::startWith({"Xephyr", "-screen", size, "-nolisten", "tcp", "-noreset"},
                                                       kStockOpenbox)
                               : X11Session::start(kStockOpenbox, size + "x24");
    if (!desktop->m_x11) {
        failure = "the X server with openbox did not come up";
        return nullptr;
    }
    desktop->m_display = XOpenDisplay(desktop->m_x11->display().c_str());
    if (!desktop->m_display) {
        failure = "no connection to " + desktop->m_x11->display();
        return nullptr;
    }
    XSetErrorHandler(quiet);
    desktop->m_panel = TrayHost::start(desktop->m_x11->display(), TrayHost::Shape{true, kPanelHeight});
    if (!desktop->m_panel) {
        failure = "the top panel could not take the tray";
        return nullptr;
    }
    if (!eventually([&] {
            const auto area = desktop->workArea();
            return area && area->y == kPanelHeight;
        }, 10s)) {
        failure = "the window manager did not reserve the top panel's strip";
        return nullptr;
    }
    if (!desktop->startBus()) {
        failure = "the session bus did not start";
        return nullptr;
    }
    if (options.keyring && !desktop->startKeyring()) {
        failure = "gnome-keyring-daemon did not come up on the session bus";
        return nullptr;
    }
    if (!desktop->startSound()) {
        failure = "PulseAudio did not come up";
        return nullptr;
    }
    if (options.compositor) {
        desktop->m_compositor = desktop->spawn(endingWithTheTest({"xcompmgr"}));
        const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(desktop->m_display));
        if (!eventually([&] {
                return XGetSelectionOwner(desktop->m_display, XInternAtom(desktop->m_display, selection.c_str(),
                                                                          False)) != 0;
            }, 10s)) {
            failure = "xcompmgr did not take the compositing selection";
            return nullptr;
        }
    }
    return desktop;
}

bool JourneyDesktop::startBus() {
    // The bus starts the services of the desktop the journeys have (the keyring, the accessibility
    // bus, the calendar's server and the settings it uses), as the machine installs them, and no
    // other: a notification server, the desktop portals or a file manager the machine also has
    // are not part of it. It starts them with its own environment: the journey's, never the
    // caller's home.
    const std::filesystem::path config = privateBusConfig(m_root / "bus");
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator("/usr/share/dbus-1/services", error)) {
        std::ifstream in(file.path());
        std::string name;
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("Name="))
                name = line.substr(5);
        const bool ours = name == "org.freedesktop.secrets" || name == "org.a11y.Bus" || name == "ca.desrt.dconf" ||
                          name.starts_with("org.gnome.keyring.") || name.starts_with("org.gnome.evolution.dataserver.");
        if (ours)
            std::filesystem::copy_file(file.path(), m_root / "bus/services" / file.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing, error);
    }
    m_bus = TestProcess::start(
        endingWithTheTest({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile", "--nosyslog",
                           "--print-address=1"}),
        {"HOME=" + m_home.string(), "XDG_RUNTIME_DIR=" + m_runtime.string(), "DISPLAY=" + m_x11->display(),
         "PATH=/usr/local/bin:/usr/bin:/bin"},
        -1, false);
    if (!m_bus)
        return false;
    const auto address = m_bus->readLine(15s);
    if (!address || address->empty())
        return false;
    m_busAddress = *address;
    return true;
}

bool JourneyDesktop::startKeyring() {
    // Its password comes on standard input; an unlocked login keyring is made in the fresh home.
    int password[2];
    if (::pipe2(password, O_CLOEXEC) != 0)
        return false;
    const std::string secret = kKeyringPassword;
    if (::write(password[1], secret.data(), secret.size()) != ssize_t(secret.size()))
        return false;
    ::close(password[1]);
    m_keyring = TestProcess::start(
        endingWithTheTest({"/bin/sh", "-c",
                           "exec gnome-keyring-daemon --foreground --unlock --components=secrets <&3 >/dev/null 2>&1"}),
        env(), password[0], false);
    ::close(password[0]);
    if (!m_keyring)
        return false;
    return eventually([&] {
        const Outcome owner = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                   "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                   "string:org.freedesktop.secrets"},
                                  5s);
        return owner.output.find("boolean true") != std::string::npos;
    }, 20s);
}

bool JourneyDesktop::startSound() {
    const std::filesystem::path pulse = m_root / "pulse";
    std::filesystem::create_directories(pulse / "home");
    ::chmod(pulse.c_str(), 0700);
    const std::string socket = (pulse / "native").string();
    m_pulse = TestProcess::start(
        endingWithTheTest({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                           "--disable-shm=yes", "--log-target=file:" + (pulse / "log").string(),
                           // The devices first: clients may come as soon as the socket is there.
                           "-Lmodule-null-sink sink_name=speakers sink_properties=device.description=Speakers",
                           "-Lmodule-null-sink sink_name=headphones sink_properties=device.description=Headphones",
                           "-Lmodule-null-source source_name=microphone "
                           "description=Microphone",
                           "-Lmodule-native-protocol-unix auth-anonymous=1 socket=" + socket}),
        {"HOME=" + (pulse / "home").string(), "XDG_RUNTIME_DIR=" + pulse.string(),
         "PULSE_RUNTIME_PATH=" + (pulse / "runtime").string(), "PULSE_STATE_PATH=" + (pulse / "state").string(),
         "PATH=/usr/bin:/bin"},
        -1, false);
    if (!m_pulse)
        return false;
    m_pulseServer = "unix:" + socket;
    if (!eventually([&] { return run({"pactl", "info"}, 5s).status == 0; }, 20s))
        return false;
    return run({"pactl", "set-default-sink", "speakers"}).status == 0 &&
           run({"pactl", "set-default-source", "microphone"}).status == 0;
}

JourneyDesktop::~JourneyDesktop() {
    // The program first, so it leaves the bus, the sound server and the display it knew.
    if (m_program) {
        // Quit as the session's end asks it to: a program that dies on its way out (a signal
        // other than the one that asked) fails the journey, whatever the journey saw before.
        const auto ended = m_program->terminate(std::chrono::seconds(10));
        m_program->stop();
        if (ended && *ended > 128 && *ended != 128 + SIGTERM)
            ADD_FAILURE() << "the program died by signal " << (*ended - 128) << " on its way out";
        const std::string log = programLog();
        if (::testing::Test::HasFailure() && !log.empty())
            std::fprintf(stderr, "--- the program's output ---\n%s\n---\n",
                         log.size() > 6000 ? log.substr(log.size() - 6000).c_str() : log.c_str());
    }
    m_program.reset();
    m_compositor.reset();
    m_keyring.reset();
    m_pulse.reset();
    m_bus.reset();
    m_panel.reset();
    if (m_display)
        XCloseDisplay(m_display);
    m_x11.reset();
    std::error_code ignored;
    if (!m_root.empty())
        std::filesystem::remove_all(m_root, ignored);
}

std::string JourneyDesktop::settings() const { return fileText(settingsFile()); }

std::string JourneyDesktop::storedTimers() const {
    const auto parsed = ostrel::JSONValue::parse(settings());
    if (!parsed || !parsed->isObject())
        return {};
    const std::string data = (*parsed)["suite.timers"]["$data"].stringOr("");
    return base::base64Decode(data).value_or("");
}

void JourneyDesktop::writeSettings(const std::string& json) const {
    std::filesystem::create_directories(settingsFile().parent_path());
    std::ofstream(settingsFile()) << json;
}

std::vector<std::string> JourneyDesktop::env() const {
    const char* user = std::getenv("USER");
    std::vector<std::string> out{"HOME=" + m_home.string(),
                                 "USER=" + std::string(user ? user : "journey"),
                                 "LOGNAME=" + std::string(user ? user : "journey"),
                                 "PATH=/usr/local/bin:/usr/bin:/bin",
                                 "LANG=C.UTF-8",
                                 "SHELL=/bin/sh",
                                 "DISPLAY=" + m_x11->display(),
                                 "XDG_SESSION_TYPE=x11",
                                 "XDG_RUNTIME_DIR=" + m_runtime.string()};
    if (!m_busAddress.empty())
        out.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_busAddress);
    if (!m_pulseServer.empty())
        out.push_back("PULSE_SERVER=" + m_pulseServer);
    return out;
}

std::unique_ptr<TestProcess> JourneyDesktop::spawn(const std::vector<std::string>& argv,
                                                   std::vector<std::string> extraEnv) {
    std::vector<std::string> environment = env();
    for (const std::string& extra : extraEnv) {
        const std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name); });
        environment.push_back(extra);
    }
    return TestProcess::start(argv, environment, -1, false);
}

JourneyDesktop::Outcome JourneyDesktop::run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    Outcome outcome;
    // Text recognition would start a spinning thread per core.
    auto p = spawn(argv, {"OMP_THREAD_LIMIT=1"});
    if (!p)
        return outcome;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        const auto line = p->readLine(left);
        if (!line)
            break;
        outcome.output += *line + "\n";
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    outcome.status = p->wait(std::max(left, std::chrono::milliseconds(100))).value_or(-1);
    return outcome;
}

bool JourneyDesktop::launch(std::vector<std::string> arguments, std::vector<std::string> extraEnv) {
    // Its output goes to a file, read when a journey fails; the shell only redirects and is
    // replaced by the program, whose arguments it never reads as a command line.
    const std::string log = (m_root / "program.log").string();
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" >>'" + log + "' 2>&1", m_programPath};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    m_program = spawn(argv, std::move(extraEnv));
    return m_program != nullptr;
}

std::string JourneyDesktop::describeWindows() {
    std::ostringstream out;
    out << "the program's windows:";
    for (const Window& w : programWindows())
        out << " \"" << w.name << "\" " << w.frame.x << "," << w.frame.y << " " << w.frame.width << "x"
            << w.frame.height << (w.id == m_x11->focusedWindow() ? " (keyboard)" : "") << ";";
    if (m_program)
        for (const auto& m : m_x11->managedWindows(m_program->pid())) {
            out << " managed \"" << m.name << "\"";
            for (const auto& state : m.state)
                out << " " << state;
            out << ";";
        }
    return out.str();
}

bool JourneyDesktop::started(std::chrono::milliseconds timeout) {
    // Up once its icon is docked, its windows are managed, a panel waiting in the taskbar has
    // been minimised, and all of that has held still for a while: a key pressed while the
    // program still settles its windows (its first look at the tray comes a second after the
    // start, later on a busy machine) can be lost in the window manager's shuffle.
    if (!m_program)
        return false;
    std::string last;
    auto since = std::chrono::steady_clock::now();
    return eventually([&] {
        std::ostringstream now;
        const bool ready = [&] {
            if (trayIcon() == 0)
                return false;
            const auto managed = m_x11->managedWindows(m_program->pid());
            for (const auto& m : managed) {
                now << m.window << ' ' << m.name;
                for (const auto& state : m.state)
                    now << ' ' << state;
                now << ';';
            }
            return !managed.empty() && std::all_of(managed.begin(), managed.end(), [](const auto& m) {
                return m.name != "PELMORA" || m.has("HIDDEN");
            });
        }();
        for (const Window& w : programWindows())
            now << w.id << '@' << w.frame.x << ',' << w.frame.y << ' ' << w.frame.width << 'x' << w.frame.height << ';';
        const auto at = std::chrono::steady_clock::now();
        if (!ready || now.str() != last) {
            last = now.str();
            since = at;
            return false;
        }
        return at - since >= 3s;
    }, timeout);
}

std::string JourneyDesktop::programLog() const { return fileText(m_root / "program.log"); }

unsigned long JourneyDesktop::trayIcon() const {
    const auto icons = m_panel->icons();
    return icons.empty() ? 0 : icons.front();
}

unsigned long JourneyDesktop::panelWindow() const { return m_panel->window(); }

bool JourneyDesktop::hover(int x, int y) {
    return m_x11->xdotool({"mousemove", std::to_string(x), std::to_string(y - 1), "mousemove_relative", "0", "1"}) == 0;
}

std::optional<int> JourneyDesktop::stackingPlace(unsigned long window) {
    XSync(m_display, False);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // Up from the window to the root's child that holds it.
    ::Window top = window;
    for (;;) {
        if (!XQueryTree(m_display, top, &root, &parent, &children, &count))
            return std::nullopt;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            break;
        top = parent;
    }
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
        return std::nullopt;
    std::optional<int> place;
    for (unsigned int i = 0; i < count; ++i)
        if (children[i] == top)
            place = int(i);
    if (children)
        XFree(children);
    return place;
}

std::optional<JourneyDesktop::Rect> JourneyDesktop::shapeExtents(unsigned long window) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(m_display, window, ShapeBounding, &count, &ordering);
    if (!rects)
        return count == 0 ? std::optional<Rect>(Rect{}) : std::nullopt;
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
    for (int i = 0; i < count; ++i) {
        minX = std::min(minX, int(rects[i].x));
        minY = std::min(minY, int(rects[i].y));
        maxX = std::max(maxX, rects[i].x + int(rects[i].width));
        maxY = std::max(maxY, rects[i].y + int(rects[i].height));
    }
    XFree(rects);
    return maxX < 0 ? Rect{} : Rect{minX, minY, maxX - minX, maxY - minY};
}

bool JourneyDesktop::key(const std::string& combo) { return m_x11->xdotool({"key", combo}) == 0; }

bool JourneyDesktop::type(const std::string& text) {
    return m_x11->xdotool({"type", "--delay", "40", text}) == 0;
}

bool JourneyDesktop::movePointer(int x, int y) {
    return m_x11->xdotool({"mousemove", std::to_string(x), std::to_string(y)}) == 0;
}

bool JourneyDesktop::click(int x, int y, int button) {
    return m_x11->xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)}) == 0;
}

bool JourneyDesktop::clickWindow(unsigned long window, int x, int y, int button) {
    return m_x11->xdotool({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y),
                           "click", std::to_string(button)}) == 0;
}

std::optional<JourneyDesktop::Rect> JourneyDesktop::geometry(unsigned long window) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(m_display, window, &a))
        return std::nullopt;
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    return Rect{x, y, a.width, a.height};
}

std::vector<JourneyDesktop::Window> JourneyDesktop::programWindows(const std::string& name) {
    std::vector<Window> out;
    if (!m_program)
        return out;
    XSync(m_display, False);
    // Top-level windows are the root's children, or the children of the window manager's frames.
    std::vector<::Window> candidates;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            candidates.push_back(children[i]);
            ::Window r = 0, p = 0, *inner = nullptr;
            unsigned int n = 0;
            if (XQueryTree(m_display, children[i], &r, &p, &inner, &n)) {
                candidates.insert(candidates.end(), inner, inner + n);
                if (inner)
                    XFree(inner);
            }
        }
        if (children)
            XFree(children);
    }
    for (::Window w : candidates) {
        const auto pid = longs(m_display, w, "_NET_WM_PID", XA_CARDINAL);
        if (pid.size() != 1 || pid_t(pid[0]) != m_program->pid())
            continue;
        XWindowAttributes a{};
        if (!XGetWindowAttributes(m_display, w, &a) || a.map_state != IsViewable)
            continue;
        const std::string title = windowName(m_display, w);
        if (!name.empty() && title != name)
            continue;
        const auto frame = geometry(w);
        if (!frame || frame->right() <= 0 || frame->bottom() <= 0 || frame->x >= kWidth || frame->y >= kHeight)
            continue;
        out.push_back(Window{w, title, *frame});
    }
    return out;
}

std::optional<JourneyDesktop::Window> JourneyDesktop::programWindow(const std::string& name, int minWidth,
                                                                     int minHeight) {
    for (const Window& w : programWindows(name))
        if (w.frame.width >= minWidth && w.frame.height >= minHeight)
            return w;
    return std::nullopt;
}

std::optional<JourneyDesktop::Window> JourneyDesktop::panelByHotKey(std::string& why) {
    if (!key("ctrl+alt+s")) {
        why = "xdotool could not press Ctrl+Alt+S";
        return std::nullopt;
    }
    auto panel = settledWindow("PELMORA", 400, 500);
    if (!panel) {
        why = "Ctrl+Alt+S opened no panel";
        return std::nullopt;
    }
    if (!eventually([&] { return x11().focusedWindow() == panel->id; }, std::chrono::seconds(10))) {
        why = "the panel did not get the keyboard";
        return std::nullopt;
    }
    return panel;
}

std::optional<JourneyDesktop::Window> JourneyDesktop::settledWindow(const std::string& name, int minWidth,
                                                                     int minHeight, std::chrono::milliseconds timeout) {
    std::optional<Window> last;
    auto since = std::chrono::steady_clock::now();
    std::optional<Window> settled;
    eventually([&] {
        const auto now = programWindow(name, minWidth, minHeight);
        const auto at = std::chrono::steady_clock::now();
        if (!now || !last || now->id != last->id || !(now->frame == last->frame)) {
            last = now;
            since = at;
            return false;
        }
        if (at - since < 400ms)
            return false;
        settled = now;
        return true;
    }, timeout);
    return settled;
}

std::optional<JourneyDesktop::Window> JourneyDesktop::focusedProgramWindow(int minWidth, int minHeight,
                                                                            std::chrono::milliseconds timeout) {
    std::optional<Window> found;
    eventually([&] {
        const unsigned long focus = m_x11->focusedWindow();
        for (const Window& w : programWindows())
            if (w.id == focus && w.frame.width >= minWidth && w.frame.height >= minHeight)
                found = w;
        return found.has_value();
    }, timeout);
    return found;
}

std::optional<JourneyDesktop::Rect> JourneyDesktop::workArea() {
    const auto area = longs(m_display, DefaultRootWindow(m_display), "_NET_WORKAREA", XA_CARDINAL);
    if (area.size() < 4)
        return std::nullopt;
    return Rect{int(area[0]), int(area[1]), int(area[2]), int(area[3])};
}

int JourneyDesktop::lightPixels(const Rect& area) {
    const Rect r = clamped(area);
    if (r.width <= 0 || r.height <= 0)
        return 0;
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), r.x, r.y, unsigned(r.width),
                              unsigned(r.height), AllPlanes, ZPixmap);
    if (!image)
        return 0;
    int light = 0;
    for (int j = 0; j < r.height; ++j)
        for (int i = 0; i < r.width; ++i) {
            const unsigned long p = XGetPixel(image, i, j);
            light += (((p >> 16) & 0xff) * 30 + ((p >> 8) & 0xff) * 59 + (p & 0xff) * 11) / 100 > 128 ? 1 : 0;
        }
    XDestroyImage(image);
    return light;
}

std::optional<unsigned> JourneyDesktop::pixel(int x, int y) {
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    const unsigned value = unsigned(XGetPixel(image, 0, 0)) & 0xffffff;
    XDestroyImage(image);
    return value;
}

std::optional<JourneyDesktop::Rect> JourneyDesktop::noticeMainButton(const Rect& area, const Rect& title,
                                                                    std::optional<unsigned> tint) {
    const auto warm = [&](int x, int y) {
        const unsigned c = pixel(x, y).value_or(0);
        const int red = int(c >> 16) & 0xff, green = int(c >> 8) & 0xff, blue = int(c & 0xff);
        if (tint) {
            const auto near = [](int a, unsigned b) { return std::abs(a - int(b & 0xff)) <= 24; };
            return near(red, *tint >> 16) && near(green, *tint >> 8) && near(blue, *tint);
        }
        return red > 150 && red > blue + 60;
    };
    std::optional<Rect> found;
    for (int y = title.y - 12; y < title.bottom() + 24; ++y) {
        std::optional<int> from;
        for (int x = title.right() + 20; x < area.right(); x += 2) {
            if (warm(x, y) && !from)
                from = x;
            if (from && (!warm(x, y) || x + 2 >= area.right())) {
                if (x - *from > 30) {
                    if (!found)
                        found = Rect{*from, y, x - *from, 1};
                    found->height = y - found->y + 1;
                }
                break;
            }
        }
    }
    if (!found || found->height < 10)
        return std::nullopt;
    return found;
}

std::optional<JourneyDesktop::NoticeButtons> JourneyDesktop::noticeButtons(const Rect& area, const Rect& title) {
    const auto main = noticeMainButton(area, title);
    if (!main)
        return std::nullopt;
    const auto grey = [&](int x, int y) {
        const unsigned c = pixel(x, y).value_or(0);
        return int(((c >> 16) & 0xff) * 30 + ((c >> 8) & 0xff) * 59 + (c & 0xff) * 11) / 100;
    };
    const int middle = main->y + main->height / 2;
    std::optional<int> right, left;
    int dark = 0;
    for (int x = main->x - 2; x > title.right(); --x) {
        if (grey(x, middle) > 110) {
            if (!right)
                right = x;
            left = x;
            dark = 0;
        } else if (right && ++dark > 24) {
            break;
        }
    }
    if (!right || *right - *left < 20)
        return std::nullopt;
    return NoticeButtons{{*left, main->y, *right - *left, main->height}, *main};
}

JourneyDesktop::Rect JourneyDesktop::clamped(const Rect& area) const {
    const int x = std::clamp(area.x, 0, kWidth - 1), y = std::clamp(area.y, 0, kHeight - 1);
    return Rect{x, y, std::max(0, std::min(area.width - (x - area.x), kWidth - x)),
                std::max(0, std::min(area.height - (y - area.y), kHeight - y))};
}

std::filesystem::path JourneyDesktop::picture(const Rect& area, int threshold) {
    const Rect r = clamped(area);
    const int x = r.x, y = r.y, width = r.width, height = r.height;
    if (width <= 0 || height <= 0)
        return {};
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, unsigned(width), unsigned(height),
                              AllPlanes, ZPixmap);
    if (!image)
        return {};
    // Twice the size, as grey, dark text on light: Tesseract reads small interface text much
    // better so, and light text on a dark surface hardly at all.
    std::vector<unsigned char> grey(std::size_t(width) * std::size_t(height));
    std::uint64_t sum = 0;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const unsigned long p = XGetPixel(image, i, j);
            const unsigned g = (((p >> 16) & 0xff) * 30 + ((p >> 8) & 0xff) * 59 + (p & 0xff) * 11) / 100;
            grey[std::size_t(j) * std::size_t(width) + std::size_t(i)] = static_cast<unsigned char>(g);
            sum += g;
        }
    XDestroyImage(image);
    const bool dark = sum < std::uint64_t(128) * grey.size();
    const std::filesystem::path picture = m_root / "screen.pgm";
    {
        std::ofstream out(picture, std::ios::binary);
        out << "P5\n" << width * 2 << " " << height * 2 << "\n255\n";
        std::string row(std::size_t(width) * 2, '\0');
        for (int j = 0; j < height; ++j) {
            for (int i = 0; i < width; ++i) {
                unsigned char g = grey[std::size_t(j) * std::size_t(width) + std::size_t(i)];
                if (dark)
                    g = static_cast<unsigned char>(255 - g);
                if (threshold >= 0)
                    g = g < threshold ? 0 : 255;
                row[std::size_t(i) * 2] = row[std::size_t(i) * 2 + 1] = char(g);
            }
            out << row << row;
        }
    }
    return picture;
}

std::string JourneyDesktop::screenText(const Rect& area, const std::string& language) {
    const std::filesystem::path picture = this->picture(area);
    if (picture.empty())
        return {};
    const Outcome read = run({"tesseract", picture.string(), "stdout", "-l", language}, 60s);
    std::string text;
    bool space = false;
    for (char c : read.output) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = !text.empty();
            continue;
        }
        if (space)
            text += ' ';
        space = false;
        text += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::optional<JourneyDesktop::Rect> JourneyDesktop::findText(const Rect& area, const std::string& word,
                                                              const std::string& language) {
    return findTextIn(area, word, language, -1);
}

std::optional<JourneyDesktop::Rect> JourneyDesktop::findFaintText(const Rect& area, const std::string& word,
                                                                   const std::string& language) {
    // Faint text in a light box (a field's placeholder) Tesseract's layout pass takes for a picture
    // and skips; the same area in black and white it reads.
    if (auto found = findTextIn(area, word, language, -1))
        return found;
    return findTextIn(area, word, language, 204);
}

std::optional<JourneyDesktop::Rect> JourneyDesktop::findTextIn(const Rect& area, const std::string& word,
                                                                const std::string& language, int threshold) {
    const std::filesystem::path picture = this->picture(area, threshold);
    if (picture.empty())
        return std::nullopt;
    const Rect r = clamped(area);
    // Several words are found as a run on one line (a button's "Connect iPhone", not a hint's
    // "connect it"): the first may have something before it and the last something after it, as
    // Tesseract reads an icon or punctuation into the word.
    std::vector<std::string> wanted{{}};
    for (char c : word) {
        if (c == ' ') {
            if (!wanted.back().empty())
                wanted.emplace_back();
            continue;
        }
        wanted.back() += char(std::tolower(static_cast<unsigned char>(c)));
    }
    if (wanted.back().empty())
        wanted.pop_back();
    if (wanted.empty())
        return std::nullopt;
    // One word a line: level page block paragraph line word left top width height confidence text.
    std::istringstream rows(run({"tesseract", picture.string(), "stdout", "-l", language, "tsv"}, 60s).output);
    std::string row;
    std::tuple<int, int, int> lastLine{-1, -1, -1};
    std::size_t matched = 0;
    Rect first;
    while (std::getline(rows, row)) {
        std::istringstream fields(row);
        int level = 0, page = 0, block = 0, paragraph = 0, line = 0, number = 0, left = 0, top = 0, width = 0, height = 0;
        double confidence = 0;
        std::string text;
        if (!(fields >> level >> page >> block >> paragraph >> line >> number >> left >> top >> width >> height >>
              confidence >> text) ||
            level != 5)
            continue;
        std::string folded;
        for (char c : text)
            folded += char(std::tolower(static_cast<unsigned char>(c)));
        const std::tuple<int, int, int> thisLine{block, paragraph, line};
        if (thisLine != lastLine)
            matched = 0;
        lastLine = thisLine;
        const std::string& next = wanted[matched];
        const bool fits = wanted.size() == 1 ? folded.find(next) != std::string::npos
                          : matched == 0     ? folded.ends_with(next)
                          : matched + 1 == wanted.size() ? folded.starts_with(next)
                                                         : folded == next;
        if (!fits) {
            matched = 0;
            if (wanted.size() > 1 && folded.ends_with(wanted[0])) {
                first = Rect{r.x + left / 2, r.y + top / 2, width / 2, height / 2};
                matched = 1;
            }
            continue;
        }
        if (matched == 0)
            first = Rect{r.x + left / 2, r.y + top / 2, width / 2, height / 2};
        if (++matched == wanted.size())
            return first;
    }
    return std::nullopt;
}

void JourneyDesktop::TextWindow::pump(std::chrono::milliseconds wait) {
    while (process) {
        const auto line = process->readLine(wait);
        if (!line)
            return;
        wait = std::chrono::milliseconds(0);
        if (line->starts_with("text "))
            text = line->substr(5);
        else if (line->starts_with("bold "))
            bold = std::atoi(line->c_str() + 5);
        else if (line->starts_with("drag over ")) {
            int x = 0, y = 0;
            if (std::sscanf(line->c_str() + 10, "%d %d", &x, &y) == 2)
                dragOver = std::pair{x, y};
        } else if (*line == "quit") {
            quit = true;
            textAtQuit = text;
        }
    }
}

std::optional<JourneyDesktop::TextWindow> JourneyDesktop::openTextWindow(const std::string& title,
                                                                          const std::string& html) {
    TextWindow w;
    std::vector<std::string> argv{std::string(PELMORA_BINARY_DIR) + "/tests/journeys/journey_text_window", title};
    if (!html.empty())
        argv.push_back(html);
    w.process = spawn(argv);
    if (!w.process)
        return std::nullopt;
    for (;;) {
        const auto line = w.process->readLine(30s);
        if (!line)
            return std::nullopt;
        if (line->starts_with("ready ")) {
            w.window = std::stoul(line->substr(6));
            break;
        }
        if (line->starts_with("text "))
            w.text = line->substr(5);
    }
    // Managed and shown before it is asked to the front.
    if (!eventually([&] {
            for (const auto& m : m_x11->managedWindows(w.process->pid()))
                if (m.window == w.window)
                    return true;
            return false;
        }, 30s) ||
        !activate(w.window))
        return std::nullopt;
    return w;
}

bool JourneyDesktop::activate(unsigned long window) {
    m_x11->xdotool({"windowactivate", "--sync", std::to_string(window)});
    return eventually([&] { return m_x11->focusedWindow() == window; }, 10s);
}

bool JourneyDesktop::copy(const std::string& text, const std::string& type) {
    // xclip serves the copy from a child of its own until another program takes the clipboard.
    static int copies = 0;
    const std::filesystem::path file = m_root / ("copy-" + std::to_string(++copies));
    std::ofstream(file, std::ios::binary) << text;
    auto xclip = spawn({"xclip", "-selection", "clipboard", "-t", type, "-i", file.string()});
    return xclip && xclip->wait(10s) == 0;
}

std::string JourneyDesktop::clipboard(const std::string& type) {
    std::string text = run({"xclip", "-selection", "clipboard", "-t", type, "-o"}, 10s).output;
    // What came after the last newline has one added.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

void Journey::SetUp() {
    std::vector<std::string> programs = JourneyDesktop::needs(options());
    const auto more = peers();
    programs.insert(programs.end(), more.begin(), more.end());
    if (const auto absent = JourneyDesktop::missing(programs))
        GTEST_SKIP() << *absent << " is not installed; the journey needs it";
    std::string failure;
    desktop = JourneyDesktop::start(options(), failure);
    ASSERT_TRUE(desktop) << failure;
}

void Journey::TearDown() { desktop.reset(); }

double processorSeconds(pid_t pid) { return processorSeconds("/proc/" + std::to_string(pid) + "/stat"); }

double processorSeconds(const std::string& statFile) {
    std::ifstream file(statFile);
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    // The fields after the name in parentheses, which may itself hold spaces.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i)
        fields >> skip;
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) / double(::sysconf(_SC_CLK_TCK));
}

} // namespace pelmora::test
