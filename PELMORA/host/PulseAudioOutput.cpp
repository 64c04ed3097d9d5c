// SPDX-License-Identifier: MIT
#include "host/PulseAudioOutput.h"

#include "host/PulseConnection.h"
#include "host/PulseSoundPlayer.h"

#include <algorithm>
#include <cstdint>
#include <deque>

namespace pelmora {

namespace {

// A stream's state as the server's callbacks see it. Every field is read and written with the
// loop's lock held: on the main thread through PulseLoopLock, on the loop's thread in callbacks.
struct Playback {
    struct Heard {
        std::uint64_t end; // bytes written once these samples are out
        std::function<void()> played;
    };

    RunLoop* loop = nullptr;
    std::shared_ptr<bool> alive; // read on the main thread only
    AudioOutput::Callbacks callbacks;
    int channels = 1;
    pa_stream* stream = nullptr;
    std::deque<std::vector<float>> queue; // samples not yet handed to the server
    std::size_t offset = 0;               // bytes of queue.front() already handed over
    std::uint64_t written = 0;
    std::deque<Heard> unheard;
    pa_operation* drain = nullptr;
    std::uint64_t drainEnd = 0;
    bool stopped = false;

    void post(std::function<void()> work) {
        loop->post([alive = std::weak_ptr<bool>(alive), work = std::move(work)] {
            if (auto still = alive.lock(); still && *still)
                work();
        });
    }

    void stop() {
        if (stopped)
            return;
        stopped = true;
        post([stoppedCallback = callbacks.stopped] {
            if (stoppedCallback)
                stoppedCallback();
        });
    }

    void pump() {
        if (!stream || stopped || pa_stream_get_state(stream) != PA_STREAM_READY)
            return;
        std::size_t wanted = pa_stream_writable_size(stream);
        while (wanted > 0 && !queue.empty()) {
            const auto& front = queue.front();
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(front.data());
            const std::size_t total = front.size() * sizeof(float);
            const std::size_t frameBytes = sizeof(float) * std::size_t(channels);
            std::size_t now = std::min(wanted, total - offset);
            now -= now % frameBytes;
            if (now == 0)
                break;
            if (pa_stream_write(stream, bytes + offset, now, nullptr, 0, PA_SEEK_RELATIVE) != 0) {
                stop();
                return;
            }
            if (callbacks.block) {
                const auto* samples = reinterpret_cast<const float*>(bytes + offset);
                const std::size_t frames = now / frameBytes;
                for (std::size_t at = 0; at < frames; at += AudioOutput::levelBlock)
                    callbacks.block(samples + at * std::size_t(channels),
                                    std::min(AudioOutput::levelBlock, frames - at), channels);
            }
            offset += now;
            written += now;
            wanted -= now;
            if (offset >= total) {
                queue.pop_front();
                offset = 0;
            }
        }
        // All handed over: have the server play out what it holds and report when it did.
        if (queue.empty() && !unheard.empty() && !drain) {
            drainEnd = written;
            drain = pa_stream_drain(stream, &Playback::onDrained, this);
        }
    }

    static void onDrained(pa_stream*, int success, void* userdata) {
        auto& p = *static_cast<Playback*>(userdata);
        if (p.drain) {
            pa_operation_unref(p.drain);
            p.drain = nullptr;
        }
        if (!success || p.stopped)
            return;
        while (!p.unheard.empty() && p.unheard.front().end <= p.drainEnd) {
            if (p.unheard.front().played)
                p.post(std::move(p.unheard.front().played));
            p.unheard.pop_front();
        }
        p.pump();
    }

    static void onState(pa_stream* stream, void* userdata) {
        auto& p = *static_cast<Playback*>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY)
            p.pump();
        else if (!PA_STREAM_IS_GOOD(state))
            p.stop();
    }

    static void onWritable(pa_stream*, std::size_t, void* userdata) { static_cast<Playback*>(userdata)->pump(); }

    static void onMoved(pa_stream*, void* userdata) { static_cast<Playback*>(userdata)->stop(); }

    // With the lock held; leaves no callback that could reach this object.
    void close() {
        if (drain) {
            pa_operation_cancel(drain);
            pa_operation_unref(drain);
            drain = nullptr;
        }
        if (!stream)
            return;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_moved_callback(stream, nullptr, nullptr);
        if (pa_stream_get_state(stream) != PA_STREAM_UNCONNECTED)
            pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
};

} // namespace

class PulseAudioOutput::Stream final : public AudioStream {
public:
    Stream(std::shared_ptr<PulseConnection> connection, std::unique_ptr<Playback> playback)
        : m_connection(std::move(connection)), m_playback(std::move(playback)) {}
    ~Stream() override {
        *m_playback->alive = false;
        PulseLoopLock lock(m_connection->loop);
        m_playback->close();
    }

    void write(std::vector<float> samples, std::function<void()> played) override {
        PulseLoopLock lock(m_connection->loop);
        Playback& p = *m_playback;
        if (p.stopped || samples.empty())
            return;
        p.unheard.push_back({p.written + queuedBytes() + samples.size() * sizeof(float), std::move(played)});
        p.queue.push_back(std::move(samples));
        p.pump();
    }

    bool running() const override {
        PulseLoopLock lock(m_connection->loop);
        return !m_playback->stopped;
    }

private:
    std::uint64_t queuedBytes() const {
        std::uint64_t bytes = 0;
        for (const auto& block : m_playback->queue)
            bytes += block.size() * sizeof(float);
        return bytes - m_playback->offset;
    }

    std::shared_ptr<PulseConnection> m_connection;
    std::unique_ptr<Playback> m_playback;
};

PulseAudioOutput::PulseAudioOutput(RunLoop& loop, std::string server)
    : m_loop(loop),
      m_connection(std::make_shared<PulseConnection>(std::move(server), PulseSoundPlayer::applicationName)) {}

PulseAudioOutput::~PulseAudioOutput() = default;

std::unique_ptr<AudioStream> PulseAudioOutput::open(double rate, int channels, const std::string& name,
                                                    Callbacks callbacks) {
    if (rate < 1 || rate > 384000 || channels < 1 || channels > int(PA_CHANNELS_MAX))
        return nullptr;
    PulseLoopLock lock(m_connection->loop);
    if (!m_connection->connectLocked())
        return nullptr;
    auto playback = std::make_unique<Playback>();
    playback->loop = &m_loop;
    playback->alive = std::make_shared<bool>(true);
    playback->callbacks = std::move(callbacks);
    playback->channels = channels;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, std::uint32_t(rate), std::uint8_t(channels)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    playback->stream = pa_stream_new(m_connection->context, name.c_str(), &spec, &map);
    if (!playback->stream)
        return nullptr;
    // A target of 100 ms: speech starts as soon as its first tenth of a second is there.
    pa_buffer_attr attributes;
    attributes.maxlength = std::uint32_t(-1);
    attributes.tlength = std::uint32_t(pa_usec_to_bytes(100000, &spec));
    attributes.prebuf = std::uint32_t(-1);
    attributes.minreq = std::uint32_t(-1);
    attributes.fragsize = std::uint32_t(-1);
    pa_stream_set_state_callback(playback->stream, &Playback::onState, playback.get());
    pa_stream_set_write_callback(playback->stream, &Playback::onWritable, playback.get());
    pa_stream_set_moved_callback(playback->stream, &Playback::onMoved, playback.get());
    if (pa_stream_connect_playback(playback->stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0) {
        playback->close();
        return nullptr;
    }
    return std::make_unique<Stream>(m_connection, std::move(playback));
}

} // namespace pelmora
