// SPDX-License-Identifier: MIT
#include "host/PulseAudioTaps.h"

#include "host/PulseConnection.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace pelmora {

namespace {

constexpr const char* kClientName = "PELMORA";
constexpr double kFallbackRate = 48000;
// Frames the block handles at once; what the server hands over in one go is split to fit.
constexpr std::size_t kChunk = 4096;
// How far one recording of a listened program may run ahead of another before the one behind
// counts as silent: longer than a record fragment (80 ms), so streams that play stay in the mix.
constexpr std::uint32_t kLagMs = 250;

std::string freshName() {
    std::random_device random;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string name(AudioTaps::sinkPrefix);
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20)
            name += '-';
        name += "0123456789ABCDEF"[digit(random)];
    }
    return name;
}

bool ours(const char* sinkName) { return sinkName && std::string_view(sinkName).starts_with(AudioTaps::sinkPrefix); }

// What the server has now, as a tap or the sweep needs it. With the lock held.
struct ServerPicture {
    std::string defaultSink;
    struct Sink {
        std::string name;
        std::string monitor;
        std::uint32_t module = PA_INVALID_INDEX;
        std::uint32_t rate = 0;
    };
    std::map<std::uint32_t, Sink> sinks;              // by index
    std::map<std::uint32_t, std::uint32_t> inputSink; // sink input → its sink's index

    const Sink* sinkNamed(const std::string& name) const {
        for (const auto& [index, sink] : sinks)
            if (sink.name == name)
                return &sink;
        return nullptr;
    }
};

struct PictureRead {
    PulseConnection* connection;
    ServerPicture* picture;
};

bool readPicture(PulseConnection& connection, ServerPicture& picture) {
    PictureRead read{&connection, &picture};
    connection.pending = 3;
    connection.track(pa_context_get_server_info(
        connection.context,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto& r = *static_cast<PictureRead*>(data);
            if (info && info->default_sink_name)
                r.picture->defaultSink = info->default_sink_name;
            r.connection->answered();
        },
        &read));
    connection.track(pa_context_get_sink_info_list(
        connection.context,
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto& r = *static_cast<PictureRead*>(data);
            if (eol)
                return r.connection->answered();
            r.picture->sinks[info->index] = {info->name ? info->name : "",
                                             info->monitor_source_name ? info->monitor_source_name : "",
                                             info->owner_module, info->sample_spec.rate};
        },
        &read));
    connection.track(pa_context_get_sink_input_info_list(
        connection.context,
        [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
            auto& r = *static_cast<PictureRead*>(data);
            if (eol)
                return r.connection->answered();
            r.picture->inputSink[info->index] = info->sink;
        },
        &read));
    return connection.waitForAnswers();
}

struct Answer {
    PulseConnection* connection;
    bool ok = false;
    std::uint32_t index = PA_INVALID_INDEX;
};

void onSuccess(pa_context*, int success, void* data) {
    auto& answer = *static_cast<Answer*>(data);
    answer.ok = success != 0;
    answer.connection->answered();
}

// Moves sink inputs to sinks by name, waiting for every answer; inputs that ended meanwhile stay
// unmoved. Gives the inputs that moved.
std::set<std::uint32_t> moveInputs(PulseConnection& connection, const std::vector<std::pair<std::uint32_t, std::string>>& moves) {
    std::vector<Answer> answers(moves.size(), Answer{&connection});
    connection.pending = int(moves.size());
    for (std::size_t i = 0; i < moves.size(); ++i)
        connection.track(pa_context_move_sink_input_by_name(connection.context, moves[i].first, moves[i].second.c_str(),
                                                            &onSuccess, &answers[i]));
    connection.waitForAnswers();
    std::set<std::uint32_t> moved;
    for (std::size_t i = 0; i < moves.size(); ++i)
        if (answers[i].ok)
            moved.insert(moves[i].first);
    return moved;
}

bool unloadModule(PulseConnection& connection, std::uint32_t module) {
    Answer answer{&connection};
    connection.pending = 1;
    connection.track(pa_context_unload_module(connection.context, module, &onSuccess, &answer));
    return connection.waitForAnswers() && answer.ok;
}

std::string errorText(int code) {
    const char* text = pa_strerror(code);
    return text ? text : "";
}

class PulseTap final : public AudioTap {
public:
    PulseTap(std::string server, AudioTaps::Request request)
        : m_connection(std::move(server), kClientName), m_request(std::move(request)) {
        m_scratch.resize(kChunk * 2);
    }
    ~PulseTap() override {
        teardown();
        PulseLoopLock lock(m_connection.loop);
        m_connection.dropContext();
    }

    bool running() const override { return m_running; }

    std::optional<Failure> start() override {
        teardown();
        PulseLoopLock lock(m_connection.loop);
        auto failed = [this](Step step, int status) -> std::optional<Failure> {
            const Failure failure{step, status, errorText(status)};
            undoLocked();
            return failure;
        };
        if (!m_connection.connectLocked())
            return failed(Step::tap, m_connection.error());
        ServerPicture picture;
        if (!readPicture(m_connection, picture))
            return failed(Step::tap, m_connection.error());
        const ServerPicture::Sink* output = picture.sinkNamed(m_request.outputUID);
        m_rate = output && output->rate ? output->rate : std::uint32_t(kFallbackRate);
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, m_rate, 2};

        std::string monitor;
        std::vector<std::pair<std::uint32_t, std::string>> listened; // sink input (none: all) → source
        if (m_request.plays) {
            // The tap: a private sink, and the program's streams in it.
            m_sinkName = freshName();
            const std::string arguments = "sink_name=" + m_sinkName + " rate=" + std::to_string(m_rate) +
                                          " channels=2 sink_properties='device.description=\"" +
                                          AudioTaps::sinkDescription + "\"'";
            Answer loaded{&m_connection};
            m_connection.pending = 1;
            m_connection.track(pa_context_load_module(
                m_connection.context, "module-null-sink", arguments.c_str(),
                [](pa_context*, std::uint32_t index, void* data) {
                    auto& answer = *static_cast<Answer*>(data);
                    answer.index = index;
                    answer.connection->answered();
                },
                &loaded));
            if (!m_connection.waitForAnswers() || loaded.index == PA_INVALID_INDEX)
                return failed(Step::tap, m_connection.error());
            m_module = loaded.index;
            keepDefault(picture.defaultSink);
            std::vector<std::pair<std::uint32_t, std::string>> moves;
            std::map<std::uint32_t, std::string> from;
            for (std::uint32_t object : m_request.processes) {
                const std::uint32_t input = object - 1;
                const auto at = picture.inputSink.find(input);
                if (object == 0 || at == picture.inputSink.end())
                    continue;
                const auto sink = picture.sinks.find(at->second);
                from[input] = sink != picture.sinks.end() ? sink->second.name : std::string();
                moves.emplace_back(input, m_sinkName);
            }
            for (std::uint32_t input : moveInputs(m_connection, moves))
                m_moved.emplace_back(input, from[input]);
            if (m_moved.empty())
                return failed(Step::tap, PA_ERR_NOENTITY);
            monitor = m_sinkName + ".monitor";

            // The way out: a stream to the output, held until both sides run.
            m_playback = pa_stream_new(m_connection.context, AudioTaps::sinkDescription, &spec, nullptr);
            const std::uint32_t frameBytes = 8;
            pa_buffer_attr attributes{std::uint32_t(-1), m_rate * frameBytes / 25, std::uint32_t(-1), std::uint32_t(-1),
                                      std::uint32_t(-1)};
            if (!m_playback ||
                pa_stream_connect_playback(m_playback, m_request.outputUID.empty() ? nullptr : m_request.outputUID.c_str(),
                                           &attributes,
                                           pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED |
                                                             PA_STREAM_DONT_MOVE),
                                           nullptr, nullptr) < 0 ||
                !waitReady(m_playback))
                return failed(Step::aggregate, m_connection.error());
        } else {
            // Listening: every stream of the program that still plays, each on its sink's monitor.
            for (std::uint32_t object : m_request.processes) {
                const auto at = picture.inputSink.find(object - 1);
                if (object == 0 || at == picture.inputSink.end())
                    continue;
                const auto sink = picture.sinks.find(at->second);
                if (sink != picture.sinks.end() && !sink->second.monitor.empty())
                    listened.emplace_back(at->first, sink->second.monitor);
            }
            if (listened.empty())
                return failed(Step::tap, PA_ERR_NOENTITY);
        }
        if (m_request.plays)
            listened.emplace_back(PA_INVALID_INDEX, monitor);

        // The block's side: a recording of the tap, or one of each stream listened to.
        const pa_buffer_attr attributes{std::uint32_t(-1), std::uint32_t(-1), std::uint32_t(-1), std::uint32_t(-1),
                                        m_rate * 8 / 100};
        for (const auto& [input, source] : listened) {
            auto& heard = *m_sources.emplace_back(std::make_unique<Source>(Source{this}));
            heard.stream = pa_stream_new(m_connection.context, AudioTaps::sinkDescription, &spec, nullptr);
            if (!heard.stream)
                return failed(Step::ioProc, m_connection.error());
            if (input != PA_INVALID_INDEX)
                pa_stream_set_monitor_stream(heard.stream, input);
            pa_stream_set_read_callback(heard.stream, &PulseTap::onRead, &heard);
            if (pa_stream_connect_record(heard.stream, source.c_str(), &attributes,
                                         pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED |
                                                           PA_STREAM_DONT_MOVE)) < 0 ||
                !waitReady(heard.stream))
                return failed(Step::ioProc, m_connection.error());
        }

        // Both run.
        std::vector<pa_stream*> streams;
        if (m_playback)
            streams.push_back(m_playback);
        for (const auto& heard : m_sources)
            streams.push_back(heard->stream);
        std::vector<Answer> uncorked(streams.size(), Answer{&m_connection});
        m_connection.pending = int(streams.size());
        for (std::size_t i = 0; i < streams.size(); ++i)
            m_connection.track(pa_stream_cork(streams[i], 0, &PulseTap::onCorked, &uncorked[i]));
        if (!m_connection.waitForAnswers() ||
            std::any_of(uncorked.begin(), uncorked.end(), [](const Answer& a) { return !a.ok; }))
            return failed(Step::start, m_connection.error());
        m_running = true;
        return std::nullopt;
    }

    void teardown() override {
        PulseLoopLock lock(m_connection.loop);
        undoLocked();
    }

private:
    static void onCorked(pa_stream*, int success, void* data) { onSuccess(nullptr, success, data); }

    // A server that switches to every new sink must not play everything into the private one.
    void keepDefault(const std::string& before) {
        ServerPicture now;
        if (before.empty() || ours(before.c_str()) || !readPicture(m_connection, now) || !ours(now.defaultSink.c_str()))
            return;
        Answer answer{&m_connection};
        m_connection.pending = 1;
        m_connection.track(pa_context_set_default_sink(m_connection.context, before.c_str(), &onSuccess, &answer));
        m_connection.waitForAnswers();
    }

    bool waitReady(pa_stream* stream) {
        pa_stream_set_state_callback(
            stream, [](pa_stream*, void* data) { pa_threaded_mainloop_signal(static_cast<PulseConnection*>(data)->loop, 0); },
            &m_connection);
        const bool ready = m_connection.waitUntil([stream] {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        }) && pa_stream_get_state(stream) == PA_STREAM_READY;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        return ready;
    }

    // One recording the block hears, with how far it has filled the mix.
    struct Source {
        PulseTap* tap;
        pa_stream* stream = nullptr;
        std::size_t filled = 0; // frames of m_mix this recording has added to
    };

    // On the tap's thread, the lock held: adds what one recording heard to the mix.
    static void onRead(pa_stream* stream, std::size_t, void* data) {
        auto& heard = *static_cast<Source*>(data);
        PulseTap& tap = *heard.tap;
        while (pa_stream_readable_size(stream) > 0) {
            const void* bytes = nullptr;
            std::size_t size = 0;
            if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0)
                return;
            // A hole in the recording is silence, so the recordings stay in step.
            const std::size_t frames = size / (2 * sizeof(float));
            const std::size_t end = heard.filled + frames;
            if (tap.m_mix.size() < end * 2)
                tap.m_mix.resize(end * 2, 0.0f);
            if (bytes) {
                const auto* in = static_cast<const float*>(bytes);
                float* into = tap.m_mix.data() + heard.filled * 2;
                for (std::size_t i = 0; i < frames * 2; ++i)
                    into[i] += in[i];
            }
            heard.filled = end;
            pa_stream_drop(stream);
        }
        tap.handMixed();
    }

    // Hands the block what every recording has added to; a recording that stays behind (its
    // stream paused) holds the others back by at most kLagMs, then counts as silent.
    void handMixed() {
        std::size_t ready = SIZE_MAX;
        std::size_t ahead = 0;
        for (const auto& heard : m_sources) {
            ready = std::min(ready, heard->filled);
            ahead = std::max(ahead, heard->filled);
        }
        const std::size_t lag = std::size_t(m_rate) * kLagMs / 1000;
        if (ahead > ready + lag)
            ready = ahead - lag;
        if (ready == 0 || ready == SIZE_MAX)
            return;
        hand(m_mix.data(), ready);
        m_mix.erase(m_mix.begin(), m_mix.begin() + std::ptrdiff_t(std::min(ready * 2, m_mix.size())));
        for (const auto& heard : m_sources)
            heard->filled = heard->filled > ready ? heard->filled - ready : 0;
    }

    void hand(const float* in, std::size_t frames) {
        while (frames > 0) {
            const std::size_t now = std::min(frames, kChunk);
            float* out = m_playback ? m_scratch.data() : nullptr;
            m_request.block(in, out, now);
            if (out && pa_stream_get_state(m_playback) == PA_STREAM_READY)
                pa_stream_write(m_playback, out, now * 2 * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
            in += now * 2;
            frames -= now;
        }
    }

    // With the lock held: the streams go, the program's streams go back, the sink goes.
    void undoLocked() {
        m_running = false;
        auto drop = [](pa_stream*& stream) {
            if (!stream)
                return;
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        };
        for (const auto& heard : m_sources)
            drop(heard->stream);
        m_sources.clear();
        m_mix.clear();
        drop(m_playback);
        if (m_connection.ready && m_connection.good()) {
            if (!m_moved.empty()) {
                // Back where each played; to the default output when that sink went meanwhile.
                ServerPicture picture;
                readPicture(m_connection, picture);
                std::vector<std::pair<std::uint32_t, std::string>> moves;
                for (const auto& [input, sink] : m_moved) {
                    std::string target = !sink.empty() && picture.sinkNamed(sink) ? sink : picture.defaultSink;
                    if (ours(target.c_str()) || target.empty())
                        for (const auto& [index, other] : picture.sinks)
                            if (!ours(other.name.c_str())) {
                                target = other.name;
                                break;
                            }
                    if (!target.empty())
                        moves.emplace_back(input, target);
                }
                moveInputs(m_connection, moves);
            }
            if (m_module != PA_INVALID_INDEX)
                unloadModule(m_connection, m_module);
        }
        m_moved.clear();
        m_module = PA_INVALID_INDEX;
        m_sinkName.clear();
    }

    PulseConnection m_connection;
    AudioTaps::Request m_request;
    std::vector<float> m_scratch;
    std::uint32_t m_rate = std::uint32_t(kFallbackRate);
    std::string m_sinkName;
    std::uint32_t m_module = PA_INVALID_INDEX;
    std::vector<std::pair<std::uint32_t, std::string>> m_moved; // input → the sink it came from
    std::vector<std::unique_ptr<Source>> m_sources;
    std::vector<float> m_mix; // interleaved stereo, from the oldest frame not yet handed
    pa_stream* m_playback = nullptr;
    bool m_running = false;
};

} // namespace

PulseAudioTaps::PulseAudioTaps(std::string server) : m_server(std::move(server)) {}

PulseAudioTaps::~PulseAudioTaps() = default;

std::unique_ptr<AudioTap> PulseAudioTaps::make(Request request) {
    return std::make_unique<PulseTap>(m_server, std::move(request));
}

double PulseAudioTaps::sampleRate(const std::string& outputUID) {
    if (!m_control)
        m_control = std::make_unique<PulseConnection>(m_server, kClientName);
    PulseLoopLock lock(m_control->loop);
    ServerPicture picture;
    if (!m_control->connectLocked() || !readPicture(*m_control, picture))
        return kFallbackRate;
    const ServerPicture::Sink* sink = picture.sinkNamed(outputUID);
    return sink && sink->rate ? double(sink->rate) : kFallbackRate;
}

void PulseAudioTaps::sweep() {
    if (!m_control)
        m_control = std::make_unique<PulseConnection>(m_server, kClientName);
    PulseLoopLock lock(m_control->loop);
    ServerPicture picture;
    if (!m_control->connectLocked() || !readPicture(*m_control, picture))
        return;
    std::string home = ours(picture.defaultSink.c_str()) ? std::string() : picture.defaultSink;
    for (const auto& [index, sink] : picture.sinks)
        if (home.empty() && !ours(sink.name.c_str()))
            home = sink.name;
    // The streams first, so that no program falls silent when the sink goes.
    std::vector<std::pair<std::uint32_t, std::string>> moves;
    for (const auto& [input, sink] : picture.inputSink)
        if (const auto at = picture.sinks.find(sink); at != picture.sinks.end() && ours(at->second.name.c_str()) && !home.empty())
            moves.emplace_back(input, home);
    moveInputs(*m_control, moves);
    for (const auto& [index, sink] : picture.sinks)
        if (ours(sink.name.c_str()) && sink.module != PA_INVALID_INDEX)
            unloadModule(*m_control, sink.module);
}

} // namespace pelmora
