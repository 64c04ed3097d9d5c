// SPDX-License-Identifier: MIT
#include "Base/ChildProcess.h"
#include "Base/Spawn.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <utility>

extern char** environ;

namespace base {

namespace {

using Steady = std::chrono::steady_clock;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    bool open() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

Failure<ChildProcessError> fail(ChildProcessErrorKind kind, std::string description) {
    return Failure{ChildProcessError{kind, std::move(description)}};
}

bool makePipe(Fd& read, Fd& write) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    read.reset(ends[0]);
    write.reset(ends[1]);
    return true;
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads what is waiting, keeping at most `limit` bytes. Gives false once the stream ended.
// Stops after a few blocks so a child that never pauses cannot keep us from its time limit.
bool readAvailable(int fd, std::string& sink, bool& truncated, std::size_t limit,
                   const std::function<void(std::string_view)>* watcher = nullptr) {
    char buffer[65536];
    for (int round = 0; round < 16; ++round) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            if (watcher && *watcher)
                (*watcher)(std::string_view(buffer, static_cast<std::size_t>(got)));
            std::size_t room = limit - std::min(limit, sink.size());
            std::size_t keep = std::min(room, static_cast<std::size_t>(got));
            sink.append(buffer, keep);
            truncated = truncated || keep < static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

std::vector<char*> pointersTo(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const auto& s : strings)
        pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

bool hasNul(const std::vector<std::string>& strings) {
    return std::any_of(strings.begin(), strings.end(),
                       [](const std::string& s) { return s.find('\0') != std::string::npos; });
}

// Watches one started child: feeds its input, collects its output, ends it on time-out or
// cancellation and reaps it.
class Supervisor {
public:
    Supervisor(const ChildProcess& spec, pid_t pid, std::stop_token stop)
        : m_spec(spec), m_pid(pid), m_stop(std::move(stop)), m_started(Steady::now()) {}

    Fd out, err, in, pidWatch, wake;

    ChildProcessResult run();

private:
    void signalGroup(int signal) { ::kill(-m_pid, signal); }
    void beginEnding(bool timedOut);
    void checkExit();
    void feedInput();
    int pollTimeout(Steady::time_point now) const;

    const ChildProcess& m_spec;
    pid_t m_pid;
    std::stop_token m_stop;
    Steady::time_point m_started;
    ChildProcessResult m_result;
    std::size_t m_inputWritten = 0;
    bool m_exited = false;
    Steady::time_point m_exitedAt;
    std::optional<Steady::time_point> m_termSentAt;
    bool m_killSent = false;
};

void Supervisor::beginEnding(bool timedOut) {
    if (m_termSentAt)
        return;
    (timedOut ? m_result.timedOut : m_result.cancelled) = true;
    signalGroup(SIGTERM);
    m_termSentAt = Steady::now();
}

void Supervisor::checkExit() {
    if (m_exited)
        return;
    int status = 0;
    pid_t got = ::waitpid(m_pid, &status, WNOHANG);
    if (got == 0 || (got < 0 && errno == EINTR))
        return;
    m_exited = true;
    m_exitedAt = Steady::now();
    if (got == m_pid && WIFEXITED(status))
        m_result.exitCode = WEXITSTATUS(status);
    else if (got == m_pid && WIFSIGNALED(status))
        m_result.signal = WTERMSIG(status);
    // Ended on purpose: what is left of the group goes now, not after the grace.
    if (m_termSentAt && !m_killSent) {
        signalGroup(SIGKILL);
        m_killSent = true;
    }
}

void Supervisor::feedInput() {
    const std::string& input = m_spec.standardInput;
    while (m_inputWritten < input.size()) {
        ssize_t wrote =
            ::write(in.get(), input.data() + m_inputWritten, input.size() - m_inputWritten);
        if (wrote > 0) {
            m_inputWritten += static_cast<std::size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        break; // the child closed its input: the rest is not wanted
    }
    in.reset();
}

int Supervisor::pollTimeout(Steady::time_point now) const {
    using std::chrono::milliseconds;
    milliseconds wait{pidWatch.open() ? 1000 : 20}; // without a process fd, look for the exit often
    auto until = [&](Steady::time_point at) {
        wait = std::min(wait, std::max(milliseconds{0}, std::chrono::ceil<milliseconds>(at - now)));
    };
    if (m_spec.timeLimit.count() > 0 && !m_termSentAt)
        until(m_started + m_spec.timeLimit);
    if (m_termSentAt && !m_killSent)
        until(*m_termSentAt + m_spec.killGrace);
    if (m_exited)
        until(m_exitedAt + m_spec.drainAfterExit);
    return static_cast<int>(wait.count());
}

ChildProcessResult Supervisor::run() {
    PipeSignalGuard pipeGuard;
    std::stop_callback onStop(m_stop, [this] {
        std::uint64_t one = 1;
        if (wake.open()) {
            ssize_t ignored = ::write(wake.get(), &one, sizeof one); // a full counter wakes too
            (void)ignored;
        }
    });
    for (;;) {
        checkExit();
        const auto now = Steady::now();
        if (m_exited && ((!out.open() && !err.open()) || now >= m_exitedAt + m_spec.drainAfterExit))
            break;
        if (m_stop.stop_requested() && !m_exited)
            beginEnding(false);
        if (m_spec.timeLimit.count() > 0 && now >= m_started + m_spec.timeLimit && !m_exited)
            beginEnding(true);
        if (m_termSentAt && !m_killSent && now >= *m_termSentAt + m_spec.killGrace) {
            signalGroup(SIGKILL);
            m_killSent = true;
        }

        pollfd fds[5];
        nfds_t count = 0;
        auto watch = [&](const Fd& fd, short events) {
            if (fd.open())
                fds[count++] = pollfd{fd.get(), events, 0};
        };
        watch(out, POLLIN);
        watch(err, POLLIN);
        watch(in, POLLOUT);
        if (!m_exited)
            watch(pidWatch, POLLIN);
        if (!m_termSentAt && !m_exited)
            watch(wake, POLLIN);
        if (::poll(fds, count, pollTimeout(now)) < 0 && errno != EINTR)
            break;

        for (nfds_t i = 0; i < count; ++i) {
            if (!fds[i].revents)
                continue;
            int fd = fds[i].fd;
            if (fd == out.get() && !readAvailable(fd, m_result.standardOutput,
                                                  m_result.outputTruncated, m_spec.outputLimit,
                                                  &m_spec.onOutput))
                out.reset();
            else if (fd == err.get() && !readAvailable(fd, m_result.standardError,
                                                       m_result.errorTruncated, m_spec.outputLimit))
                err.reset();
            else if (fd == in.get())
                feedInput();
        }
    }
    while (!m_exited) { // left the loop early only if poll itself failed
        checkExit();
        ::usleep(10'000);
    }
    return std::move(m_result);
}

// What makes a child impossible to start before anything is tried.
std::optional<ChildProcessError> startProblem(const ChildProcess& spec) {
    if (spec.arguments.empty() || spec.arguments.front().empty())
        return ChildProcessError{ChildProcessErrorKind::cannotStart, "No program was given."};
    if (hasNul(spec.arguments) || (spec.environment && hasNul(*spec.environment)))
        return ChildProcessError{ChildProcessErrorKind::cannotStart,
                                 "An argument or environment entry contains a NUL byte."};
    if (spec.workingDirectory) {
        std::error_code error;
        if (!std::filesystem::is_directory(*spec.workingDirectory, error))
            return ChildProcessError{ChildProcessErrorKind::badWorkingDirectory,
                                     "The folder " + spec.workingDirectory->string() +
                                         " does not exist."};
    }
    return std::nullopt;
}


} // namespace

PipeSignalGuard::PipeSignalGuard() {
    sigemptyset(&m_pipe);
    sigaddset(&m_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
}

PipeSignalGuard::~PipeSignalGuard() {
    timespec none{};
    while (sigtimedwait(&m_pipe, nullptr, &none) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

Result<pid_t, ChildProcessError> spawnChild(const ChildProcess& spec,
                                            const posix_spawn_file_actions_t& actions,
                                            short placement) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes,
                             short(placement | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    if (placement & POSIX_SPAWN_SETPGROUP)
        posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    struct Destroy {
        posix_spawnattr_t& a;
        ~Destroy() { posix_spawnattr_destroy(&a); }
    } destroy{attributes};

    std::vector<char*> argv = pointersTo(spec.arguments);
    std::vector<char*> envp =
        spec.environment ? pointersTo(*spec.environment) : std::vector<char*>{};
    char** environmentToUse = spec.environment ? envp.data() : environ;
    const bool searchPath = spec.arguments.front().find('/') == std::string::npos;
    pid_t pid = 0;
    int error = searchPath
                    ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environmentToUse)
                    : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environmentToUse);
    if (error == ENOENT || error == ENOTDIR)
        return fail(ChildProcessErrorKind::programNotFound,
                    "The program \"" + spec.arguments.front() + "\" was not found.");
    if (error != 0)
        return fail(ChildProcessErrorKind::cannotStart,
                    "The program \"" + spec.arguments.front() +
                        "\" could not be started: " + std::strerror(error) + ".");
    return pid;
}

Result<int, ChildProcessError> ChildProcess::startDetached() const {
    if (auto problem = startProblem(*this))
        return Failure{std::move(*problem)};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (workingDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory->c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // A session of its own: no signal meant for our group or terminal reaches it.
    auto started = spawnChild(*this, actions, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return Failure{started.error()};
    const pid_t pid = *started;
    // Nobody waits for the program to end, so a thread of its own takes its exit status.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return static_cast<int>(pid);
}

Result<ChildProcessResult, ChildProcessError> ChildProcess::run(std::stop_token stop) const {
    if (auto problem = startProblem(*this))
        return Failure{std::move(*problem)};

    Fd outRead, outWrite, errRead, errWrite, inRead, inWrite;
    if (!makePipe(outRead, outWrite) || (!mergeStandardError && !makePipe(errRead, errWrite)) ||
        (!standardInput.empty() && !makePipe(inRead, inWrite)))
        return fail(ChildProcessErrorKind::cannotStart,
                    std::string("No pipe could be made: ") + std::strerror(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inRead.open())
        posix_spawn_file_actions_adddup2(&actions, inRead.get(), 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, mergeStandardError ? outWrite.get() : errWrite.get(),
                                     2);
    if (workingDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory->c_str());
    // Nothing else of ours leaks in, so no stray pipe end keeps another child's output open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    auto started = spawnChild(*this, actions, POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return Failure{started.error()};
    const pid_t pid = *started;

    Supervisor supervisor(*this, pid, std::move(stop));
    outWrite.reset();
    errWrite.reset();
    inRead.reset();
    supervisor.out.reset(outRead.release());
    supervisor.err.reset(errRead.release());
    supervisor.in.reset(inWrite.release());
    for (const Fd* fd : {&supervisor.out, &supervisor.err, &supervisor.in})
        if (fd->open())
            setNonBlocking(fd->get());
    // A process fd wakes the wait the moment the child exits; older kernels fall back to looking
    // often.
    supervisor.pidWatch.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    supervisor.wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    return supervisor.run();
}

} // namespace base
