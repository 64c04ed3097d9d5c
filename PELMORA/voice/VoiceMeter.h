// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <mutex>

namespace pelmora {

// The process's one meter of the microphone level and the speech output level, each 0…1.
// Written from audio threads and the main thread, read by views; guarded by its own lock.
class VoiceMeter {
public:
    static VoiceMeter& shared();

    double inputLevel() const;
    double outputLevel() const;
    // Rise at once, fall smoothly.
    void setInput(double level);
    void setOutput(double level);
    void reset();
    // The output level straight to 0, without the smooth fall: the speech has ended.
    void silenceOutput();

    // (dB + 55) / 40 within 0…1: -55 dB and below give 0, -15 dB and above give 1.
    static double level(float decibels);
    // The level in dB of a block of float samples: the RMS of the interleaved run (samples that are no
    // number counted as 0), at least -120.
    static float decibels(const float* samples, std::size_t frames, int channels);

private:
    mutable std::mutex m_lock;
    double m_input = 0;
    double m_output = 0;
};

} // namespace pelmora
