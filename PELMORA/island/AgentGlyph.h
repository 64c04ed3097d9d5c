// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentKind.h"

#include <QColor>
#include <QWidget>

namespace pelmora {

class Spinning;

// A coding agent's small picture: a disc in the agent's tint at 0.16 with the agent's symbol,
// and while it works an arc of 0.3 of the circle fading in along its length, turning endlessly.
class AgentGlyph : public QWidget {
public:
    static constexpr double arcSpan = 0.3;
    static constexpr double lineWidth = 1.6;

    AgentGlyph(AgentKind kind, double size, bool working, QWidget* parent = nullptr);

    AgentKind kind() const { return m_kind; }
    bool working() const { return m_spin != nullptr; }
    bool spinning() const;
    static QColor tint(AgentKind kind);
    // How much of it shows, 0 to 1: it fades in with what holds it.
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AgentKind m_kind;
    double m_size;
    double m_opacity = 1;
    Spinning* m_spin = nullptr;
};

} // namespace pelmora
