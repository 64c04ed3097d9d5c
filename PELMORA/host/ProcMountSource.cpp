// SPDX-License-Identifier: MIT
#include "host/ProcMountSource.h"

#include <Base/Files.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace pelmora {

struct ProcMountSource::Watch {
    Observer observer; // main thread only
    std::atomic<bool> stopping{false};
    int wake = -1;
    std::thread thread;
};

namespace {

// "\040" and the other octal escapes mountinfo writes for space, tab, newline and backslash.
std::string mountInfoUnescaped(std::string_view field) {
    std::string out;
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) &&
            octal(field[i + 2]) && octal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

std::set<std::string> mountInfoPointSet(const std::string& table) {
    const auto text = base::readRegularFile(table);
    if (!text)
        return {};
    const auto points = ProcMountSource::mountPoints(*text);
    return {points.begin(), points.end()};
}

} // namespace

std::vector<std::string> ProcMountSource::mountPoints(std::string_view table) {
    std::vector<std::string> points;
    while (!table.empty()) {
        const std::size_t end = table.find('\n');
        std::string_view line = table.substr(0, end);
        table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
        // id, parent id, major:minor, root, mount point, …
        std::string_view field;
        for (int index = 0; index < 5; ++index) {
            while (!line.empty() && line.front() == ' ')
                line.remove_prefix(1);
            const std::size_t space = line.find(' ');
            field = line.substr(0, space);
            line = space == std::string_view::npos ? std::string_view() : line.substr(space);
            if (field.empty())
                break;
        }
        if (!field.empty() && field.front() == '/')
            points.push_back(mountInfoUnescaped(field));
    }
    return points;
}

ProcMountSource::ProcMountSource(RunLoop& loop, std::string table)
    : m_loop(loop), m_table(std::move(table)) {}

ProcMountSource::~ProcMountSource() {
    unwatch();
}

bool ProcMountSource::watching() const {
    return m_watch != nullptr;
}

bool ProcMountSource::watch(Observer observer) {
    if (m_watch) {
        m_watch->observer = std::move(observer);
        return true;
    }
    const int table = ::open(m_table.c_str(), O_RDONLY | O_CLOEXEC);
    if (table < 0)
        return false;
    auto watch = std::make_shared<Watch>();
    watch->observer = std::move(observer);
    watch->wake = ::eventfd(0, EFD_CLOEXEC);
    if (watch->wake < 0) {
        ::close(table);
        return false;
    }
    std::set<std::string> known = mountInfoPointSet(m_table);
    std::weak_ptr<Watch> weak = watch;
    RunLoop* loop = &m_loop;
    const int wake = watch->wake;
    watch->thread =
        std::thread([weak, loop, table, wake, path = m_table, known = std::move(known)]() mutable {
            ::pthread_setname_np(::pthread_self(), "pelmora-mounts");
            pollfd fds[2] = {{table, POLLPRI, 0}, {wake, POLLIN, 0}};
            for (;;) {
                fds[0].revents = fds[1].revents = 0;
                if (::poll(fds, 2, -1) < 0) {
                    if (errno == EINTR)
                        continue;
                    break;
                }
                if (fds[1].revents)
                    break;
                if (!(fds[0].revents & (POLLPRI | POLLERR)))
                    continue;
                std::set<std::string> now = mountInfoPointSet(path);
                std::vector<std::string> added;
                for (const auto& point : now)
                    if (!known.contains(point))
                        added.push_back(point);
                known = std::move(now);
                if (added.empty())
                    continue;
                loop->post([weak, added = std::move(added)] {
                    for (const auto& point : added) {
                        auto watch = weak.lock();
                        if (!watch || watch->stopping || !watch->observer)
                            return;
                        watch->observer(point);
                    }
                });
            }
            ::close(table);
        });
    m_watch = std::move(watch);
    return true;
}

void ProcMountSource::unwatch() {
    if (!m_watch)
        return;
    m_watch->stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_watch->wake, &one, sizeof one);
    if (m_watch->thread.joinable())
        m_watch->thread.join();
    ::close(m_watch->wake);
    m_watch.reset();
}

} // namespace pelmora
