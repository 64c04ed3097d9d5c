// SPDX-License-Identifier: MIT
#include "island/LiveActivity.h"

#include "island/LiveActivityCenter.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

LiveActivity::LiveActivity(std::string symbol, QColor tint, std::string title,
                           std::optional<std::string> detail, base::WallTime started)
    : m_symbol(std::move(symbol)), m_tint(std::move(tint)), m_title(std::move(title)),
      m_detail(std::move(detail)), m_started(started) {}

void LiveActivity::update(std::optional<double> progress, std::optional<std::string> detail) {
    if (m_state != State::running)
        return;
    // The views show a whole percentage and need a finite value: anything else is unmeasured.
    if (progress && std::isfinite(*progress))
        m_progress = std::clamp(*progress, 0.0, 1.0);
    else
        m_progress.reset();
    m_observers.notify();
    if (detail) {
        m_detail = std::move(detail);
        m_observers.notify();
    }
}

void LiveActivity::finish(std::optional<std::string> message) {
    if (m_state != State::running)
        return;
    m_state = State::done;
    m_progress = 1.0;
    m_observers.notify();
    if (auto link = m_center.lock())
        link->center->ended(*this, message, false);
}

void LiveActivity::fail(std::string message) {
    if (m_state != State::running)
        return;
    m_state = State::failed;
    m_observers.notify();
    if (auto link = m_center.lock())
        link->center->ended(*this, message, true);
}

} // namespace pelmora
