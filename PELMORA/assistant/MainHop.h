// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace pelmora {

// Always held by a shared_ptr (the loop's job keeps it alive). Lets threads that wait for the main loop give up while the main thread is busy stopping the
// engine: the stop waits for engine work, and that work may be waiting for the main loop.
// Closing releases every hop that waits and refuses new ones until the gate opens again.
class MainGate : public std::enable_shared_from_this<MainGate> {
public:
    void close() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
    }
    void open() {
        std::lock_guard lock(m_mutex);
        m_closed = false;
    }
    bool closed() const {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

    // Runs the work on the main loop and waits for its result; inline when there is no loop.
    // When the gate closes before the loop has begun the work, the work never runs and the
    // caller gets fallback() instead. Never call this on the main thread itself.
    template <typename Work, typename Fallback>
    auto run(RunLoop* main, Work& work, Fallback& fallback) -> decltype(work()) {
        using R = decltype(work());
        if (!main)
            return work();
        enum class Stage { waiting, running, done, abandoned };
        struct Hop {
            Stage stage = Stage::waiting;
            std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
            std::exception_ptr error;
        };
        auto hop = std::make_shared<Hop>();
        {
            std::lock_guard lock(m_mutex);
            if (m_closed)
                return fallback();
        }
        // The work stays on the caller's stack: the loop touches it only while the caller waits.
        Work* job = &work;
        main->post([this, hop, job, keep = shared_from_this()] {
            {
                std::lock_guard lock(m_mutex);
                if (hop->stage == Stage::abandoned)
                    return;
                hop->stage = Stage::running;
            }
            try {
                if constexpr (std::is_void_v<R>) {
                    (*job)();
                    hop->result = true;
                } else {
                    hop->result.emplace((*job)());
                }
            } catch (...) {
                hop->error = std::current_exception();
            }
            {
                std::lock_guard lock(m_mutex);
                hop->stage = Stage::done;
            }
            m_changed.notify_all();
        });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return hop->stage == Stage::done || (m_closed && hop->stage == Stage::waiting); });
        if (hop->stage != Stage::done) {
            hop->stage = Stage::abandoned;
            lock.unlock();
            return fallback();
        }
        lock.unlock();
        if (hop->error)
            std::rethrow_exception(hop->error);
        if constexpr (!std::is_void_v<R>)
            return std::move(*hop->result);
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
};

// Runs the work on the main loop and waits for its result; inline when there is no loop. With a
// gate, a hop that the gate releases gives fallback() (the work then never runs); without one
// it waits until the loop has run the work. Never call this on the main thread itself.
template <typename Work, typename Fallback>
auto onMainThread(RunLoop* main, const std::shared_ptr<MainGate>& gate, Work work, Fallback fallback)
    -> decltype(work()) {
    if (gate)
        return gate->run(main, work, fallback);
    auto own = std::make_shared<MainGate>();
    return own->run(main, work, fallback);
}

} // namespace pelmora
