// SPDX-License-Identifier: MIT
#include "host/X11ActiveWindowWatch.h"

#include <X11/Xlib.h>

namespace pelmora {

X11ActiveWindowWatch::X11ActiveWindowWatch(std::shared_ptr<X11Display> display) : m_display(std::move(display)) {
    if (!m_display->connected())
        return;
    Display* d = m_display->display();
    m_activeAtom = m_display->atom("_NET_ACTIVE_WINDOW");
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, m_display->root(), &attributes))
        XSelectInput(d, m_display->root(), attributes.your_event_mask | PropertyChangeMask);
    m_display->addSink([this](XEvent& event) {
        if (event.type == PropertyNotify && event.xproperty.atom == m_activeAtom && onChange)
            onChange(frontPid());
    });
    XFlush(d);
}

std::optional<std::int32_t> X11ActiveWindowWatch::frontPid() {
    const auto window = m_display->activeWindow();
    if (!window)
        return std::nullopt;
    return m_display->windowPid(*window);
}

} // namespace pelmora
