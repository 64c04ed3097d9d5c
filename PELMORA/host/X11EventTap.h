// SPDX-License-Identifier: MIT
#pragma once

#include "host/EventTapHost.h"
#include "host/X11Display.h"

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace pelmora {

// The session's input through the X input extension's raw events, and synthetic keys through
// the test extension. X delivers raw events to listeners only: the callback sees every event,
// but an event it drops or replaces still reaches its window. Keys this backend posted come
// back marked with the poster's mark, so the tap knows its own. A held combination is a
// synchronous key grab on the root: its key-downs come through the grab alone, and the
// callback's answer replays the press to its window or lets it go.
class X11EventTap final : public EventTapHost {
public:
    explicit X11EventTap(std::shared_ptr<X11Display> display);
    ~X11EventTap() override;

    bool trusted() override;
    bool installTap(std::uint64_t mask, Callback callback) override;
    void enableTap() override {}
    void removeTap() override;
    bool postKey(const InputEvent& event) override;
    std::uint64_t modifierFlags() override;
    bool holdKey(std::uint16_t keyCode, std::uint64_t flags) override;
    void releaseKey(std::uint16_t keyCode, std::uint64_t flags) override;

private:
    struct Pending {
        int keycode;
        bool press;
        std::int64_t mark;
        std::chrono::steady_clock::time_point at;
    };
    struct Held {
        int keycode;
        unsigned int state;
        std::uint16_t keyCode;
        std::uint64_t flags;
    };
    void onEvent(XEvent& event);
    void onCoreKey(XEvent& event);
    void onHeldPress(XEvent& event);
    bool isHeld(int keycode, std::uint64_t flags) const;
    void ungrab(const Held& held);
    void select(bool on);
    void fake(int keycode, bool press, std::int64_t mark);
    void restoreModifiers(std::int64_t mark);
    std::vector<int> heldKeycodes(const std::vector<unsigned long>& syms);

    std::shared_ptr<X11Display> m_display;
    int m_opcode = -1;
    bool m_xtest = false;
    std::set<int> m_testDevices;
    Callback m_callback;
    std::uint64_t m_mask = 0;
    unsigned int m_buttons = 0;
    std::deque<Pending> m_pending;
    std::vector<std::pair<int, bool>> m_adjusted; // modifier keys changed for a synthetic key
    std::set<int> m_down;                         // key codes pressed and not yet released
    std::vector<Held> m_held;
    int m_rawDetail = 0; // the key code or button of the raw event being handled
    // Server times of the last press through a hold's grab and of the last release, by key code.
    std::map<int, unsigned long> m_pressedAt;
    std::map<int, unsigned long> m_releasedAt;
    int m_activeHold = 0; // the key code whose dropped press holds the keyboard until it is let go
};

} // namespace pelmora
