// SPDX-License-Identifier: MIT
#pragma once

namespace pelmora {

// The voice area's place in the program: its settings row in the voice card of the features
// pane, the island's level bars reading the voice meter, and, while no assistant takes them
// over, the row's system voices from the desktop's synthesiser and a Listen that speaks the
// sample sentence with the chosen voice and pace.
struct VoiceViews {
    static void install();
};

} // namespace pelmora
