// SPDX-License-Identifier: MIT
#include "host/MemoryAudioOutput.h"

#include <algorithm>
#include <chrono>

namespace pelmora {

class MemoryAudioOutput::Stream final : public AudioStream {
public:
    Stream(MemoryAudioOutput& output, std::shared_ptr<Recording> recording, Callbacks callbacks)
        : m_output(output), m_recording(std::move(recording)), m_callbacks(std::move(callbacks)) {
        m_output.m_open.push_back(this);
    }
    ~Stream() override {
        m_recording->open = false;
        std::erase(m_output.m_open, this);
    }

    void write(std::vector<float> samples, std::function<void()> played) override {
        Recording& r = *m_recording;
        if (!r.open || samples.empty())
            return;
        const auto now = m_output.m_loop.now();
        r.writes.push_back(now);
        const std::size_t frames = samples.size() / std::size_t(r.channels);
        for (std::size_t at = 0; at < frames; at += levelBlock) {
            ++r.blocks;
            if (m_callbacks.block)
                m_callbacks.block(samples.data() + at * std::size_t(r.channels), std::min(levelBlock, frames - at),
                                  r.channels);
        }
        r.samples.insert(r.samples.end(), samples.begin(), samples.end());
        const auto start = std::max(now, r.heardUntil);
        r.heardUntil = start + std::chrono::duration_cast<base::WallTime::duration>(
                                   std::chrono::duration<double>(double(frames) / r.rate));
        m_timers.emplace_back(m_output.m_loop,
                              m_output.m_loop.after(r.heardUntil - now, [recording = m_recording, played] {
                                  if (recording->open && played)
                                      played();
                              }));
    }

    bool running() const override { return m_recording->open; }

    void fail() {
        m_recording->open = false;
        m_timers.clear();
        m_output.m_loop.post([stopped = m_callbacks.stopped, alive = std::weak_ptr<bool>(m_alive)] {
            if (alive.lock() && stopped)
                stopped();
        });
    }

private:
    MemoryAudioOutput& m_output;
    std::shared_ptr<Recording> m_recording;
    Callbacks m_callbacks;
    std::vector<Timer> m_timers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

MemoryAudioOutput::MemoryAudioOutput(RunLoop& loop) : m_loop(loop) {}

MemoryAudioOutput::~MemoryAudioOutput() = default;

std::unique_ptr<AudioStream> MemoryAudioOutput::open(double rate, int channels, const std::string& name,
                                                     Callbacks callbacks) {
    if (!m_available || rate < 1 || channels < 1)
        return nullptr;
    auto recording = std::make_shared<Recording>();
    recording->rate = rate;
    recording->channels = channels;
    recording->name = name;
    recording->heardUntil = m_loop.now();
    m_streams.push_back(recording);
    return std::make_unique<Stream>(*this, recording, std::move(callbacks));
}

void MemoryAudioOutput::failOpenStreams() {
    for (Stream* stream : std::vector<Stream*>(m_open))
        stream->fail();
}

} // namespace pelmora
