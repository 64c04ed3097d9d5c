// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentKind.h"
#include "island/IslandModel.h"
#include "island/IslandTab.h"

#include <QUuid>

#include <cstdint>
#include <optional>

namespace pelmora {

class FeatureHub;

// The one thing the collapsed island shows beside the notch, chosen afresh on every read from
// the hub's state. A value: two are equal only when the kind and its payload are (the timer's
// or live activity's id, the agent's kind), so another timer counts as another activity.
// Features not in the hub never give their activity.
struct IslandActivity {
    enum class Kind : std::uint8_t { none, ringing, call, live, media, agent, timer, download, recording, micMuted };

    Kind kind = Kind::none;
    QUuid id;                           // ringing, live, timer
    AgentKind agent = AgentKind::claude; // agent

    static IslandActivity of(Kind kind) { return {kind, {}, AgentKind::claude}; }
    static IslandActivity with(Kind kind, const QUuid& id) { return {kind, id, AgentKind::claude}; }
    static IslandActivity working(AgentKind agent) { return {Kind::agent, {}, agent}; }

    bool operator==(const IslandActivity&) const = default;

    // The activity to show now.
    static IslandActivity current(FeatureHub& suite);
    // The tab the island opens on when the pointer or a click opens it; none keeps the model's.
    static std::optional<IslandTab> openingTab(FeatureHub& suite);
    // The agent standing beside the collapsed island in the mascot bubble; none for no bubble.
    static std::optional<AgentKind> companion(FeatureHub& suite, const IslandActivity& beside);
};

// The island outline's size and corners per mode.
namespace IslandLayout {

inline constexpr double twoButtonPeekWidth = 480;

IslandModel::Size size(const IslandModel& model, const IslandActivity& activity);
// How far the outline's top corners flare into the screen edge.
double ear(IslandModel::Mode mode);
// The outline's bottom corner radius.
double radius(IslandModel::Mode mode);

} // namespace IslandLayout

// The mascot bubble beside the collapsed island: 12 wider than it is high.
namespace CompanionBubble {
inline double width(double height) { return height + 12; }
} // namespace CompanionBubble

} // namespace pelmora
