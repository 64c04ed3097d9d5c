// SPDX-License-Identifier: MIT
#pragma once

#include "island/PandaMood.h"

#include <QColor>
#include <QImage>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pelmora {

// One short message of a feature, shown by the island as a peek below the notch.
// A value: the queue and the shown slot hold copies. It has no equality of its own; the queue
// compares only the fields its rules name.
struct IslandNotice {
    enum class Style : std::uint8_t { info, success, warning, alert };

    IslandNotice(std::string symbol, QColor tint, std::string title)
        : symbol(std::move(symbol)), tint(std::move(tint)), title(std::move(title)) {}

    QUuid id = QUuid::createUuid(); // every notice built gets its own
    std::string symbol;             // a system symbol name
    QColor tint;
    std::string title;
    std::optional<std::string> detail;
    // The whole text the action agrees to (a command to run): the row shows all of it and
    // offers the action only once all of it has been on screen.
    std::optional<std::string> body;
    QImage image; // a null image when there is none
    Style style = Style::info;
    std::optional<double> level; // a fraction of 1, drawn as a bar: a level notice
    double duration = 3.4;       // seconds shown before it ends by itself
    std::optional<std::string> actionTitle;
    std::function<void()> action; // a notice with an action has buttons
    // The action refuses (a Deny offered alone): it agrees to nothing, so the body never holds it back.
    bool actionRefuses = false;
    std::optional<PandaMood> mascot;
    std::optional<std::string> secondTitle;
    std::function<void()> second;
    bool urgent = false;
    std::function<void()> dismissed; // runs when the notice ends without being replaced
    std::optional<std::string> key;  // a newer notice with the same key takes this one's place

    bool hasButtons() const { return static_cast<bool>(action); }
    // Neither urgent nor with buttons: the only kind a full queue gives up.
    bool plain() const { return !urgent && !action; }
};

} // namespace pelmora
