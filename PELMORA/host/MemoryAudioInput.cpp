// SPDX-License-Identifier: MIT
#include "host/MemoryAudioInput.h"

namespace pelmora {

class MemoryAudioInput::Stream final : public InputStream {
public:
    Stream(MemoryAudioInput& owner, Callbacks callbacks, double rate, int channels)
        : m_owner(owner), m_callbacks(std::move(callbacks)), m_rate(rate), m_channels(channels) {}
    ~Stream() override {
        if (m_owner.m_stream == this)
            m_owner.m_stream = nullptr;
    }
    double rate() const override { return m_rate; }
    int channels() const override { return m_channels; }
    bool running() const override { return !m_lost; }

    MemoryAudioInput& m_owner;
    Callbacks m_callbacks;
    double m_rate;
    int m_channels;
    bool m_lost = false;
};

AudioInput::Opened MemoryAudioInput::open(const std::string& uid, const std::string&, Callbacks callbacks) {
    m_opened.push_back(uid);
    if (refuse)
        return *refuse;
    auto stream = std::make_unique<Stream>(*this, std::move(callbacks), rate, channels);
    m_stream = stream.get();
    return std::unique_ptr<InputStream>(std::move(stream));
}

void MemoryAudioInput::deliver(const std::vector<float>& interleaved) {
    if (!m_stream)
        return;
    const int count = m_stream->m_channels > 0 ? m_stream->m_channels : 1;
    deliver(AudioBlock{interleaved.data(), interleaved.size() / std::size_t(count), m_stream->m_channels, m_stream->m_rate});
}

void MemoryAudioInput::deliver(const AudioBlock& block) {
    if (m_stream && !m_stream->m_lost && m_stream->m_callbacks.block)
        m_stream->m_callbacks.block(block);
}

void MemoryAudioInput::lose() {
    if (!m_stream || m_stream->m_lost)
        return;
    m_stream->m_lost = true;
    if (m_stream->m_callbacks.stopped)
        m_stream->m_callbacks.stopped();
}

} // namespace pelmora
