// SPDX-License-Identifier: MIT
#include "calls/CallActions.h"

#include "calls/CallsFeature.h"

#include "island/FeatureHub.h"
#include "platform/kit/Palette.h"
#include "sound/AudioService.h"
#include "spine/HubPhrases.h"
#include "spine/Phrases.h"
#include "spine/Say.h"
#include "spine/SoundPhrases.h"

#include <algorithm>
#include <chrono>

namespace pelmora {

CallActions::CallActions(FeatureHub& hub, CallsFeature& feature, std::function<AudioService*()> audio)
    : m_hub(hub), m_callFeature(&feature), m_audio(std::move(audio)) {
    feature.detector().onStart = [alive = alive(), this](const CallMonitor::Call& call) {
        if (!alive.expired())
            callStarted(call);
    };
    feature.detector().onEnd = [alive = alive(), this](const CallMonitor::Call& call) {
        if (!alive.expired())
            callEnded(call);
    };
}

void CallActions::callStarted(const CallMonitor::Call& call) {
    IslandNotice notice("phone.fill", Palette::positive(), call.browser ? Phrases::callIn(call.name) : Phrases::onCall(call.name));
    notice.detail = std::string(call.micMuted == true ? SoundPhrases::micsOff.text() : Phrases::muteHint.text());
    notice.style = IslandNotice::Style::success;
    notice.duration = 5;
    notice.actionTitle = std::string(m_hub.callMicOff() ? Phrases::unmute.text() : Phrases::mute.text());
    notice.action = [alive = alive(), this] {
        if (!alive.expired())
            toggleCallMic();
    };
    m_hub.notify(std::move(notice));
}

void CallActions::callEnded(const CallMonitor::Call& call) {
    restoreCallSound();
    if (m_hub.island().tab() == IslandTab::call)
        m_hub.island().setTab(IslandTab::home);
    if (call.micMuted == true) {
        IslandNotice notice("mic.slash.fill", Palette::warning(), std::string(Phrases::callEnded.text()));
        notice.detail = std::string(Phrases::micsStillOff.text());
        notice.style = IslandNotice::Style::warning;
        notice.duration = 6;
        notice.actionTitle = std::string(Phrases::unmute.text());
        notice.action = [alive = alive(), this] {
            if (alive.expired())
                return;
            if (m_hub.toggleMics)
                m_hub.toggleMics();
            else
                m_hub.setMicMuted(!m_hub.micMuted());
        };
        m_hub.notify(std::move(notice));
        return;
    }
    IslandNotice notice("phone.down.fill", Palette::secondary(), std::string(Phrases::callEnded.text()));
    const double seconds = std::chrono::duration<double>(m_hub.loop().now() - call.since).count();
    notice.detail = call.name + " · " + Say::duration(std::max(0.0, seconds));
    notice.style = IslandNotice::Style::info;
    notice.duration = 2.6;
    m_hub.notify(std::move(notice));
}

void CallActions::toggleCallMic() {
    const std::optional<CallMonitor::Call> call = m_hub.calls() ? m_hub.calls()->current() : std::nullopt;
    if (!call || m_hub.micMuted() || !m_callFeature) {
        m_hub.FeatureHub::toggleCallMic();
        return;
    }
    const bool aim = call->micMuted != true;
    m_callFeature->controls().perform(
        CallControls::Action::microphone, *call, [alive = alive(), this, aim](CallControls::Outcome outcome) {
            if (alive.expired())
                return;
            switch (outcome) {
            case CallControls::Outcome::done:
            case CallControls::Outcome::confirmInApp:
                if (m_callFeature)
                    m_callFeature->detector().expectMicrophone(aim);
                return;
            case CallControls::Outcome::needsAccess: {
                m_hub.FeatureHub::toggleCallMic();
                IslandNotice notice("hand.raised.fill", Palette::warning(), std::string(Phrases::callNeedsAccess.text()));
                notice.style = IslandNotice::Style::warning;
                notice.duration = 5;
                notice.actionTitle = std::string(Phrases::allow.text());
                notice.action = [alive, this] {
                    if (!alive.expired())
                        m_hub.openSettings();
                };
                m_hub.notify(std::move(notice));
                return;
            }
            case CallControls::Outcome::openedApp:
            case CallControls::Outcome::inAppOnly:
            case CallControls::Outcome::notFound:
                m_hub.FeatureHub::toggleCallMic();
                return;
            }
        });
}

void CallActions::callAction(CallControls::Action action, std::function<void()> done) {
    const std::optional<CallMonitor::Call> call = m_hub.calls() ? m_hub.calls()->current() : std::nullopt;
    if (!call || !m_callFeature) {
        if (done)
            done();
        return;
    }
    m_callFeature->controls().perform(action, *call,
                                      [alive = alive(), this, action, done, name = call->name](CallControls::Outcome outcome) {
                                          if (done)
                                              done();
                                          if (!alive.expired())
                                              callOutcome(action, outcome, name);
                                      });
}

void CallActions::callOutcome(CallControls::Action action, CallControls::Outcome outcome, const std::string& name) {
    const bool hangUp = action == CallControls::Action::hangUp;
    switch (outcome) {
    case CallControls::Outcome::done:
    case CallControls::Outcome::notFound:
        return;
    case CallControls::Outcome::confirmInApp: {
        IslandNotice notice("phone.down.fill", Palette::warning(), Phrases::confirmIn(name));
        notice.duration = 3;
        m_hub.notify(std::move(notice));
        return;
    }
    case CallControls::Outcome::openedApp:
    case CallControls::Outcome::inAppOnly: {
        IslandNotice notice(hangUp ? "phone.down.fill" : "video.fill", Palette::accent(),
                            hangUp ? Phrases::finishIn(name) : Phrases::cameraIn(name));
        notice.duration = 3;
        if (outcome == CallControls::Outcome::inAppOnly) {
            notice.detail = Phrases::noButtons(name);
            notice.duration = 4.5;
        }
        m_hub.notify(std::move(notice));
        return;
    }
    case CallControls::Outcome::needsAccess: {
        IslandNotice notice("hand.raised.fill", Palette::warning(), std::string(Phrases::callNeedsAccess.text()));
        notice.style = IslandNotice::Style::warning;
        notice.duration = 5;
        notice.actionTitle = std::string(Phrases::allow.text());
        notice.action = [alive = alive(), this] {
            if (!alive.expired())
                m_hub.openSettings();
        };
        m_hub.notify(std::move(notice));
        return;
    }
    }
}

void CallActions::openCallApp() {
    const std::optional<CallMonitor::Call> call = m_hub.calls() ? m_hub.calls()->current() : std::nullopt;
    if (call && m_callFeature)
        m_callFeature->openCall(*call);
}

bool CallActions::callSoundOff() const {
    if (m_callMutedOutput || m_callSilenced)
        return true;
    const AudioService* service = audio();
    const auto output = service ? service->currentOutput() : std::nullopt;
    return output && output->muted == true;
}

void CallActions::toggleCallSound() {
    AudioService* service = this->audio();
    if (!service)
        return;
    AudioService& audio = *service;
    if (m_callMutedOutput) {
        audio.setVolume(m_callMutedOutput->volume, m_callMutedOutput->device, AudioScope::output);
        m_callMutedOutput.reset();
        return;
    }
    const auto output = audio.currentOutput();
    if (!output)
        return;
    if (!output->muted) {
        m_callMutedOutput = CallMutedOutput{output->id, output->volume.value_or(0.5)};
        audio.setVolume(0, output->id, AudioScope::output);
        return;
    }
    const bool mute = !*output->muted;
    audio.setMuted(mute, output->id, AudioScope::output);
    if (mute)
        m_callSilenced = output->id;
    else
        m_callSilenced.reset();
}

void CallActions::restoreCallSound() {
    AudioService* service = this->audio();
    if (!service) {
        m_callMutedOutput.reset();
        m_callSilenced.reset();
        return;
    }
    AudioService& audio = *service;
    if (m_callMutedOutput)
        audio.setVolume(m_callMutedOutput->volume, m_callMutedOutput->device, AudioScope::output);
    if (m_callSilenced)
        audio.setMuted(false, *m_callSilenced, AudioScope::output);
    m_callMutedOutput.reset();
    m_callSilenced.reset();
}

} // namespace pelmora
