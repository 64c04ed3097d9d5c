// SPDX-License-Identifier: MIT
#include "X11Session.h"

#include <X11/Xlib.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace pelmora::test {

std::unique_ptr<TestProcess> TestProcess::start(const std::vector<std::string>& argv,
                                                const std::vector<std::string>& env, int passFdAs3) {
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
    for (char** e = environ; *e; ++e) {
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
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{m_out, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char chunk[4096];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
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

std::unique_ptr<X11Session> X11Session::start() {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return nullptr;
    auto session = std::unique_ptr<X11Session>(new X11Session());
    session->m_server = TestProcess::start(
        {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"}, {}, ready[1]);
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
    session->m_windowManager = TestProcess::start({"openbox", "--sm-disable"}, session->env());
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

} // namespace pelmora::test
