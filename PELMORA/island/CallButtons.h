// SPDX-License-Identifier: MIT
#pragma once

namespace pelmora {

// The call's buttons as the hub routes them: the island's microphone button presses through the
// hub, which hands the press to the calls feature once the program's assembly has connected one.
// Main thread only.
class CallButtons {
public:
    virtual ~CallButtons() = default;
    // With a call and the microphones not muted by the suite: presses the call application's own
    // microphone switch, muting every microphone instead when that cannot be done.
    virtual void toggleCallMic() = 0;
};

} // namespace pelmora
