// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelmora {

// One playback stream of 32-bit float samples at a fixed rate and channel count. Main thread only.
class AudioStream {
public:
    virtual ~AudioStream() = default; // ends the stream at once; no callback runs afterwards

    // Queues interleaved samples behind what was written before. `played` runs on the main
    // thread once they have been heard; never after the stream has stopped.
    virtual void write(std::vector<float> samples, std::function<void()> played) = 0;
    // False once the stream failed or was moved to another device.
    virtual bool running() const = 0;
};

// The desktop's sound output for programs that make their own samples.
class AudioOutput {
public:
    static constexpr std::size_t levelBlock = 512; // frames per level report

    struct Callbacks {
        // Each written run of at most `levelBlock` frames, on the audio thread, as it goes out.
        std::function<void(const float* samples, std::size_t frames, int channels)> block;
        // On the main thread: the stream failed or moved to another device; nothing plays any more.
        std::function<void()> stopped;
    };

    virtual ~AudioOutput() = default;

    // A running stream to the default device, or none when there is no sound server or it refused.
    virtual std::unique_ptr<AudioStream> open(double rate, int channels, const std::string& name,
                                              Callbacks callbacks) = 0;
};

} // namespace pelmora
