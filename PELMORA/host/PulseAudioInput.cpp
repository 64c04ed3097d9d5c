// SPDX-License-Identifier: MIT
#include "host/PulseAudioInput.h"

#include "host/PulseConnection.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace pelmora {

namespace {

struct SourceFacts {
    PulseConnection* connection = nullptr;
    bool found = false;
    bool monitor = false;
    pa_sample_spec spec{};
};

// Everything the loop thread touches; it outlives the stream object when that is ended from the
// loop's own thread, until a helper thread has stopped the loop.
struct Core {
    PulseConnection connection;
    AudioInput::Callbacks callbacks;
    pa_stream* stream = nullptr;
    double rate = 0;
    int channels = 0;
    std::vector<float> pending; // interleaved frames not yet handed on as a whole block
    std::atomic<bool> closed{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> armed{false}; // the stream ran once: from now on its end is told

    Core(std::string server, std::string name, AudioInput::Callbacks given)
        : connection(std::move(server), std::move(name)), callbacks(std::move(given)) {}

    ~Core() {
        PulseLoopLock lock(connection.loop);
        connection.onLost = nullptr;
        dropStream();
    }

    // With the lock held, or on the loop thread.
    void dropStream() {
        if (!stream)
            return;
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    void end() {
        if (closed || !armed || ended.exchange(true))
            return;
        if (callbacks.stopped)
            callbacks.stopped();
    }

    static void onState(pa_stream* stream, void* data) {
        auto& core = *static_cast<Core*>(data);
        pa_threaded_mainloop_signal(core.connection.loop, 0);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            core.end();
    }

    static void onRead(pa_stream* stream, std::size_t, void* data) {
        auto& core = *static_cast<Core*>(data);
        const std::size_t frameFloats = std::size_t(core.channels);
        const std::size_t blockFloats = AudioInput::blockFrames * frameFloats;
        while (!core.closed && core.stream == stream && pa_stream_readable_size(stream) > 0) {
            const void* bytes = nullptr;
            std::size_t size = 0;
            if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0)
                return;
            const std::size_t floats = size / sizeof(float) / frameFloats * frameFloats;
            if (bytes) {
                const auto* in = static_cast<const float*>(bytes);
                core.pending.insert(core.pending.end(), in, in + floats);
            } else {
                core.pending.resize(core.pending.size() + floats, 0.0f); // a hole is silence
            }
            pa_stream_drop(stream);
            std::size_t used = 0;
            while (!core.closed && core.pending.size() - used >= blockFloats) {
                if (core.callbacks.block)
                    core.callbacks.block(AudioBlock{core.pending.data() + used, AudioInput::blockFrames,
                                                    core.channels, core.rate});
                used += blockFloats;
            }
            if (core.closed)
                return;
            core.pending.erase(core.pending.begin(), core.pending.begin() + std::ptrdiff_t(used));
        }
    }
};

class PulseInputStream final : public InputStream {
public:
    explicit PulseInputStream(std::unique_ptr<Core> core) : m_core(std::move(core)) {}

    ~PulseInputStream() override {
        m_core->closed = true;
        if (m_core->connection.loop && pa_threaded_mainloop_in_thread(m_core->connection.loop)) {
            // Ended from its own callback: the loop cannot stop itself, and the stream must outlive
            // the callback that runs now, so a helper thread ends both once the loop lets go of its
            // lock. Nothing more is handed on meanwhile.
            std::thread([core = std::move(m_core)]() mutable { core.reset(); }).detach();
            return;
        }
        m_core.reset();
    }

    double rate() const override { return m_core->rate; }
    int channels() const override { return m_core->channels; }
    bool running() const override {
        PulseLoopLock lock(m_core->connection.loop);
        return !m_core->ended && m_core->stream && pa_stream_get_state(m_core->stream) == PA_STREAM_READY;
    }

private:
    std::unique_ptr<Core> m_core;
};

AudioInput::Refusal refusal(PulseConnection& connection, const char* fallback) {
    const int status = connection.error();
    const char* text = status ? pa_strerror(status) : nullptr;
    return {status, text ? text : fallback};
}

} // namespace

PulseAudioInput::PulseAudioInput(std::string server) : m_server(std::move(server)) {}

AudioInput::Opened PulseAudioInput::open(const std::string& uid, const std::string& name, Callbacks callbacks) {
    auto core = std::make_unique<Core>(m_server, name.empty() ? std::string("PELMORA") : name, std::move(callbacks));
    PulseConnection& connection = core->connection;
    PulseLoopLock lock(connection.loop);
    if (!connection.connectLocked())
        return refusal(connection, "no sound server");
    connection.onLost = [raw = core.get()] { raw->end(); };

    SourceFacts facts{&connection};
    connection.pending = 1;
    const auto onInfo = [](pa_context*, const pa_source_info* info, int eol, void* data) {
        auto& f = *static_cast<SourceFacts*>(data);
        if (eol) {
            f.connection->answered();
            return;
        }
        f.found = true;
        f.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        f.spec = info->sample_spec;
    };
    if (uid.empty()) {
        // The server's default source, by the name it answers with.
        struct DefaultName {
            PulseConnection* connection;
            std::string name;
        } asked{&connection, {}};
        connection.track(pa_context_get_server_info(
            connection.context,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto& d = *static_cast<DefaultName*>(data);
                if (info && info->default_source_name)
                    d.name = info->default_source_name;
                d.connection->answered();
            },
            &asked));
        if (!connection.waitForAnswers() || asked.name.empty())
            return Refusal{PA_ERR_NOENTITY, "no microphone"};
        return open(asked.name, name, std::move(core->callbacks));
    }
    connection.track(pa_context_get_source_info_by_name(connection.context, uid.c_str(), onInfo, &facts));
    if (!connection.waitForAnswers() || !facts.found)
        return Refusal{PA_ERR_NOENTITY, "no such microphone"};
    if (facts.monitor)
        return Refusal{PA_ERR_NOTSUPPORTED, "a monitor of an output is not a microphone"};
    if (facts.spec.rate == 0 || facts.spec.channels == 0)
        return Refusal{PA_ERR_NOTSUPPORTED, "no microphone input"};

    core->rate = facts.spec.rate;
    core->channels = facts.spec.channels;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, facts.spec.rate, facts.spec.channels};
    core->stream = pa_stream_new(connection.context, name.c_str(), &spec, nullptr);
    if (!core->stream)
        return refusal(connection, "the recording was refused");
    pa_stream_set_state_callback(core->stream, &Core::onState, core.get());
    pa_stream_set_read_callback(core->stream, &Core::onRead, core.get());
    const std::uint32_t blockBytes = std::uint32_t(AudioInput::blockFrames * facts.spec.channels * sizeof(float));
    const pa_buffer_attr attributes{std::uint32_t(-1), std::uint32_t(-1), std::uint32_t(-1), std::uint32_t(-1), blockBytes};
    if (pa_stream_connect_record(core->stream, uid.c_str(), &attributes,
                                 pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0)
        return refusal(connection, "the recording was refused");
    pa_stream* stream = core->stream;
    const bool ready = connection.waitUntil([stream] {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    }) && pa_stream_get_state(stream) == PA_STREAM_READY;
    if (!ready)
        return refusal(connection, "the recording did not start");
    core->armed = true;
    return std::unique_ptr<InputStream>(std::make_unique<PulseInputStream>(std::move(core)));
}

} // namespace pelmora
