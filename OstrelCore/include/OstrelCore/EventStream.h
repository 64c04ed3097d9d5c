// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Result.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace ostrel {

namespace detail {

template <typename T>
struct StreamState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> events;
    std::optional<Result<void>> outcome; // set once: the finishing event
    std::stop_source stop;
    std::size_t limit = std::numeric_limits<std::size_t>::max(); // unread events kept at most
    std::function<void()> onEnd; // run once, after the outcome is set, outside the mutex
    // Declared last so it is removed first: its callback uses the members above.
    std::optional<std::stop_callback<std::function<void()>>> link;

    // True when this outcome was the first.
    bool finish(Result<void> result, bool dropPending)
    {
        std::function<void()> ended;
        {
            std::lock_guard lock(mutex);
            if (outcome)
                return false;
            outcome.emplace(std::move(result));
            if (dropPending)
                events.clear();
            ended.swap(onEnd);
        }
        ready.notify_all();
        if (ended)
            ended();
        return true;
    }

    void cancel()
    {
        stop.request_stop();
        finish(OstrelError::cancelled(), true);
    }
};

} // namespace detail

template <typename T>
class EventStream;

// The producing end of an event stream: the worker pushes events and ends the stream with one
// finishing outcome. Movable, not copyable; push and finish may be called from any thread.
// Dropping a sink that has not finished ends the stream with a failure, so a reader never
// waits forever for a worker that quit.
template <typename T>
class EventSink {
public:
    EventSink(EventSink&&) noexcept = default;
    EventSink& operator=(EventSink&& other) noexcept
    {
        abandon();
        m_state = std::move(other.m_state);
        return *this;
    }
    ~EventSink() { abandon(); }

    // False when the event was not taken: the stream was cancelled or has finished. A worker
    // should stop soon after a false. On a bounded stream that is full, the oldest unread event
    // makes room and the push still counts as taken.
    bool push(T event)
    {
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->outcome)
                return false;
            if (m_state->events.size() >= m_state->limit)
                m_state->events.pop_front();
            m_state->events.push_back(std::move(event));
        }
        m_state->ready.notify_one();
        return true;
    }

    // Ends the stream: success or the error that ended the work. Only the first call counts
    // (a cancellation by the reader may have come first).
    void finish(Result<void> outcome = {}) { m_state->finish(std::move(outcome), false); }

    std::stop_token stopToken() const { return m_state->stop.get_token(); }
    bool stopRequested() const { return m_state->stop.stop_requested(); }

private:
    friend class EventStream<T>;
    explicit EventSink(std::shared_ptr<detail::StreamState<T>> state) : m_state(std::move(state)) {}

    void abandon()
    {
        if (m_state)
            m_state->finish(OstrelError::failed("The work ended without reporting how it ended.", false), false);
    }

    std::shared_ptr<detail::StreamState<T>> m_state;
};

// The reading end of a long operation's events: a thread-safe queue that its worker fills and
// closes with one finishing outcome. One reader. Cancelling (or dropping the stream) asks the
// worker to stop through its stop token and ends the reader's wait at once, whether or not the
// worker notices.
template <typename T>
class EventStream {
public:
    // A stream and its sink. When `linked` fires (a task's cancellation, say), the stream is
    // cancelled as if its reader had asked.
    static std::pair<EventStream, EventSink<T>> make(std::stop_token linked = {})
    {
        auto state = std::make_shared<detail::StreamState<T>>();
        if (linked.stop_possible()) {
            auto* raw = state.get();
            state->link.emplace(linked, std::function<void()>([raw] { raw->cancel(); }));
        }
        return {EventStream(state), EventSink<T>(state)};
    }

    // A stream that keeps at most `keepNewest` unread events (at least one), dropping the oldest
    // when a push finds it full, so a slow reader never holds its producers up. `onEnd` runs
    // once when the stream ends for any reason (finish, cancel, either end dropped), on the
    // thread that ended it and after the stream's own lock is released; it must not throw.
    static std::pair<EventStream, EventSink<T>> makeBounded(std::size_t keepNewest, std::function<void()> onEnd = {})
    {
        auto state = std::make_shared<detail::StreamState<T>>();
        state->limit = keepNewest == 0 ? 1 : keepNewest;
        state->onEnd = std::move(onEnd);
        return {EventStream(state), EventSink<T>(state)};
    }

    // Starts `work(sink)` on a thread of its own and returns the stream it fills. The thread
    // owns the sink; the work must own everything else it uses. When no thread can be started,
    // the stream ends at once with a retryable failure.
    template <typename Work>
    static EventStream start(Work work, std::stop_token linked = {})
    {
        auto [stream, sink] = make(linked);
        // Shared so that a thread that never starts leaves the sink here to say why.
        auto owned = std::make_shared<EventSink<T>>(std::move(sink));
        try {
            std::thread([work = std::move(work), owned]() mutable {
                try {
                    work(*owned);
                } catch (...) {
                    owned->finish(OstrelError::from(std::current_exception()));
                }
            }).detach();
        } catch (const std::system_error& error) {
            owned->finish(OstrelError::failed(std::string("Could not start the work: ") + error.what(), true));
        }
        return std::move(stream);
    }

    EventStream(EventStream&&) noexcept = default;
    EventStream& operator=(EventStream&& other) noexcept
    {
        release();
        m_state = std::move(other.m_state);
        return *this;
    }
    ~EventStream() { release(); }

    // The next event, waiting for it; nothing once the stream has finished and every event
    // before the finish has been read.
    std::optional<T> next()
    {
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait(lock, [&] { return !m_state->events.empty() || m_state->outcome; });
        return takeLocked();
    }

    // The next event if one is waiting; never blocks.
    std::optional<T> tryNext()
    {
        std::lock_guard lock(m_state->mutex);
        return takeLocked();
    }

    // Waits for the finish and returns its outcome; events not yet read stay readable.
    Result<void> outcome() const
    {
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait(lock, [&] { return m_state->outcome.has_value(); });
        return *m_state->outcome;
    }

    bool finished() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->outcome.has_value();
    }

    // Asks the worker to stop and ends the stream with cancelled, dropping unread events; no
    // effect once the stream has finished.
    void cancel() { m_state->cancel(); }

private:
    explicit EventStream(std::shared_ptr<detail::StreamState<T>> state) : m_state(std::move(state)) {}

    std::optional<T> takeLocked()
    {
        if (m_state->events.empty())
            return std::nullopt;
        std::optional<T> event(std::move(m_state->events.front()));
        m_state->events.pop_front();
        return event;
    }

    void release()
    {
        if (m_state)
            m_state->cancel();
    }

    std::shared_ptr<detail::StreamState<T>> m_state;
};

} // namespace ostrel
