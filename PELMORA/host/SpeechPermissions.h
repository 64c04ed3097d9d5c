// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

namespace pelmora {

// The permissions to hear the microphone and to turn speech into text. The Linux desktop asks
// for neither, so the program's side grants both; the other states are those of systems that
// ask, set by tests. Main thread only.
class SpeechPermissions {
public:
    enum class State { undetermined, granted, denied, restricted };

    State microphone = State::granted;
    State speech = State::granted;
    // What the person answers when asked (undetermined ones only).
    bool grantsMicrophone = true;
    bool grantsSpeech = true;
    // Requests awaiting their answer (a test answers them with answer()); none with `answerAtOnce`.
    bool answerAtOnce = true;

    // Asks for the microphone, then (when it is granted) for speech; calls back with
    // (microphone granted, speech granted) on the main thread.
    void request(std::function<void(bool microphone, bool speech)> done) {
        m_pending = std::move(done);
        if (answerAtOnce)
            answer();
    }
    bool asking() const { return static_cast<bool>(m_pending); }
    void answer() {
        auto done = std::move(m_pending);
        m_pending = nullptr;
        if (microphone == State::undetermined)
            microphone = grantsMicrophone ? State::granted : State::denied;
        if (microphone == State::granted && speech == State::undetermined)
            speech = grantsSpeech ? State::granted : State::denied;
        if (done)
            done(microphone == State::granted, microphone == State::granted && speech == State::granted);
    }

private:
    std::function<void(bool, bool)> m_pending;
};

} // namespace pelmora
