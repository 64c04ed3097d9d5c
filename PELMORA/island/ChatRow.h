// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentStatus.h"

#include <QColor>
#include <QRectF>

#include <chrono>
#include <string>

class QPainter;

namespace pelmora {

using TabClock = std::chrono::system_clock::time_point;

// One live chat of a coding agent in the agents tab, 40 points tall: its state mark, title,
// detail line, model, effort and, at the end, the waiting badge, the run clock or the age.
// Waiting wins over working everywhere in the row.
struct ChatRow {
    enum class Trailing { arrow, waiting, clock, age };

    AgentChat chat;
    AgentKind kind = AgentKind::claude;
    bool hover = false;

    std::string title() const;
    std::string detail() const;
    Trailing trailing() const;
    // The clock or the age at `now`; empty for the arrow and the badge.
    std::string trailingText(TabClock now) const;
    // Draws the row into its rectangle; phase (0...1) turns the working arc and breathes the
    // waiting border.
    void paint(QPainter& painter, const QRectF& rect, TabClock now, double phase) const;
};

// The state mark: a raised hand while the chat waits, a spinning arc while it works, a ring.
struct ChatState {
    static void paint(QPainter& painter, QPointF centre, const AgentChat& chat, const QColor& tint, double phase);
};

// Five rising bars for a chat's reasoning effort, with the level's name when titled.
struct EffortMeter {
    AgentEffort effort = AgentEffort::medium;
    QColor tint;
    bool titled = true;

    double width() const;
    QColor titleColour() const;
    bool glows() const;
    std::string tooltip() const;
    // Draws with its left edge at x, centred on y.
    void paint(QPainter& painter, double x, double y) const;
};

QColor kindTint(AgentKind kind, double opacity = 1);
// The round badge of an agent kind, with a spinning ring while it works.
void paintAgentBadge(QPainter& painter, QPointF centre, double size, AgentKind kind, bool working, double phase);

} // namespace pelmora
