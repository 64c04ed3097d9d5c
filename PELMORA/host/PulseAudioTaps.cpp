// SPDX-License-Identifier: MIT
#include "host/PulseAudioTaps.h"

#include "host/PulseConnection.h"

#include <Base/Files.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pelmora {

namespace {

constexpr const char* kClientName = "PELMORA";
constexpr double kFallbackRate = 48000;
// Frames the block handles at once; what the server hands over in one go is split to fit.
constexpr std::size_t kChunk = 4096;
// How far one recording of a listened program may run ahead of another before the one behind
// counts as silent: longer than a record fragment (80 ms), so streams that play stay in the mix.
constexpr std::uint32_t kLagMs = 250;

std::string hexDigits(int count) {
    std::random_device random;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "0123456789ABCDEF"[digit(random)];
    return out;
}

// The owner's mark, then fresh digits: 8-4-4-4-12 in all.
std::string freshName(const std::string& owner) {
    std::string name = std::string(AudioTaps::sinkPrefix) + owner;
    for (int count : {4, 4, 4, 12})
        name += "-" + hexDigits(count);
    return name;
}

bool ownerMark(const std::string& owner) {
    return owner.size() == 8 &&
           std::all_of(owner.begin(), owner.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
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
    PulseTap(std::string server, std::string owner, AudioTaps::Request request)
        : m_connection(std::move(server), kClientName), m_owner(std::move(owner)), m_request(std::move(request)) {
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
            m_sinkName = freshName(m_owner);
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
            // What does not fit in the output's buffer is dropped: the server takes whatever is
            // written, and a burst (the recording's start) would otherwise stay as delay for good.
            if (out && pa_stream_get_state(m_playback) == PA_STREAM_READY) {
                const std::size_t frameBytes = 2 * sizeof(float);
                const std::size_t room = pa_stream_writable_size(m_playback) / frameBytes * frameBytes;
                if (const std::size_t bytes = std::min(now * frameBytes, room); bytes > 0)
                    pa_stream_write(m_playback, out, bytes, nullptr, 0, PA_SEEK_RELATIVE);
            }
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
    std::string m_owner;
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

// With the lock held, connected: the streams in the sinks whose names begin with `names` go to
// the default output (or another sink not of ours), then those sinks go.
void sweepLocked(PulseConnection& connection, std::string_view names) {
    ServerPicture picture;
    if (!readPicture(connection, picture))
        return;
    auto swept = [names](const std::string& name) { return name.starts_with(names); };
    std::string home = ours(picture.defaultSink.c_str()) ? std::string() : picture.defaultSink;
    for (const auto& [index, sink] : picture.sinks)
        if (home.empty() && !ours(sink.name.c_str()))
            home = sink.name;
    // The streams first, so that no program falls silent when the sink goes.
    std::vector<std::pair<std::uint32_t, std::string>> moves;
    for (const auto& [input, sink] : picture.inputSink)
        if (const auto at = picture.sinks.find(sink); at != picture.sinks.end() && swept(at->second.name) && !home.empty())
            moves.emplace_back(input, home);
    moveInputs(connection, moves);
    for (const auto& [index, sink] : picture.sinks)
        if (swept(sink.name) && sink.module != PA_INVALID_INDEX)
            unloadModule(connection, sink.module);
}

} // namespace

PulseAudioTaps::PulseAudioTaps(std::string server, std::string watcher)
    : m_server(std::move(server)), m_watcher(std::move(watcher)), m_owner(hexDigits(8)) {}

PulseAudioTaps::~PulseAudioTaps() {
    if (m_watcherPipe >= 0)
        ::close(m_watcherPipe);
    // Reaped when it has already ended; else it finishes on its own, its parent gone.
    if (m_watcherPid > 0)
        ::waitpid(m_watcherPid, nullptr, WNOHANG);
}

std::unique_ptr<AudioTap> PulseAudioTaps::make(Request request) {
    if (request.plays)
        startWatcher();
    return std::make_unique<PulseTap>(m_server, m_owner, std::move(request));
}

void PulseAudioTaps::startWatcher() {
    if (m_watcher.empty())
        return;
    if (m_watcherPipe >= 0) {
        // Asked of the pipe, not of the process: a watcher that still reads must never see the
        // pipe close while sinks it watches play.
        pollfd end{m_watcherPipe, 0, 0};
        if (::poll(&end, 1, 0) == 0)
            return;
        // It ended (killed by someone): a new one watches from here on.
        ::close(m_watcherPipe);
        ::waitpid(m_watcherPid, nullptr, WNOHANG);
        m_watcherPipe = -1;
        m_watcherPid = -1;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    // None of the program's own pipes is held open by the watcher.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: what ends the program's group or terminal leaves the watcher running.
    posix_spawnattr_setflags(&attributes, short(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    sigset_t set;
    sigemptyset(&set);
    posix_spawnattr_setsigmask(&attributes, &set);
    sigfillset(&set);
    posix_spawnattr_setsigdefault(&attributes, &set);
    std::vector<std::string> arguments{m_watcher, "--owner", m_owner};
    if (!m_server.empty()) {
        arguments.emplace_back("--server");
        arguments.push_back(m_server);
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, m_watcher.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    if (error != 0) {
        ::close(ends[1]);
        return;
    }
    m_watcherPid = pid;
    m_watcherPipe = ends[1];
}

std::string PulseAudioTaps::shippedWatcher() { return base::shippedProgram(watcherName).string(); }

bool PulseAudioTaps::watch(const std::string& server, const std::string& owner, int input) {
    if (!ownerMark(owner))
        return false;
    char bytes[256];
    for (;;) {
        const ssize_t got = ::read(input, bytes, sizeof bytes);
        if (got == 0 || (got < 0 && errno != EINTR))
            break;
    }
    PulseConnection connection(server, kClientName);
    {
        PulseLoopLock lock(connection.loop);
        if (connection.connectLocked())
            sweepLocked(connection, std::string(sinkPrefix) + owner);
        connection.dropContext();
    }
    return true;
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
    if (m_control->connectLocked())
        sweepLocked(*m_control, sinkPrefix);
}

} // namespace pelmora
