// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>

#include <functional>
#include <optional>
#include <string>

namespace pelmora {

// The mascot's moods.
enum class PandaMood { done, ask, limit, working, hello, alarm, sleepy, dance };

// One thing a feature tells the person, shown in the island or as a toast of the main
// panel. Every notice built gets a fresh id; `key` lets a later notice replace it.
struct IslandNotice {
    enum class Style { info, success, warning, alert };

    IslandNotice();

    std::string id;
    std::string symbol;
    QColor tint;
    std::string title;
    std::optional<std::string> detail;
    QImage image; // null: none
    Style style = Style::info;
    std::optional<double> level; // 0-1, drawn as a bar
    double duration = 3.4;       // seconds on screen
    std::optional<std::string> actionTitle;
    std::function<void()> action;
    std::optional<PandaMood> mascot;
    std::optional<std::string> secondTitle;
    std::function<void()> second;
    bool urgent = false;
    std::function<void()> dismissed;
    std::optional<std::string> key;
};

} // namespace pelmora
