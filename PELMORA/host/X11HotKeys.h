// SPDX-License-Identifier: MIT
#pragma once

#include "host/HotKeyHost.h"
#include "host/X11Display.h"

#include <map>
#include <memory>

namespace pelmora {

// Hot keys as key grabs on the root window, one per combination of Num Lock and Caps Lock so
// that neither stops a shortcut. A grab another client holds makes the registration fail.
// Events arrive through the display's dispatch, on the thread that runs it.
class X11HotKeys final : public HotKeyHost {
public:
    explicit X11HotKeys(std::shared_ptr<X11Display> display);
    ~X11HotKeys() override;

    bool installHandler(Handler handler) override;
    Ref registerHotKey(std::uint32_t key, std::uint32_t modifiers, HotKeyId id) override;
    void unregisterHotKey(Ref ref) override;

private:
    struct Grab {
        int keycode;
        unsigned int state;
        HotKeyId id;
    };
    void onEvent(XEvent& event);
    void ungrab(int keycode, unsigned int state);
    unsigned int numLockMask();

    std::shared_ptr<X11Display> m_display;
    Handler m_handler;
    std::map<Ref, Grab> m_grabs;
    std::map<int, HotKeyId> m_down; // grabbed keys held now, so auto-repeat does not press again
    Ref m_next = 1;
};

} // namespace pelmora
