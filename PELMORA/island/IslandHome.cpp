// SPDX-License-Identifier: MIT
#include "island/IslandHome.h"

#include "island/TimerBlock.h"

#include "spine/Suite.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelmora {

IslandHome::IslandHome(Suite& suite, QWidget* parent) : QWidget(parent), m_suite(suite) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(insetX, insetTop, insetX, insetBottom);
    row->setSpacing(gap);
    // No media card: now playing is not in this program, so the column spans the whole width.
    m_column = new QWidget(this);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(columnGap);
    column->setAlignment(Qt::AlignTop);
    row->addWidget(m_column, 1, Qt::AlignTop);
    m_timersSwitch = suite.settings.islandTimers.observe([this] { rebuild(); });
    rebuild();
}

IslandHome::~IslandHome() { m_suite.settings.islandTimers.unobserve(m_timersSwitch); }

QRect IslandHome::column() const { return m_column->geometry(); }

void IslandHome::rebuild() {
    // Calls, the calendar and downloads are not in this program: their slots stay empty.
    const bool timers = m_suite.settings.islandTimers;
    if (timers && !m_timers) {
        m_timers = new TimerBlock(m_suite.timers(), m_suite.loop(), m_column);
        m_column->layout()->addWidget(m_timers);
        if (isVisible())
            m_timers->show();
    } else if (!timers && m_timers) {
        delete m_timers;
        m_timers = nullptr;
    }
}

} // namespace pelmora
