// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The plumbing of one tap: what a program plays is taken off its output and handed, block by
// block, to the tap's block on a thread of the tap's own; when the tap plays, what the block
// writes goes to the chosen output instead. Made idle; start and teardown on the main thread.
class AudioTap {
public:
    // The steps of a start, in order; a failure names the first that failed.
    enum class Step { tap, aggregate, ioProc, start };
    struct Failure {
        Step step = Step::tap;
        int status = 0;      // the server's error code
        std::string message; // the server's words for it
        bool operator==(const Failure&) const = default;
    };
    // `frames` interleaved stereo frames heard in `in`; `out` takes as many frames for the output,
    // null when the tap only listens. Runs on the tap's thread: no allocation, no lock.
    using Block = std::function<void(const float* in, float* out, std::size_t frames)>;

    virtual ~AudioTap() = default;
    // Builds everything; on a failure whatever was built is gone again. A started tap may be
    // started again after a teardown.
    virtual std::optional<Failure> start() = 0;
    // Gives the program's streams back where they played and removes what the start built; no
    // block runs once it returns. Safe at any time, more than once.
    virtual void teardown() = 0;
    virtual bool running() const = 0;
};

// Makes taps on the computer's sound server. Main thread only.
class AudioTaps {
public:
    // The private sinks of playing taps are named by this and a fresh identifier, described as
    // `sinkDescription`; the device lists leave them out.
    static constexpr std::string_view sinkPrefix = "com.pelmora.mixer.";
    static constexpr const char* sinkDescription = "PELMORA Mixer";

    struct Request {
        std::vector<std::uint32_t> processes; // the program's streams (AudioProcess::object)
        std::string outputUID;                // where a playing tap plays
        bool plays = true;                    // false: listen only, the program plays as before
        AudioTap::Block block;
    };

    virtual ~AudioTaps() = default;
    virtual std::unique_ptr<AudioTap> make(Request request) = 0;
    // The output's sample rate; 48000 when it is not known.
    virtual double sampleRate(const std::string& outputUID) = 0;
    // Gives back the streams that private sinks of an earlier run still hold, then removes
    // those sinks.
    virtual void sweep() = 0;
};

} // namespace pelmora
