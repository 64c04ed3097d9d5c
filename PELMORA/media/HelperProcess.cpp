// SPDX-License-Identifier: MIT
#include "media/HelperProcess.h"

#include "Base/Spawn.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelmora {

namespace {

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

std::unique_ptr<HelperProcess> HelperProcess::start(const std::vector<std::string>& arguments, Output output,
                                                    Ended ended, int passedFd) {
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
    // After the pipes' own: a copy made by dup2 is not closed on exec.
    if (passedFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, passedFd, kPassedFd);
    base::ChildProcess spec(arguments);
    const auto spawned = base::spawnChild(spec, actions, POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_destroy(&actions);
    closeFd(in[0]);
    closeFd(out[1]);
    if (!spawned) {
        closeFd(in[1]);
        closeFd(out[0]);
        return nullptr;
    }
    std::unique_ptr<HelperProcess> child(new HelperProcess);
    child->m_pid = spawned.value();
    child->m_input = in[1];
    child->m_output = out[0];
    // A helper that stops reading must not stall the program: its full pipe fails the write.
    fcntl(child->m_input, F_SETFL, fcntl(child->m_input, F_GETFL) | O_NONBLOCK);
    child->m_quiet = std::make_shared<std::atomic_bool>(false);
    child->m_reader = std::thread(&HelperProcess::read, child.get(), std::move(output), std::move(ended));
    ::pthread_setname_np(child->m_reader.native_handle(), "helper-output");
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
    base::PipeSignalGuard guard;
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
