// SPDX-License-Identifier: MIT
#pragma once

#include "host/KeyboardWatch.h"

#include <cstdint>
#include <mutex>

namespace pelmora {

// Counts typing anywhere in the session: key presses, and the UTF-16 units they type, split
// into printable ASCII (latin) and everything above 0x7F (other). Only the three counts exist;
// the text of a press is looked at once, in place, and never kept, logged or passed on.
// Repeats, presses with Ctrl or Super held and presses into a password prompt count nothing. Main thread; the counts are
// guarded all the same.
class KeystrokeCounter {
public:
    struct Counts {
        std::int64_t latin = 0;
        std::int64_t other = 0;
        std::int64_t keystrokes = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    explicit KeystrokeCounter(KeyboardWatch& keyboard) : m_keyboard(keyboard) {}
    KeystrokeCounter(const KeystrokeCounter&) = delete;
    KeystrokeCounter& operator=(const KeystrokeCounter&) = delete;

    // Starts listening once; true while it listens. A failed start is tried again next time.
    bool start();
    // The counts since the last drain, which start again from zero.
    Counts drain();
    // What one press adds.
    void count(const KeyPress& key);

private:
    KeyboardWatch& m_keyboard;
    std::mutex m_lock;
    Counts m_counts;
    bool m_running = false;
};

} // namespace pelmora
