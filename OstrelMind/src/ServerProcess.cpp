// SPDX-License-Identifier: MIT
#include "ServerProcess.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <future>
#include <linux/close_range.h>
#include <mutex>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ostrel {

namespace {

// The parent-death signal follows the thread that forked, not the process: servers are forked
// from one thread that lives as long as the program.
class Spawner {
public:
    static Spawner& shared()
    {
        // Never destroyed: its thread runs until the program ends.
        static Spawner* spawner = new Spawner;
        return *spawner;
    }

    template <typename Job>
    auto run(Job job) -> decltype(job())
    {
        using R = decltype(job());
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
        auto result = task->get_future();
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back([task] { (*task)(); });
        }
        m_wake.notify_one();
        return result.get();
    }

private:
    Spawner()
    {
        std::thread([this] {
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock lock(m_mutex);
                    m_wake.wait(lock, [this] { return !m_jobs.empty(); });
                    job = std::move(m_jobs.front());
                    m_jobs.pop_front();
                }
                job();
            }
        }).detach();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
};

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void becomeServer(char* const* argv, int input, int output, int report, pid_t parent)
{
    auto fail = [report]() {
        const int error = errno;
        [[maybe_unused]] auto written = ::write(report, &error, sizeof error);
        ::_exit(127);
    };
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        fail();
    if (::getppid() != parent) // the program died before the signal was set
        ::_exit(127);
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0)
        fail();
    // Descriptors the program opened without close-on-exec stay behind.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        const long last = ::sysconf(_SC_OPEN_MAX);
        for (long fd = 3; fd < (last > 0 ? last : 1024); ++fd)
            if (fd != report)
                ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &standard, nullptr);
    ::execve(argv[0], argv, environ);
    fail();
    ::_exit(127);
}

} // namespace

std::variant<std::shared_ptr<ServerProcess>, std::string> ServerProcess::start(const std::vector<std::string>& arguments,
                                                                               int output)
{
    using Outcome = std::variant<std::shared_ptr<ServerProcess>, std::string>;
    if (arguments.empty())
        return std::string("no program");
    for (const auto& argument : arguments)
        if (argument.find('\0') != std::string::npos)
            return std::string("an argument holds a NUL byte");

    return Spawner::shared().run([&]() -> Outcome {
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);

        const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (input < 0)
            return std::string(std::strerror(errno));
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            const int error = errno;
            ::close(input);
            return std::string(std::strerror(error));
        }
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0)
            becomeServer(argv.data(), input, output, report[1], parent);
        const int forkError = errno;
        ::close(report[1]);
        ::close(input);
        if (pid < 0) {
            ::close(report[0]);
            return std::string(std::strerror(forkError));
        }
        int error = 0;
        ssize_t got;
        do
            got = ::read(report[0], &error, sizeof error);
        while (got < 0 && errno == EINTR);
        ::close(report[0]);
        if (got == static_cast<ssize_t>(sizeof error)) {
            ::waitpid(pid, nullptr, 0);
            return std::string(std::strerror(error));
        }

        std::shared_ptr<ServerProcess> process(new ServerProcess(pid));
        std::thread([pid, ended = process->m_ended] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            ended->store(true);
        }).detach();
        return process;
    });
}

} // namespace ostrel
