// SPDX-License-Identifier: MIT
#pragma once

#include "host/AudioTaps.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// One program's sound through a tap: played again at its own gain to the chosen output, or only
// listened to. The block of each cycle glides the gain towards its target, soft-clips above 0.85,
// and keeps the newest 2048 samples of the mono mix and the peak since it was last taken. The
// block runs on the tap's thread and shares the gains, the peak, the ring and the head with the
// main thread without locks: each is loaded and stored whole. Everything else on the main thread.
class TapEngine {
public:
    static constexpr std::size_t ringSize = 2048;
    static constexpr float glide = 0.0012f;   // per frame: about 17 ms at 48 kHz
    static constexpr float knee = 0.85f;      // the soft clip starts here
    static constexpr float maxGain = 4;

    // What the block and the main thread share, allocated once with the engine.
    struct Shared {
        std::atomic<float> target{0};
        std::atomic<float> current{0};
        std::atomic<float> peak{0};
        std::array<std::atomic<float>, ringSize> ring{};
        std::atomic<std::size_t> head{0};
    };

    // Touches nothing on the sound server; the gain is both target and current, as given.
    TapEngine(AudioTaps& taps, std::string key, std::vector<std::uint32_t> processes, std::string outputUID, float gain,
              bool plays);
    ~TapEngine();
    TapEngine(const TapEngine&) = delete;
    TapEngine& operator=(const TapEngine&) = delete;

    // Builds the tap and runs it; a failure names the step and leaves nothing built.
    std::optional<AudioTap::Failure> start();
    // Stops and removes the tap; safe at any time, more than once.
    void teardown();
    bool running() const;

    float gain() const { return m_shared->target.load(std::memory_order_relaxed); }
    // Clamped to 0…4, a value that is no number to 0; the block glides to it.
    void setGain(float gain);
    // The peak since the previous call, which starts the next one at 0.
    float takePeak();
    const std::array<std::atomic<float>, ringSize>& ring() const { return m_shared->ring; }
    std::size_t head() const { return m_shared->head.load(std::memory_order_acquire); }

    const std::string& key() const { return m_key; }
    const std::vector<std::uint32_t>& processes() const { return m_processes; }
    const std::string& outputUID() const { return m_outputUID; }
    bool plays() const { return m_plays; }

    // One cycle's work over `frames` interleaved stereo frames; `out` (interleaved stereo) is
    // cleared and, unless null, receives the processed sound.
    static void process(Shared& shared, const float* in, float* out, std::size_t frames);
    // The soft clip of one sample.
    static float clip(float sample);

private:
    AudioTaps& m_taps;
    std::string m_key;
    std::vector<std::uint32_t> m_processes;
    std::string m_outputUID;
    bool m_plays;
    std::unique_ptr<Shared> m_shared;
    std::unique_ptr<AudioTap> m_tap;
};

// Seven smoothed band levels (0…1) from the newest 1024 samples of a ring: a Hann window
// normalised to a mean square of 1, a 1024-point real transform scaled as the level formula
// expects (twice the plain transform), band powers over 45, 110, 260, 600, 1400, 3200, 7000 and
// 14000 Hz, and a fast rise with a slower fall. Main thread only.
class SpectrumAnalyzer {
public:
    static constexpr std::size_t size = 1024;
    static constexpr std::array<double, 8> edges = {45, 110, 260, 600, 1400, 3200, 7000, 14000};

    SpectrumAnalyzer();
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    // The seven levels, lowest band first; empty without a transform. A band without bins below
    // the highest one (rates at or below 14,027.4 Hz) falls towards 0; a rate that is no positive
    // number counts as 48000.
    std::vector<float> bands(const std::array<std::atomic<float>, TapEngine::ringSize>& ring, std::size_t head,
                             double sampleRate = 48000);
    const std::array<float, 7>& smoothed() const { return m_smoothed; }

private:
    struct Transform;
    std::unique_ptr<Transform> m_transform;
    bool m_transformTried = false;
    std::array<float, size> m_window{};
    std::array<float, 7> m_smoothed{};
};

} // namespace pelmora
