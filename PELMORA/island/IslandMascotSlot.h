// SPDX-License-Identifier: MIT
#pragma once

#include "island/PandaMood.h"

#include <QColor>
#include <QWidget>

#include <functional>

namespace pelmora {

// Where the island's views put the mascot: the mascot's view fills this once it exists (the
// notice badge asks for size 52, the expanded island's companion for 30 in an agent's tint).
// While it is empty, the notice badge shows its symbol and the companion is left out.
struct IslandMascotSlot {
    using Maker = std::function<QWidget*(PandaMood mood, double size, const QColor& tint, QWidget* parent)>;
    static Maker& maker() {
        static Maker made;
        return made;
    }
};

} // namespace pelmora
