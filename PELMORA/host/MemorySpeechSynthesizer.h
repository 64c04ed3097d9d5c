// SPDX-License-Identifier: MIT
#pragma once

#include "host/SpeechSynthesizer.h"

#include <vector>

namespace pelmora {

// A speech synthesiser whose voices are a given list and whose writes and direct speeches are
// played out by the test: it delivers blocks and finishes speeches when told, on the calling thread.
class MemorySpeechSynthesizer final : public SpeechSynthesizer {
public:
    struct Write {
        Utterance utterance;
        BufferCallback buffer;
        bool ended = false; // the closing empty block was delivered or the write was stopped
    };
    struct Speech {
        Utterance utterance;
        FinishedCallback finished;
        bool ended = false;
    };

    explicit MemorySpeechSynthesizer(std::vector<SystemVoice> voices = {}) : m_voices(std::move(voices)) {}

    std::vector<SystemVoice> voices() override { return m_voices; }
    void write(const Utterance& utterance, BufferCallback buffer) override;
    void speak(const Utterance& utterance, FinishedCallback finished) override;
    bool speaking() const override;
    void stopSpeaking() override;

    const std::vector<Write>& writes() const { return m_writes; }
    const std::vector<Speech>& speeches() const { return m_speeches; }
    // Hands a block of the newest write on; an empty block ends it.
    void deliver(std::vector<float> samples, double rate = 22050);
    // The newest direct speech ends by itself.
    void finishSpeech();
    int stops() const { return m_stops; }

private:
    std::vector<SystemVoice> m_voices;
    std::vector<Write> m_writes;
    std::vector<Speech> m_speeches;
    int m_stops = 0;
};

} // namespace pelmora
