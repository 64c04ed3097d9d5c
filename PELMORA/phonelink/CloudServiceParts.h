// SPDX-License-Identifier: MIT
#pragma once

// The phone-link service's own parts: what its source files share, kept out of its public header.

#include "phonelink/CloudService.h"

#include "phonelink/CloudBase64.h"
#include "phonelink/CloudPhrases.h"
#include "phonelink/Graphemes.h"
#include "phonelink/OstrelCloudAddress.h"
#include "phonelink/PairCrypto.h"
#include "phonelink/WebAddress.h"

#include "platform/kit/Palette.h"

#include "agents/AgentHook.h"

#include "host/ComputerName.h"
#include "host/LinkOpener.h"
#include "host/MemoryKeychain.h"

#include <Base/Crypto.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cmath>
#include <list>
#include <mutex>
#include <thread>
#include <ctime>
#include <fstream>

#include <sys/statvfs.h>

namespace pelmora {

namespace {

using Seconds = std::chrono::duration<double>;

// The run loop's time as the key set's clock.
class LoopClock final : public base::Clock {
public:
    explicit LoopClock(RunLoop& loop) : m_loop(loop) {}
    base::WallTime now() const override { return m_loop.now(); }
    base::MonoTime monotonic() const override { return base::SystemClock::shared().monotonic(); }

private:
    RunLoop& m_loop;
};

inline std::string trimmedSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

inline std::string serviceTrimmed(std::string_view text) {
    const auto isWhite = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isWhite(text[first]))
        ++first;
    while (last > first && isWhite(text[last - 1]))
        --last;
    return std::string(text.substr(first, last - first));
}

inline double serviceAgeSeconds(base::WallTime later, base::WallTime earlier) {
    return std::chrono::duration_cast<Seconds>(later - earlier).count();
}

inline CloudRecord removal(std::string kind, std::string id) {
    CloudRecord record;
    record.kind = std::move(kind);
    record.id = std::move(id);
    return record;
}

// One "@" between a name and a domain, neither with spaces: the relays' own check.
inline bool plausibleEmail(std::string_view text) {
    const auto at = text.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= text.size() || text.find('@', at + 1) != std::string_view::npos ||
        text[at + 1] == '.')
        return false;
    return std::none_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

inline CloudError failure(int status, std::string_view code, std::string message) {
    return CloudError{status, std::string(code), std::move(message)};
}

} // namespace

// The threads of relay requests and keychain reads: each joins when it is reaped or when the
// service goes, after a stop that ends its request.
struct CloudService::Worker {
    struct Entry {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex;
    std::list<Entry> threads;

    void reap() {
        std::lock_guard lock(mutex);
        threads.remove_if([](const Entry& entry) { return entry.done->load(); });
    }
    ~Worker() {
        std::lock_guard lock(mutex);
        for (auto& entry : threads)
            entry.thread.request_stop();
        threads.clear();
    }
};

template <class R>
void CloudService::offMain(const TaskPtr& task, std::function<R(std::stop_token)> work, std::function<void(R)> then) {
    m_workers->reap();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<int> alive = m_alive;
    RunLoop& loop = m_loop;
    std::stop_token taskStop = task->stop.get_token();
    std::jthread thread([work = std::move(work), then = std::move(then), task, alive, &loop, taskStop,
                         done](std::stop_token own) mutable {
        std::stop_source combined;
        {
            std::stop_callback byTask(taskStop, [&combined] { combined.request_stop(); });
            std::stop_callback byOwner(own, [&combined] { combined.request_stop(); });
            auto result = std::make_shared<R>(work(combined.get_token()));
            loop.post([then = std::move(then), task, alive, result] {
                if (!alive.expired() && !task->cancelled())
                    then(std::move(*result));
            });
        }
        done->store(true);
    });
    std::lock_guard lock(m_workers->mutex);
    m_workers->threads.push_back({std::move(thread), std::move(done)});
}

} // namespace pelmora
