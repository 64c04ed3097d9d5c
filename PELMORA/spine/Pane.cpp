// SPDX-License-Identifier: MIT
#include "spine/Pane.h"

namespace pelmora {

namespace {

struct PaneInfo {
    std::string_view raw;
    Copy title;
    std::string_view symbol;
    std::string_view selectedSymbol;
};

constexpr PaneInfo kInfo[] = {
    {"energy", Copy::tabEnergy, "bolt", "bolt.fill"},
    {"sound", Copy::tabSound, "speaker.wave.2", "speaker.wave.2.fill"},
    {"system", Copy::tabSystem, "cpu", "cpu.fill"},
    {"work", Copy::tabWork, "chevron.left.forwardslash.chevron.right",
     "chevron.left.forwardslash.chevron.right"},
    {"tools", Copy::tabTools, "square.grid.2x2", "square.grid.2x2.fill"},
    {"features", Copy::tabFeatures, "wand.and.stars", "wand.and.stars.inverse"},
    {"settings", Copy::tabSettings, "gearshape", "gearshape.fill"},
    {"automations", Copy::tabAutomations, "point.3.connected.trianglepath.dotted",
     "point.3.filled.connected.trianglepath.dotted"},
};

const PaneInfo& info(Pane pane) {
    return kInfo[static_cast<int>(pane)];
}

} // namespace

std::string_view rawValue(Pane pane) {
    return info(pane).raw;
}

std::optional<Pane> paneFromRaw(std::string_view raw) {
    for (Pane pane : kAllPanes) {
        if (info(pane).raw == raw)
            return pane;
    }
    return std::nullopt;
}

Copy title(Pane pane) {
    return info(pane).title;
}

std::string_view symbol(Pane pane) {
    return info(pane).symbol;
}

std::string_view selectedSymbol(Pane pane) {
    return info(pane).selectedSymbol;
}

} // namespace pelmora
