// SPDX-License-Identifier: MIT
#include "windows/QuitHud.h"

#include <algorithm>

namespace pelmora {

QuitHud::QuitHud(RunLoop& loop, const SurfaceMaker& surface) : m_loop(loop), m_self(std::make_shared<QuitHud*>(this)) {
    m_state.started = loop.now();
    m_surface = surface(m_state);
}

QuitHud::~QuitHud() { *m_self = nullptr; }

Rect QuitHud::frameOn(const Rect& v) {
    return Rect(v.origin.x + v.size.width / 2 - kSize.width / 2, v.origin.y + 0.16 * v.size.height, kSize.width,
                kSize.height);
}

void QuitHud::show(std::string appName, QImage icon, Mode mode) {
    m_hideWork.cancel();
    m_state.appName = std::move(appName);
    m_state.icon = std::move(icon);
    m_state.mode = mode;
    m_state.started = m_loop.now();
    m_state.done = false;
    m_surface->refresh();
    m_surface->present(frameOn(m_surface->screenFrame()), !m_visible);
    m_visible = true;
    if (!mode.isHold())
        scheduleHide(kAgainSeconds);
}

void QuitHud::hide() {
    m_hideWork.cancel();
    if (!m_visible)
        return;
    m_visible = false;
    m_surface->fadeOut(kFadeSeconds);
}

void QuitHud::complete() {
    m_state.done = true;
    m_surface->refresh();
    scheduleHide(kCompleteSeconds);
}

void QuitHud::scheduleHide(double seconds) {
    std::weak_ptr<QuitHud*> weak = m_self;
    m_hideWork = Timer(m_loop, m_loop.after(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)),
                                            [weak] {
                                                auto self = weak.lock();
                                                if (self && *self)
                                                    (*self)->hide();
                                            }));
}

double QuitHud::progress(const State& state, base::WallTime now) {
    if (state.done)
        return 1;
    if (!state.mode.isHold())
        return 0;
    const double gone = std::chrono::duration<double>(now - state.started).count();
    return std::clamp(gone / state.mode.hold, 0.0, 1.0);
}

} // namespace pelmora
