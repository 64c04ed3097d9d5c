// SPDX-License-Identifier: MIT
#include "faceunlock/LockIsland.h"

#include "faceunlock/FaceLog.h"

#include <algorithm>

namespace pelmora {

LockIsland::LockIsland(RunLoop& loop, std::shared_ptr<FaceLog> log, PanelMaker makePanel)
    : m_loop(loop), m_log(std::move(log)), m_makePanel(std::move(makePanel)) {}

LockIsland::~LockIsland() = default;

LockIsland::Size LockIsland::shapeSize(Phase phase, Size notch, bool blinkHint) {
    const double w = notch.width;
    const double h = notch.height;
    switch (phase) {
    case Phase::hidden:
        return {w, h};
    case Phase::locked:
    case Phase::failed:
        return {w + 14, h + 34};
    case Phase::scanning:
    case Phase::recognized:
        return {std::max(w + 24, 204.0), h + 104 + (blinkHint ? 18 : 0)};
    case Phase::needsPassword:
        return {w + 70, h + 34};
    }
    return {w, h};
}

void LockIsland::show(Phase phase) {
    m_hiding.cancel();
    if (!m_panel && m_makePanel)
        m_panel = m_makePanel(*this);
    if (m_panel)
        m_notch = m_panel->place();
    if (phase == Phase::failed)
        ++m_shakes;
    if (m_panel && !m_panel->visible()) {
        m_panel->orderFront();
        const bool above = m_panel->lift();
        if (m_log)
            m_log->write(std::string("lock island shown; above the lock screen: ") +
                         (above ? "yes" : "no (an X11 screen locker stays on top)"));
    }
    m_phase = phase;
    m_blinkHint = false;
    if (m_panel)
        m_panel->changed();
}

void LockIsland::askForBlink() {
    if (m_phase != Phase::scanning || m_blinkHint)
        return;
    m_blinkHint = true;
    if (m_panel)
        m_panel->changed();
}

void LockIsland::hide() {
    if (m_phase == Phase::hidden)
        return;
    m_phase = Phase::hidden;
    if (m_panel)
        m_panel->changed();
    m_hiding = Timer(m_loop, m_loop.after(hideDelay, [this] {
        if (m_phase == Phase::hidden && m_panel)
            m_panel->orderOut();
    }));
}

} // namespace pelmora
