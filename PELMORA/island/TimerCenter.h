// SPDX-License-Identifier: MIT
#pragma once

#include "host/DefaultsStore.h"
#include "host/RunLoop.h"
#include "host/SoundPlayer.h"
#include "island/IslandTimer.h"
#include "island/Observers.h"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// The person's countdown timers, in the order they were added. A ticker twice a second ends
// every running timer whose time is up: it turns ringing, rings (at most six times, 1.6 s
// apart, while some timer still rings) and is handed to onFinish. The list is kept in the
// defaults after every change, without the ringing timers. One per process, owned by the
// hub. Main thread only.
class TimerCenter {
public:
    static constexpr const char* defaultsKey = "suite.timers";
    static constexpr std::array<double, 8> presets = {1, 3, 5, 10, 15, 25, 45, 60}; // minutes
    static constexpr Duration tickInterval = std::chrono::milliseconds(500);
    static constexpr Duration ringInterval = std::chrono::milliseconds(1600);
    static constexpr int maxRings = 6;

    // What a ring plays: that sound file through that player; either missing, the rings are
    // silent (but still counted and spaced).
    struct Ring {
        SoundPlayer* player = nullptr;
        std::filesystem::path sound = {};
    };

    // With a store the list is read from it at once and written to it after every change;
    // without, the list starts empty and is never kept. Nothing ticks before start().
    TimerCenter(RunLoop& loop, DefaultsStore* store, Ring ring);
    TimerCenter(RunLoop& loop, DefaultsStore* store) : TimerCenter(loop, store, Ring{}) {}
    ~TimerCenter();
    TimerCenter(const TimerCenter&) = delete;
    TimerCenter& operator=(const TimerCenter&) = delete;

    const std::vector<IslandTimer>& timers() const { return m_timers; }
    // Called once for every timer that ends, with the timer as it then is (ringing).
    std::function<void(const IslandTimer&)> onFinish;
    // Rings since the ring sequence was last reset (99 once silenced).
    int rings() const { return m_rings; }

    // Starts the ticker (again, if it ran) and ticks at once, which ends the timers that ran
    // out while the program was not running.
    void start();
    // Ends the timers that are due at `now`, in list order.
    void tick(base::WallTime now, bool sound = true);

    // Adds a running timer of that length at the end; without a label, the length's label.
    QUuid add(double minutes, std::optional<std::string> label = std::nullopt);
    void pause(const QUuid& id);
    void resume(const QUuid& id);
    // Cancels a ringing timer, resumes a paused or stopped one, pauses a running one.
    void toggle(const QUuid& id);
    // Lengthens the timer (a ringing one runs again for the added time) and, whatever the id,
    // silences the rings.
    void extend(const QUuid& id, double minutes = 1);
    void cancel(const QUuid& id);
    void dismiss(const QUuid& id) { cancel(id); }

    // The timer that matters most now: the first ringing one, else the running one with the
    // least time left, else the first paused one.
    std::optional<IslandTimer> nearest() const;
    // Some timer runs, is paused or rings.
    bool hasActive() const;

    // "5 min", "1 h", "30 s" in the current language, for a length in seconds.
    static std::string label(double seconds);

    // Told after every change of the list.
    int observe(std::function<void()> observer) { return m_observers.add(std::move(observer)); }
    void unobserve(int id) { m_observers.remove(id); }

private:
    void keepTicking();
    IslandTimer* find(const QUuid& id);
    void ringStep();
    void silence();
    void changed();
    void load();
    void save();

    RunLoop& m_loop;
    DefaultsStore* m_store;
    Ring m_ring;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);

    std::vector<IslandTimer> m_timers;
    Timer m_ticker;
    bool m_started = false;
    std::shared_ptr<Sound> m_sound; // of the latest ring
    int m_rings = 0;
    Observers<> m_observers;
};

} // namespace pelmora
