// SPDX-License-Identifier: MIT
#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

namespace ostrel {

// A value that is only read or changed while its own lock is held. Share a box by reference
// (or through a shared_ptr); it cannot be copied. The lock is not recursive: a body must not
// use the same box again, must stay short, and must not wait for work that needs the box. No
// engine code holds two boxes at once.
template <typename T>
class Locked {
public:
    template <typename... Args>
    explicit Locked(Args&&... args) : m_value(std::forward<Args>(args)...) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    // Calls body with the value for in-place change and returns what it returns. When body
    // throws, the lock is released and the exception passes on; changes made before stay.
    template <typename Body>
    decltype(auto) with(Body&& body)
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Body>(body)(m_value);
    }

    template <typename Body>
    decltype(auto) with(Body&& body) const
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Body>(body)(std::as_const(m_value));
    }

    // A copy of the value, read under the lock.
    T current() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

private:
    mutable std::mutex m_mutex;
    T m_value;
};

} // namespace ostrel
