// SPDX-License-Identifier: MIT
#pragma once

namespace pelmora {

// Installs every feature that builds on the hub or the main panel from its own area: the panel's
// controller, the island's window and agents tab, the assistant with its pane and pictures, and
// scripted control. Once, before the program's role runs.
void installFeatures();

} // namespace pelmora
