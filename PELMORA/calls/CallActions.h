// SPDX-License-Identifier: MIT
#pragma once

#include "calls/CallControls.h"
#include "island/CallButtons.h"
#include "island/CallMonitor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelmora {

class AudioService;
class CallsFeature;
class FeatureHub;

// The call's buttons and notices: the detector's starts and ends become notices, the buttons
// press through the call application's own controls and tell the outcome as a notice, and the
// sound button silences the current output for the call, given back when the call ends. Made
// with the calls feature, living as long as it. Main thread only.
class CallActions final : public CallButtons {
public:
    // `audio`: the sound device service whose current output the sound button switches; none
    // (or returning none): the sound button does nothing.
    CallActions(FeatureHub& hub, CallsFeature& feature, std::function<AudioService*()> audio);
    CallActions(const CallActions&) = delete;
    CallActions& operator=(const CallActions&) = delete;

    void toggleCallMic() override;
    // Runs a call control on the call; `done` comes once, at once without a call, then the
    // outcome becomes a notice.
    void callAction(CallControls::Action action, std::function<void()> done = nullptr);
    // Brings the call's application (a browser call's browser) to the front.
    void openCallApp();
    // The current output is muted, or silenced by the suite for the call.
    bool callSoundOff() const;
    // Silences the current output for the call, or gives it back.
    void toggleCallSound();
    // The call's notices.
    void callStarted(const CallMonitor::Call& call);
    void callEnded(const CallMonitor::Call& call);

private:
    std::weak_ptr<int> alive() const { return m_alive; }
    AudioService* audio() const { return m_audio ? m_audio() : nullptr; }
    // Gives back whatever toggleCallSound() changed.
    void restoreCallSound();
    void callOutcome(CallControls::Action action, CallControls::Outcome outcome, const std::string& name);

    FeatureHub& m_hub;
    CallsFeature* m_callFeature;
    std::function<AudioService*()> m_audio;
    // The output the suite turned down to 0 for a call, with its volume before.
    struct CallMutedOutput {
        std::uint32_t device = 0;
        double volume = 0.5;
    };
    std::optional<CallMutedOutput> m_callMutedOutput;
    // The output the suite muted for a call.
    std::optional<std::uint32_t> m_callSilenced;
    // Callbacks hold this weakly; it goes with the object.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
