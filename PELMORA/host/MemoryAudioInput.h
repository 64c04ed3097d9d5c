// SPDX-License-Identifier: MIT
#pragma once

#include "host/AudioInput.h"

#include <optional>
#include <vector>

namespace pelmora {

// Microphones in memory: the test hands the open stream its blocks on its own thread (standing
// in for the audio thread) and ends it as a lost device does.
class MemoryAudioInput final : public AudioInput {
public:
    double rate = 48000;
    int channels = 1;
    // Set: open() is refused with it.
    std::optional<Refusal> refuse;

    Opened open(const std::string& uid, const std::string& name, Callbacks callbacks) override;

    // The device uid of every open(), in order.
    const std::vector<std::string>& opened() const { return m_opened; }
    // Whether a stream is open now.
    bool live() const { return m_stream != nullptr; }
    // One block into the open stream; nothing without one.
    void deliver(const std::vector<float>& interleaved);
    void deliver(const AudioBlock& block);
    // The open stream ends as a failed or lost one does.
    void lose();

private:
    class Stream;
    friend class Stream;
    Stream* m_stream = nullptr;
    std::vector<std::string> m_opened;
};

} // namespace pelmora
