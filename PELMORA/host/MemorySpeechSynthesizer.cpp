// SPDX-License-Identifier: MIT
#include "host/MemorySpeechSynthesizer.h"

namespace pelmora {

void MemorySpeechSynthesizer::write(const Utterance& utterance, BufferCallback buffer) {
    m_writes.push_back({utterance, std::move(buffer), false});
}

void MemorySpeechSynthesizer::speak(const Utterance& utterance, FinishedCallback finished) {
    m_speeches.push_back({utterance, std::move(finished), false});
}

bool MemorySpeechSynthesizer::speaking() const {
    for (const auto& w : m_writes)
        if (!w.ended)
            return true;
    for (const auto& s : m_speeches)
        if (!s.ended)
            return true;
    return false;
}

void MemorySpeechSynthesizer::stopSpeaking() {
    ++m_stops;
    for (auto& w : m_writes)
        w.ended = true;
    for (auto& s : m_speeches)
        if (!s.ended) {
            s.ended = true;
            if (s.finished)
                s.finished(true);
        }
}

void MemorySpeechSynthesizer::deliver(std::vector<float> samples, double rate) {
    if (m_writes.empty() || m_writes.back().ended)
        return;
    auto& w = m_writes.back();
    const bool last = samples.empty();
    w.buffer(std::move(samples), rate);
    if (last)
        w.ended = true;
}

void MemorySpeechSynthesizer::finishSpeech() {
    if (m_speeches.empty() || m_speeches.back().ended)
        return;
    auto& s = m_speeches.back();
    s.ended = true;
    if (s.finished)
        s.finished(false);
}

} // namespace pelmora
