// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <mutex>

namespace base {

using WallTime = std::chrono::system_clock::time_point;
using MonoTime = std::chrono::steady_clock::time_point;

// The source of the current time. Services take one so tests can move time by hand.
// Implementations are thread-safe.
class Clock {
public:
    virtual ~Clock() = default;
    virtual WallTime now() const = 0;
    virtual MonoTime monotonic() const = 0;
};

class SystemClock final : public Clock {
public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
    MonoTime monotonic() const override { return std::chrono::steady_clock::now(); }
    // One instance for the whole process; it has no state.
    static SystemClock& shared();
};

// A clock that only moves when told to. Both readings move together.
class ManualClock final : public Clock {
public:
    explicit ManualClock(WallTime start = WallTime{std::chrono::seconds{1'800'000'000}});
    WallTime now() const override;
    MonoTime monotonic() const override;
    void advance(std::chrono::nanoseconds by);
    void set(WallTime to); // wall time only; the monotonic reading never goes back

private:
    mutable std::mutex m_mutex;
    WallTime m_wall;
    MonoTime m_mono;
};

} // namespace base
