// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Locked.h>

#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace ostrel {

// Cancellation by task identifier. Work of a task holds a Ticket while it runs and watches the
// ticket's stop token; cancel(taskID) fires the token of every ticket of that task. Thread-safe.
class CancellationRegistry {
    struct Entry {
        std::stop_source source;
        int holders = 0;
    };
    using Entries = Locked<std::map<std::string, Entry, std::less<>>>;

public:
    // Registration of one piece of work under a task; removes itself when dropped.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket();

        std::stop_token token() const { return m_token; }
        const std::string& taskID() const { return m_taskID; }

    private:
        friend class CancellationRegistry;
        void release();

        std::shared_ptr<Entries> m_entries; // shared, so a ticket may outlive its registry
        std::string m_taskID;
        std::stop_token m_token;
    };

    CancellationRegistry();
    CancellationRegistry(const CancellationRegistry&) = delete;
    CancellationRegistry& operator=(const CancellationRegistry&) = delete;

    // Registers work under the task. While any ticket of a task is held, all of them share one
    // stop state; a task that was cancelled and is registered again starts fresh.
    Ticket enroll(std::string taskID);
    // Fires the stop tokens of the task's tickets. False when no work of the task is running
    // (a cancel that comes before the work is not remembered).
    bool cancel(std::string_view taskID);
    bool isRunning(std::string_view taskID) const;

private:
    std::shared_ptr<Entries> m_entries;
};

} // namespace ostrel
