// SPDX-License-Identifier: MIT
#pragma once

#include "island/IslandModel.h"

#include <optional>
#include <string>
#include <vector>

namespace islandtest {

// A notice as the tables write it: a title and the fields the queue's rules read.
struct N {
    std::string title;
    std::optional<std::string> key = std::nullopt;
    bool urgent = false;
    bool buttons = false;
    std::optional<double> level = std::nullopt;
    std::optional<std::string> detail = std::nullopt;
    double duration = 3.4;
};

inline N plain(std::string t) { return N{std::move(t)}; }
inline N keyed(std::string t, std::string k) { return N{std::move(t), std::move(k)}; }
inline N urgent(std::string t) { return N{.title = std::move(t), .urgent = true}; }
inline N buttons(std::string t) { return N{.title = std::move(t), .buttons = true}; }
inline N level(std::string t) { return N{.title = std::move(t), .level = 0.5}; }
inline N detailed(std::string t, std::string d) { return N{.title = std::move(t), .detail = std::move(d)}; }

// Builds the notice; its `dismissed` writes its title into `log`.
inline pelmora::IslandNotice make(const N& n, std::vector<std::string>& log) {
    pelmora::IslandNotice notice("bell.fill", QColor(10, 20, 30), n.title);
    notice.key = n.key;
    notice.urgent = n.urgent;
    if (n.buttons) {
        notice.actionTitle = "Open";
        notice.action = [] {};
    }
    notice.level = n.level;
    notice.detail = n.detail;
    notice.duration = n.duration;
    notice.dismissed = [&log, title = n.title] { log.push_back(title); };
    return notice;
}

inline std::vector<std::string> titles(const std::deque<pelmora::IslandNotice>& queue) {
    std::vector<std::string> out;
    for (const auto& n : queue)
        out.push_back(n.title);
    return out;
}

inline std::string shown(const pelmora::IslandModel& model) {
    return model.notice() ? model.notice()->title : std::string("-");
}

} // namespace islandtest
