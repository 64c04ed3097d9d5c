// SPDX-License-Identifier: MIT
#pragma once

#include "host/EventTapHost.h"
#include "host/X11Display.h"

#include <functional>
#include <memory>

namespace pelmora {

// Left and right presses made with exactly Ctrl+Super held (Caps Lock and Num Lock aside), held
// for this program by passive grabs on the root window. The handler sees each press first: one
// it takes reaches no other program, nor do the pointer moves and the release that follow; one it
// declines goes on to the window under the pointer as if nothing had held it. Events carry the
// flags control and command, the mark `mark` and top-left convention locations. Give it a
// connection whose events are read. Main thread.
class X11ModifierDrag {
public:
    static constexpr std::int64_t mark = 0x44524147; // "DRAG"
    // Answers, for a press, whether it is taken; for other events the answer is ignored.
    using Handler = std::function<bool(std::uint32_t type, const InputEvent& event)>;

    explicit X11ModifierDrag(std::shared_ptr<X11Display> display);
    ~X11ModifierDrag();
    X11ModifierDrag(const X11ModifierDrag&) = delete;
    X11ModifierDrag& operator=(const X11ModifierDrag&) = delete;

    // Takes or lets go of both buttons; false when the server refuses (another program holds
    // the combination).
    bool hold(bool on, Handler handler = nullptr);
    bool held() const { return m_held; }

private:
    void onEvent(XEvent& event);
    unsigned int numLockMask();

    std::shared_ptr<X11Display> m_display;
    Handler m_handler;
    bool m_held = false;
    bool m_sinkAdded = false;
    bool m_active = false;     // a taken press whose release has not come yet
    unsigned int m_button = 0; // 1 or 3 while active
    std::shared_ptr<X11ModifierDrag*> m_self;
};

} // namespace pelmora
