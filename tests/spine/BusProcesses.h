// SPDX-License-Identifier: MIT
#pragma once

// A private session bus and copies of the real program on it, for the single-instance tests.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pelmora::test {

// A fresh folder under the system's temporary folder, removed with the object.
class Scratch {
public:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelmora-spine-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Polls the condition until it holds or the limit passes: the processes run on the real
// clock, so the tests wait for what they started, never for a fixed time.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// Whether the process has a handler of its own for the signal (its SigCgt mask in /proc).
inline bool catchesSignal(pid_t pid, int number) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (number - 1)) & 1;
    return false;
}

// A child started with an argument vector and its own environment; standard output and
// error go to a file. Killed when the object goes, if it still runs.
class Child {
public:
    Child(std::vector<std::string> arguments, std::vector<std::string> environment, const std::filesystem::path& log,
          std::function<void()> beforeExec = {}) {
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            if (beforeExec)
                beforeExec();
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out);
    }
    ~Child() {
        if (running()) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }
    bool running() {
        if (m_status || m_pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = status;
            return false;
        }
        return true;
    }
    // The wait status once the child ended within the limit.
    std::optional<int> waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        eventually([this] { return !running(); }, limit);
        return m_status;
    }
    // The exit code when it exited by itself; none when a signal ended it or it still runs.
    std::optional<int> exitCode(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        auto status = waitForExit(limit);
        if (!status || !WIFEXITED(*status))
            return std::nullopt;
        return WEXITSTATUS(*status);
    }
    void signal(int number) { ::kill(m_pid, number); }
    // Sends SIGTERM once the child has taken the signal over (it does so last in its
    // launch); false when it never did.
    bool terminateWhenReady() {
        if (!eventually([this] { return !running() || catchesSignal(m_pid, SIGTERM); }) || !running())
            return false;
        signal(SIGTERM);
        return true;
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// A D-Bus daemon of our own; with anyUser, processes of every user may connect to it. Its socket
// is an abstract one, which any process may reach, or with inOwnFolder a file in a folder only
// this user enters, as a desktop session's bus is.
class PrivateBus {
public:
    explicit PrivateBus(bool anyUser = false, bool inOwnFolder = false) {
        const std::filesystem::path config = m_folder.path() / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>"
                              << (inOwnFolder ? "unix:path=" + (m_folder.path() / "bus").string() : "unix:tmpdir=/tmp")
                              << "</listen>"
                                 "<auth>EXTERNAL</auth><policy context=\"default\">"
                              << (anyUser ? "<allow user=\"*\"/>" : "")
                              << "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        posix_spawn_file_actions_addclose(&actions, ends[1]);
        std::vector<std::string> arguments = {"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork",
                                              "--print-address=1"};
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        std::string line;
        char c;
        while (::read(ends[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        ::close(ends[0]);
        m_address = line;
    }
    ~PrivateBus() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return m_address; }

private:
    Scratch m_folder;
    pid_t m_pid = -1;
    std::string m_address;
};

} // namespace pelmora::test
