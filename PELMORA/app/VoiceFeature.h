// SPDX-License-Identifier: MIT
#pragma once

namespace pelmora {

class VoiceAssistant;

// The voice assistant in the running program: made when the hub starts (never for the panel
// pictures, whose hub does not), on the desktop's microphone, recogniser, synthesiser and sound
// output, and driven by the hub's apply, housekeeping and shutdown steps.
namespace VoiceFeature {

// Registers the maker; before every other feature that adds a shutdown step, so that the
// assistant stops listening and speaking before they go.
void install();
// The running assistant; none before the hub starts and without one.
VoiceAssistant* assistant();

} // namespace VoiceFeature

} // namespace pelmora
