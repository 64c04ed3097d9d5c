// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora::test {

// A child process a test starts, with its standard output readable line by line.
// Stopped (terminate, then kill) when it goes away.
class TestProcess {
public:
    // env is added to the test's own environment, or with inherit false is the whole of it.
    static std::unique_ptr<TestProcess> start(const std::vector<std::string>& argv,
                                              const std::vector<std::string>& env = {}, int passFdAs3 = -1,
                                              bool inherit = true);
    ~TestProcess();
    pid_t pid() const { return m_pid; }
    // The next line of output, without its newline (the last may have none); none when none
    // came in time.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Waits for the process to end; its exit status, or none when it outlived the timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Asks the process to end (terminate) and waits for it: its status as wait() gives it; none
    // when it outlived the timeout or had been waited for already.
    std::optional<int> terminate(std::chrono::milliseconds timeout);
    void stop();

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
    bool m_reaped = false;
};

// A private X server (Xvfb on a free display number) with a window manager (openbox),
// so the test depends on nothing in the caller's environment.
class X11Session {
public:
    // openboxConfig: the window manager's configuration file; its own default when empty.
    // screen: Xvfb's width x height x depth.
    static std::unique_ptr<X11Session> start(const std::string& openboxConfig = {},
                                             const std::string& screen = "1280x800x24");
    // The same with another X server (Xephyr in a window, to watch): its command line, which
    // must understand -displayfd.
    static std::unique_ptr<X11Session> startWith(std::vector<std::string> server, const std::string& openboxConfig);
    ~X11Session();
    const std::string& display() const { return m_display; }
    // The X server's process.
    pid_t serverPid() const;
    std::vector<std::string> env() const { return {"DISPLAY=" + m_display}; }
    // Runs a program on this display and waits for it to end; its exit status.
    int run(std::vector<std::string> argv);
    // xdotool on this display: its exit status, or what it printed.
    int xdotool(std::vector<std::string> args);
    std::string xdotoolOutput(std::vector<std::string> args);
    // The window that has the keyboard; 0 when none could be read.
    unsigned long focusedWindow();
    // Another program (xmessage) shown in front with the keyboard, and its window; none when it
    // did not come up or get the keyboard.
    struct Other {
        std::unique_ptr<TestProcess> process;
        unsigned long window = 0;
    };
    std::optional<Other> otherProgramInFront();

    // A window the window manager manages (_NET_CLIENT_LIST), with what task bars and window
    // switchers read of it.
    struct ManagedWindow {
        unsigned long window = 0;
        std::string name;               // _NET_WM_NAME
        std::vector<std::string> state; // _NET_WM_STATE, without the prefix: "SKIP_TASKBAR", "HIDDEN", …
        std::vector<std::string> type;  // _NET_WM_WINDOW_TYPE, without the prefix: "NORMAL", …
        bool transient = false;         // WM_TRANSIENT_FOR is set
        bool icon = false;              // _NET_WM_ICON holds a picture
        bool has(const std::string& s) const;
        // What a task bar lists: not left out, an ordinary window, and no dialog or tool of another.
        bool inTaskbar() const {
            return !has("SKIP_TASKBAR") && !transient && (type.empty() || type.front() == "NORMAL");
        }
    };
    // The managed windows of one process (by _NET_WM_PID).
    std::vector<ManagedWindow> managedWindows(pid_t pid);
    // A property of 32-bit cardinals on the window; empty when it has none (or is gone).
    std::vector<unsigned long> cardinals(unsigned long window, const std::string& property);
    // A round trip through the window manager: a window of the test's own, never shown, asks for
    // its frame's extents and the answer is awaited. The window manager handles its events in
    // order, so on true it has handled whatever reached it before (a window mapped, a focus
    // given). False when no answer came in time.
    bool windowManagerRoundTrip(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    std::string m_display;
    std::unique_ptr<TestProcess> m_server;
    std::unique_ptr<TestProcess> m_windowManager;
};

// Weston with its headless backend on a private runtime folder: a Wayland session, with XWayland
// when asked for. With screenshots, it draws with its software renderer and lets any client take
// a picture of the whole output (weston-screenshooter).
class WestonSession {
public:
    struct Options {
        bool xwayland = true;
        bool screenshots = false;
        int width = 1024;
        int height = 640;
    };
    // None when Weston is not installed or did not come up in time.
    static std::unique_ptr<WestonSession> start(const std::filesystem::path& runtime, Options options);
    const std::filesystem::path& runtime() const { return m_runtime; }
    const std::string& socket() const { return m_socket; }
    // XWayland's display; empty without it.
    const std::string& display() const { return m_display; }
    // What a client needs to reach the session: the runtime folder, the socket, XWayland's display.
    std::vector<std::string> env() const;
    // The output as Weston shows it, as a PNG file in folder; none when no picture came.
    std::optional<std::filesystem::path> screenshot(const std::filesystem::path& folder) const;

private:
    std::filesystem::path m_runtime;
    std::string m_socket;
    std::string m_display;
    std::unique_ptr<TestProcess> m_process;
};

// A system tray on a session: it owns the tray selection and docks the icons programs send it
// (the XEmbed system tray protocol) into a strip at the top left of the screen. Runs on its own
// thread and connection until it goes away.
class TrayHost {
public:
    // A strip of `height` at the top, or, as a dock, a panel across the whole top of the screen
    // that reserves its strip (_NET_WM_STRUT_PARTIAL) the way a desktop's top panel does.
    struct Shape {
        bool dock = false;
        int height = 28;
    };
    static std::unique_ptr<TrayHost> start(const std::string& display) { return start(display, Shape{}); }
    static std::unique_ptr<TrayHost> start(const std::string& display, Shape shape);
    ~TrayHost();
    // How many icons were docked so far, and the docked icons' windows.
    int docked() const;
    std::vector<unsigned long> icons() const;
    unsigned long window() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// A session bus of a test's own: the configuration file for dbus-daemon --config-file (or
// dbus-run-session), written into folder, its path returned. The bus starts only the services
// whose files are put into folder/services, so nothing else the machine has installed (a
// notification server, the desktop portals) is started on it.
std::filesystem::path privateBusConfig(const std::filesystem::path& folder);

// A child's command line that ends it with the test's process, even when the test ends without
// its destructors.
std::vector<std::string> endingWithTheTest(std::vector<std::string> argv);

// Polls until the condition holds or the time is up; the display server and the window
// manager are other processes, so their answers arrive when they arrive.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                const std::function<void()>& pump = nullptr);

} // namespace pelmora::test
