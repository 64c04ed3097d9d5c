// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <chrono>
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
    static std::unique_ptr<TestProcess> start(const std::vector<std::string>& argv,
                                              const std::vector<std::string>& env = {}, int passFdAs3 = -1);
    ~TestProcess();
    pid_t pid() const { return m_pid; }
    // The next line of output, without its newline; none when none came in time.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Waits for the process to end; its exit status, or none when it outlived the timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout);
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
    static std::unique_ptr<X11Session> start();
    ~X11Session();
    const std::string& display() const { return m_display; }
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

private:
    std::string m_display;
    std::unique_ptr<TestProcess> m_server;
    std::unique_ptr<TestProcess> m_windowManager;
};

// Polls until the condition holds or the time is up; the display server and the window
// manager are other processes, so their answers arrive when they arrive.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                const std::function<void()>& pump = nullptr);

} // namespace pelmora::test
