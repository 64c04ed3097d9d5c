// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace pelmora {

// One block of recorded sound: interleaved 32-bit float samples.
struct AudioBlock {
    const float* samples = nullptr;
    std::size_t frames = 0;
    int channels = 0;
    double rate = 0;
};

// One recording stream from a microphone. Ending it (destruction) is safe on any thread,
// the stream's own included; no callback runs once it has returned.
class InputStream {
public:
    virtual ~InputStream() = default;
    // The device's own format, in which the blocks come.
    virtual double rate() const = 0;
    virtual int channels() const = 0;
    // False once the stream failed, or its device went or was switched under it.
    virtual bool running() const = 0;
};

// The desktop's microphones as a recording. Main thread only.
class AudioInput {
public:
    static constexpr std::size_t blockFrames = 1024;

    struct Callbacks {
        // Every block of `blockFrames` frames, on the stream's own thread, as it is recorded.
        std::function<void(const AudioBlock&)> block;
        // On the stream's own thread, once: it failed or its device went; nothing comes any more.
        std::function<void()> stopped;
    };
    // Why a recording could not be opened, in the server's words.
    struct Refusal {
        int status = 0;
        std::string message;
    };
    using Opened = std::variant<std::unique_ptr<InputStream>, Refusal>;

    virtual ~AudioInput() = default;
    // Records the input device `uid` (AudioDevice::uid) in its own format; never a monitor of an
    // output. The stream does not follow the device's replacement: that ends it.
    virtual Opened open(const std::string& uid, const std::string& name, Callbacks callbacks) = 0;
};

} // namespace pelmora
