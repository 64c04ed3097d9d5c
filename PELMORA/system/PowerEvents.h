// SPDX-License-Identifier: MIT
#pragma once

#include "host/PowerSourceHost.h"
#include "host/RunLoop.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelmora {

// Watches the power sources and reports the adapter being plugged in or out, the battery
// falling to a warning level on battery, and a full charge on the adapter. Main thread.
// Linux sends no power-source notification that a program can rely on everywhere, so the
// power-supply folder is read again on a short poll; each read stands for one notification.
class PowerEvents {
public:
    struct State {
        bool adapter = false;
        int percent = 0; // whole percent; may pass 100
        bool charging = false;
        bool present = false;
        bool operator==(const State&) const = default;
    };

    struct Event {
        enum class Kind { plugged, unplugged, low, full };
        Kind kind = Kind::full;
        int percent = 0;       // plugged, unplugged: the new charge; low: the level crossed
        bool charging = false; // plugged
        static Event plugged(int percent, bool charging) { return {Kind::plugged, percent, charging}; }
        static Event unplugged(int percent) { return {Kind::unplugged, percent, false}; }
        static Event low(int level) { return {Kind::low, level, false}; }
        static Event full() { return {Kind::full, 0, false}; }
        bool operator==(const Event&) const = default;
    };

    static constexpr int warningLevels[] = {20, 10, 5};

    PowerEvents(RunLoop& main, std::shared_ptr<const PowerSourceHost> sources,
                Duration poll = std::chrono::seconds(2));

    // The listener; set before start(), called on the main thread.
    std::function<void(const Event&)> onEvent;

    // Takes the first reading and starts watching; a second call does nothing.
    void start();
    // One power-source notification: read, compare with the stored state, report.
    void notify();

    const std::optional<State>& state() const { return m_state; }
    const std::set<int>& warned() const { return m_warned; }

    // The current state; nothing when the system gives no power-source information.
    static std::optional<State> read(const PowerSourceHost& sources);
    // The events between two states, in order; `warned` holds the levels already reported
    // since the adapter was last plugged in.
    static std::vector<Event> transitions(const State& from, const State& to, std::set<int>& warned);

private:
    RunLoop& m_main;
    std::shared_ptr<const PowerSourceHost> m_sources;
    Duration m_poll;
    std::optional<State> m_state;
    Timer m_source;
    std::set<int> m_warned;
};

// What the hub shows for a power event: the texts in the current language.
struct PowerNotice {
    enum class Tint { positive, ink, danger };
    enum class Style { info, success, warning };
    std::string symbol;
    Tint tint = Tint::ink;
    std::string title;
    std::optional<std::string> detail;
    Style style = Style::info;
    double duration = 0; // seconds on screen
    double level = 0;    // 0 to 1
    bool operator==(const PowerNotice&) const = default;
};
PowerNotice powerNotice(const PowerEvents::Event& event);

} // namespace pelmora
