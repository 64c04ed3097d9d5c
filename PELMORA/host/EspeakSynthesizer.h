// SPDX-License-Identifier: MIT
#pragma once

#include "host/SpeechSynthesizer.h"

#include <memory>

namespace pelmora {

// The speech synthesiser on espeak-ng. Voices are espeak-ng's installed voices, identified as
// "espeak-ng." followed by the voice's name. Writing runs libespeak-ng on a thread of its own, one
// utterance at a time; speaking directly runs the espeak-ng program, which plays on the sound
// server itself (PULSE_SERVER chooses it as for any client). Without espeak-ng's data there are
// no voices, writes end at once and direct speeches finish at once.
class EspeakSynthesizer final : public SpeechSynthesizer {
public:
    static constexpr std::string_view prefix = "espeak-ng.";

    EspeakSynthesizer();
    ~EspeakSynthesizer() override;
    EspeakSynthesizer(const EspeakSynthesizer&) = delete;
    EspeakSynthesizer& operator=(const EspeakSynthesizer&) = delete;

    std::vector<SystemVoice> voices() override;
    void write(const Utterance& utterance, BufferCallback buffer) override;
    void speak(const Utterance& utterance, FinishedCallback finished) override;
    bool speaking() const override;
    void stopSpeaking() override;

    // Words per minute for a rate of 0…1: espeak-ng's usual 175 at the default rate.
    static int wordsPerMinute(float rate);
    // A language as espeak-ng writes it ("en-gb-x-rp") in the usual tag case ("en-GB-x-rp").
    static std::string languageTag(std::string_view espeak);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace pelmora
