// SPDX-License-Identifier: MIT
#include "voice/VoiceMeter.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

VoiceMeter& VoiceMeter::shared() {
    static VoiceMeter meter;
    return meter;
}

double VoiceMeter::inputLevel() const {
    std::lock_guard hold(m_lock);
    return m_input;
}

double VoiceMeter::outputLevel() const {
    std::lock_guard hold(m_lock);
    return m_output;
}

void VoiceMeter::setInput(double level) {
    std::lock_guard hold(m_lock);
    m_input = level > m_input ? level : 0.4 * level + 0.6 * m_input;
}

void VoiceMeter::setOutput(double level) {
    std::lock_guard hold(m_lock);
    m_output = level > m_output ? level : 0.45 * level + 0.55 * m_output;
}

void VoiceMeter::reset() {
    std::lock_guard hold(m_lock);
    m_input = 0;
    m_output = 0;
}

void VoiceMeter::silenceOutput() {
    std::lock_guard hold(m_lock);
    m_output = 0;
}

double VoiceMeter::level(float decibels) { return std::clamp((double(decibels) + 55.0) / 40.0, 0.0, 1.0); }

float VoiceMeter::decibels(const float* samples, std::size_t frames, int channels) {
    if (!samples || frames == 0)
        return -120;
    const std::size_t count = frames * std::size_t(std::max(channels, 1));
    double sum = 0;
    // A sample that is not a number counts as silence, so that it cannot poison the noise floor.
    for (std::size_t i = 0; i < count; ++i)
        if (std::isfinite(samples[i]))
            sum += double(samples[i]) * double(samples[i]);
    const double rms = std::sqrt(sum / double(count));
    return float(20.0 * std::log10(std::max(rms, 0.000001)));
}

} // namespace pelmora
