// SPDX-License-Identifier: MIT
// Work the program's first window does not need, held while the program starts and run once its
// loop has turned: until then nothing the person did has been read, so nothing can be waiting
// on it, and a start that does it all first is a start that answers late. Outside a held start
// (the tests, pictures, any later call) the work runs at once.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace pelmora::after_first_turn {

namespace detail {
struct State {
    bool held = false;
    std::vector<std::function<void()>> work;
};
inline State& state() {
    static State s;
    return s;
}
} // namespace detail

// The program's start holds the work from here on.
inline void hold() { detail::state().held = true; }

inline bool held() { return detail::state().held; }

// Runs the work now, or keeps it for release() while the start holds.
inline void add(std::function<void()> work) {
    if (detail::state().held)
        detail::state().work.push_back(std::move(work));
    else
        work();
}

// Runs what was kept, in the order it came; work added while it runs runs at once.
inline void release() {
    detail::State& s = detail::state();
    s.held = false;
    std::vector<std::function<void()>> work = std::move(s.work);
    s.work.clear();
    for (auto& item : work)
        item();
}

} // namespace pelmora::after_first_turn
