// SPDX-License-Identifier: MIT
#pragma once

#include "host/AudioOutput.h"
#include "host/RunLoop.h"

#include <memory>
#include <vector>

namespace pelmora {

// A sound output that plays into a recording on the loop's clock: each stream plays what it is
// given back to back, in real length, and reports it heard when its time has passed.
class MemoryAudioOutput final : public AudioOutput {
public:
    struct Recording {
        double rate = 0;
        int channels = 0;
        std::string name;
        std::vector<float> samples;
        std::vector<base::WallTime> writes; // when each write came
        int blocks = 0;                      // level reports made
        bool open = true;                    // false once the stream is gone or has stopped
        base::WallTime heardUntil{};        // the end of what it was given
    };

    explicit MemoryAudioOutput(RunLoop& loop);
    ~MemoryAudioOutput() override;

    std::unique_ptr<AudioStream> open(double rate, int channels, const std::string& name,
                                      Callbacks callbacks) override;

    // While set, open() finds no sound server.
    void setAvailable(bool available) { m_available = available; }
    // Every stream opened so far, oldest first.
    const std::vector<std::shared_ptr<Recording>>& streams() const { return m_streams; }
    // The stream that is open now stops as a moved or failed one does.
    void failOpenStreams();

private:
    class Stream;
    RunLoop& m_loop;
    bool m_available = true;
    std::vector<std::shared_ptr<Recording>> m_streams;
    std::vector<Stream*> m_open;
};

} // namespace pelmora
