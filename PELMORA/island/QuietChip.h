// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentStatus.h"

#include "island/ChatRow.h"

#include <functional>
#include <optional>
#include <string>

class QPainter;

namespace pelmora {

// An installed agent without live chats as a capsule: badge, short name and a note on its
// limit or last activity. A click starts a task with it when it is launchable.
struct QuietChip {
    AgentStatus agent;
    bool launchable = false;
    std::function<void()> start;
    bool hover = false;

    std::optional<std::string> note(TabClock now) const;
    std::string tooltip() const;
    double width(TabClock now) const;
    void click() const;
    void paint(QPainter& painter, double x, double centreY, TabClock now, double phase) const;
};

} // namespace pelmora
