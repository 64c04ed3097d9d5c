// SPDX-License-Identifier: MIT
#include "spine/MainPanel.h"

namespace pelmora {

namespace {
MainPanel::Maker& slot() {
    static MainPanel::Maker maker;
    return maker;
}
} // namespace

void MainPanel::install(Maker maker) { slot() = std::move(maker); }

const MainPanel::Maker& MainPanel::maker() { return slot(); }

} // namespace pelmora
