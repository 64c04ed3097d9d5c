// SPDX-License-Identifier: MIT
#include "host/PulseSoundPlayer.h"

#include "host/PulseLoopLock.h"
#include "host/SoundClip.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace pelmora {

// One clip's state as the server's callbacks see it. Every field is read and written with the
// loop's lock held: on the main thread through PulseLoopLock, on the loop's thread in callbacks.
struct Playback {
    PulseSoundPlayer::Core* core = nullptr;
    SoundClip clip;
    std::string name;
    double volume = 1;
    pa_stream* stream = nullptr;
    pa_operation* drain = nullptr;
    std::size_t offset = 0; // bytes of the clip handed to the server
    bool playing = false;
};

struct PulseSoundPlayer::Core {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::string server;
    std::weak_ptr<Playback> pending; // a play waiting for the connection

    explicit Core(std::string address) : server(std::move(address)) {
        loop = pa_threaded_mainloop_new();
        if (loop && pa_threaded_mainloop_start(loop) < 0) {
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
        }
    }
    ~Core() {
        if (!loop)
            return;
        {
            PulseLoopLock lock(loop);
            dropContext();
        }
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    void dropContext() {
        if (!context)
            return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    // With the lock held: true when the context can take streams now; otherwise makes sure a
    // connection is under way.
    bool ready() {
        if (!loop)
            return false;
        if (context) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY)
                return true;
            if (PA_CONTEXT_IS_GOOD(state))
                return false; // still connecting
            dropContext();
        }
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), PulseSoundPlayer::applicationName);
        if (!context)
            return false;
        pa_context_set_state_callback(context, &Core::onContextState, this);
        if (pa_context_connect(context, server.empty() ? nullptr : server.c_str(),
                               PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            dropContext();
        return false;
    }

    static void onContextState(pa_context* context, void* userdata) {
        auto* core = static_cast<Core*>(userdata);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            if (auto waiting = core->pending.lock())
                core->start(*waiting);
            core->pending.reset();
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            core->pending.reset();
        }
    }

    void stop(Playback& p) {
        if (p.drain) {
            pa_operation_cancel(p.drain);
            pa_operation_unref(p.drain);
            p.drain = nullptr;
        }
        if (p.stream) {
            pa_stream_set_write_callback(p.stream, nullptr, nullptr);
            if (pa_stream_get_state(p.stream) == PA_STREAM_CREATING) {
                // The server has not made the stream yet and it cannot be disconnected before:
                // hand our reference to a callback that ends it once it exists.
                pa_stream_set_state_callback(p.stream, &Core::onAbandonedState, nullptr);
            } else {
                pa_stream_set_state_callback(p.stream, nullptr, nullptr);
                pa_stream_disconnect(p.stream);
                pa_stream_unref(p.stream);
            }
            p.stream = nullptr;
        }
        p.playing = false;
    }

    static void onAbandonedState(pa_stream* stream, void*) {
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            pa_stream_disconnect(stream);
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_unref(stream);
            break;
        default:
            break;
        }
    }

    // With the lock held and the context ready.
    void start(Playback& p) {
        stop(p);
        const pa_sample_spec spec{PA_SAMPLE_S16NE, std::uint32_t(p.clip.rate),
                                  std::uint8_t(p.clip.channels)};
        pa_channel_map map;
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        p.stream = pa_stream_new(context, p.name.c_str(), &spec, &map);
        if (!p.stream)
            return;
        pa_cvolume volume;
        pa_cvolume_set(&volume, spec.channels, pa_sw_volume_from_linear(p.volume));
        pa_stream_set_state_callback(p.stream, &Core::onStreamState, &p);
        pa_stream_set_write_callback(p.stream, &Core::onWritable, &p);
        p.offset = 0;
        p.playing = true;
        if (pa_stream_connect_playback(p.stream, nullptr, nullptr, PA_STREAM_NOFLAGS, &volume,
                                       nullptr) < 0)
            stop(p);
    }

    static void onStreamState(pa_stream* stream, void* userdata) {
        auto& p = *static_cast<Playback*>(userdata);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && p.stream == stream)
            p.core->stop(p);
    }

    static void onWritable(pa_stream* stream, std::size_t wanted, void* userdata) {
        auto& p = *static_cast<Playback*>(userdata);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(p.clip.samples.data());
        const std::size_t total = p.clip.samples.size() * sizeof(std::int16_t);
        const std::size_t now = std::min(wanted, total - p.offset);
        if (now > 0 && pa_stream_write(stream, bytes + p.offset, now, nullptr, 0, PA_SEEK_RELATIVE) == 0)
            p.offset += now;
        if (p.offset >= total && !p.drain) {
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            p.drain = pa_stream_drain(stream, &Core::onDrained, &p);
            if (!p.drain)
                p.core->stop(p);
        }
    }

    static void onDrained(pa_stream* stream, int, void* userdata) {
        auto& p = *static_cast<Playback*>(userdata);
        if (p.stream == stream)
            p.core->stop(p);
    }
};

class PulseSoundPlayer::Clip final : public Sound {
public:
    Clip(std::shared_ptr<Core> core, SoundClip clip, std::string name)
        : m_core(std::move(core)), m_playback(std::make_shared<Playback>()) {
        m_playback->core = m_core.get();
        m_playback->clip = std::move(clip);
        m_playback->name = std::move(name);
    }
    ~Clip() override {
        PulseLoopLock lock(m_core->loop);
        // Once unlocked, the loop's thread must not find this clip waiting for the connection.
        if (m_core->pending.lock() == m_playback)
            m_core->pending.reset();
        m_core->stop(*m_playback);
    }

    bool playing() const override {
        PulseLoopLock lock(m_core->loop);
        return m_playback->playing;
    }
    void stop() override {
        PulseLoopLock lock(m_core->loop);
        if (m_core->pending.lock() == m_playback)
            m_core->pending.reset();
        m_core->stop(*m_playback);
    }
    void setVolume(double volume) override {
        PulseLoopLock lock(m_core->loop);
        m_playback->volume = std::clamp(volume, 0.0, 1.0);
    }
    double volume() const override {
        PulseLoopLock lock(m_core->loop);
        return m_playback->volume;
    }
    void play() override {
        PulseLoopLock lock(m_core->loop);
        if (m_core->ready())
            m_core->start(*m_playback);
        else
            m_core->pending = m_playback;
    }

private:
    std::shared_ptr<Core> m_core;
    std::shared_ptr<Playback> m_playback;
};

PulseSoundPlayer::PulseSoundPlayer(std::string server)
    : m_core(std::make_shared<Core>(std::move(server))) {}

PulseSoundPlayer::~PulseSoundPlayer() = default;

std::shared_ptr<Sound> PulseSoundPlayer::load(const std::filesystem::path& file) {
    auto clip = SoundClip::decode(file);
    if (!clip)
        return nullptr;
    return std::make_shared<Clip>(m_core, std::move(*clip), file.stem().string());
}

} // namespace pelmora
