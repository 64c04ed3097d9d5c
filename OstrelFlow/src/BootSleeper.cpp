// SPDX-License-Identifier: MIT
#include <OstrelFlow/BootSleeper.h>

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace ostrel {

namespace {

class BootClock final : public base::Clock {
public:
    base::WallTime now() const override { return std::chrono::system_clock::now(); }
    base::MonoTime monotonic() const override
    {
        timespec now{};
        ::clock_gettime(CLOCK_BOOTTIME, &now);
        const auto since = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
        return base::MonoTime(std::chrono::duration_cast<base::MonoTime::duration>(since));
    }
};

const BootClock bootClock;

// Closes a descriptor when the wait ends.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

const base::Clock& BootSleeper::clock() const { return bootClock; }

BootSleeper& BootSleeper::shared()
{
    static BootSleeper sleeper;
    return sleeper;
}

bool BootSleeper::sleepUntil(base::MonoTime until, std::stop_token stop)
{
    if (stop.stop_requested())
        return false;
    if (bootClock.monotonic() >= until)
        return true;
    Descriptor timer{::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC)};
    Descriptor wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    if (timer.fd < 0 || wake.fd < 0) {
        // Without the descriptors, wait in short steps of the ordinary clock and look again.
        while (bootClock.monotonic() < until) {
            SystemSleeper::shared().sleepUntil(std::chrono::steady_clock::now() + std::chrono::seconds(1), stop);
            if (stop.stop_requested())
                return false;
        }
        return true;
    }
    const auto since = until.time_since_epoch();
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
    when.it_value.tv_nsec = static_cast<long>((since - std::chrono::duration_cast<std::chrono::seconds>(since)).count());
    if (::timerfd_settime(timer.fd, TFD_TIMER_ABSTIME, &when, nullptr) != 0)
        return bootClock.monotonic() >= until;
    std::stop_callback onStop(stop, [fd = wake.fd] {
        const std::uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    });
    pollfd watched[2] = {{timer.fd, POLLIN, 0}, {wake.fd, POLLIN, 0}};
    for (;;) {
        if (stop.stop_requested())
            return false;
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (stop.stop_requested())
            return false;
        if (ready > 0 && (watched[0].revents & POLLIN))
            return true;
        if (ready < 0)
            return bootClock.monotonic() >= until;
    }
}

} // namespace ostrel
