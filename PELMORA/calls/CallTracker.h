// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// Turns once-a-second hearings of who holds the microphone into call starts and ends: one app
// must be heard for startAfter before its call starts (dated from the first hearing), and no app
// may be heard for endAfter before the call ends. A switch to another app is not debounced.
class CallTracker {
public:
    static constexpr std::chrono::milliseconds startAfter{2000};
    static constexpr std::chrono::milliseconds endAfter{3000};

    struct Event {
        enum class Kind { started, ended };
        Kind kind;
        std::string bundle;
        base::WallTime since{}; // started only
        bool operator==(const Event&) const = default;
    };

    // The events of one observation, in order; `heard` is none when nobody holds the microphone.
    std::vector<Event> update(const std::optional<std::string>& heard, base::WallTime at);

    std::optional<std::string> active;

private:
    struct Candidate {
        std::string bundle;
        base::WallTime since;
    };
    std::optional<Candidate> m_candidate;
    base::WallTime m_lastHeard = base::WallTime::min();
};

} // namespace pelmora
