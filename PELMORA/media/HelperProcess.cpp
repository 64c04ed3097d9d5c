// SPDX-License-Identifier: MIT
#include "media/HelperProcess.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pelmora {

namespace {

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// SIGPIPE is held back on the writing thread, and one raised by our own write is taken off
// again: a write to a helper that has just ended only fails.
class HelperPipeGuard {
public:
    HelperPipeGuard() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~HelperPipeGuard() {
        timespec none{};
        while (sigtimedwait(&m_pipe, nullptr, &none) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }

private:
    sigset_t m_pipe;
    sigset_t m_previous;
};

} // namespace

std::unique_ptr<HelperProcess> HelperProcess::start(const std::vector<std::string>& arguments, Output output,
                                                    Ended ended) {
    if (arguments.empty())
        return nullptr;
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    // Close-on-exec, so no other child started meanwhile keeps our ends open.
    if (pipe2(in, O_CLOEXEC) != 0)
        return nullptr;
    if (pipe2(out, O_CLOEXEC) != 0) {
        closeFd(in[0]);
        closeFd(in[1]);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    closeFd(in[0]);
    closeFd(out[1]);
    if (failed) {
        closeFd(in[1]);
        closeFd(out[0]);
        return nullptr;
    }
    std::unique_ptr<HelperProcess> child(new HelperProcess);
    child->m_pid = pid;
    child->m_input = in[1];
    child->m_output = out[0];
    // A helper that stops reading must not stall the program: its full pipe fails the write.
    fcntl(child->m_input, F_SETFL, fcntl(child->m_input, F_GETFL) | O_NONBLOCK);
    child->m_quiet = std::make_shared<std::atomic_bool>(false);
    child->m_reader = std::thread(&HelperProcess::read, child.get(), std::move(output), std::move(ended));
    return child;
}

void HelperProcess::read(Output output, Ended ended) {
    const auto quiet = m_quiet;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(m_output, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (!*quiet && output)
            output(std::string(chunk, static_cast<std::size_t>(n)));
    }
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_reaped = true;
    if (!*quiet && ended)
        ended();
}

bool HelperProcess::write(std::string_view bytes) {
    if (m_input < 0)
        return false;
    HelperPipeGuard guard;
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_input, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

HelperProcess::~HelperProcess() {
    *m_quiet = true;
    closeFd(m_input);
    if (!m_reaped)
        ::kill(-m_pid, SIGTERM);
    if (m_reader.joinable())
        m_reader.join();
    closeFd(m_output);
}

} // namespace pelmora
