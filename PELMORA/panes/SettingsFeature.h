// SPDX-License-Identifier: MIT
#pragma once

namespace pelmora {

// Brings the settings tab with its cards, the About window (from the panel's menus, the tray
// menu and the settings footer) and their pictures for --dump-panels. Installed once by the
// program's entry, after the assistant, whose card the tab holds.
struct SettingsFeature {
    static void install();
};

} // namespace pelmora
