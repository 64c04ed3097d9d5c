// SPDX-License-Identifier: MIT
#include "PulseDaemon.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <map>
#include <random>
#include <sstream>

namespace pulsetest {

namespace {

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && std::filesystem::exists(std::filesystem::path(folder) / program))
            return true;
    return false;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

PulseDaemon::PulseDaemon(bool debugLog) : m_debugLog(debugLog) {
    std::random_device random;
    m_folder = std::filesystem::temp_directory_path() / ("pelmora-pulse-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(m_folder);
    m_socket = (m_folder / "native").string();
    start();
}

PulseDaemon::~PulseDaemon() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

bool PulseDaemon::start() {
    if (!onPath("pulseaudio"))
        return false;
    stop();
    const std::string root = m_folder.string();
    base::ChildProcess daemon({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                               "--use-pid-file=no", "--log-target=stderr", "--disable-shm=yes",
                               std::string("-Lmodule-null-sink sink_name=") + sinkName,
                               "-Lmodule-native-protocol-unix auth-anonymous=1 socket=" + m_socket});
    if (m_debugLog)
        daemon.arguments.emplace_back("--log-level=debug");
    daemon.environment = std::vector<std::string>{
        "PATH=/usr/bin:/bin",        "HOME=" + root,
        "XDG_RUNTIME_DIR=" + root,   "XDG_CONFIG_HOME=" + root + "/config",
        "PULSE_RUNTIME_PATH=" + root + "/runtime", "PULSE_STATE_PATH=" + root + "/state",
    };
    daemon.mergeStandardError = true;
    daemon.drainAfterExit = std::chrono::milliseconds(0);
    daemon.onOutput = [this](std::string_view text) {
        const std::lock_guard lock(m_liveLock);
        m_live += text;
    };
    m_exited = false;
    m_result.reset();
    m_thread = std::jthread([this, daemon](std::stop_token stop) {
        auto result = daemon.run(stop);
        if (result)
            m_result = std::move(*result);
        m_exited = true;
    });
    // Waits for the daemon to come up, not for time to pass: give up after 10 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && !m_exited) {
        if (std::filesystem::exists(m_socket) && sinkInputs("unix:" + m_socket)) {
            m_server = "unix:" + m_socket;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void PulseDaemon::stop() {
    if (!m_thread.joinable())
        return;
    m_thread.request_stop();
    m_thread.join();
    std::error_code ignored;
    std::filesystem::remove(m_socket, ignored);
}

std::string PulseDaemon::log() const {
    const std::lock_guard lock(m_liveLock);
    return m_live;
}

std::size_t PulseDaemon::logged(const std::string& text) const {
    const std::lock_guard lock(m_liveLock);
    std::size_t count = 0;
    for (auto at = m_live.find(text); at != std::string::npos; at = m_live.find(text, at + text.size()))
        ++count;
    return count;
}

std::vector<std::string> PulseDaemon::environment() const {
    const std::string root = m_folder.string();
    return {"PATH=/usr/bin:/bin", "HOME=" + root, "XDG_RUNTIME_DIR=" + root, "PULSE_SERVER=unix:" + m_socket};
}

std::optional<std::string> PulseDaemon::pactl(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), "pactl");
    base::ChildProcess client(std::move(arguments));
    client.environment = environment();
    client.timeLimit = std::chrono::seconds(20);
    auto result = client.run();
    if (!result || !result->succeeded())
        return std::nullopt;
    return trimmed(result->standardOutput);
}

std::optional<std::string> PulseDaemon::load(const std::string& module, const std::vector<std::string>& arguments) const {
    std::vector<std::string> words{"load-module", module};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return pactl(words);
}

bool PulseDaemon::unload(const std::string& index) const { return pactl({"unload-module", index}).has_value(); }

std::string PulseDaemon::get(const std::string& what, const std::string& device) const {
    return pactl({what, device}).value_or("");
}

Player::Player(const PulseDaemon& daemon, const std::string& sink, const std::string& name) {
    base::ChildProcess player({"pacat", "--playback", "--raw", "--device=" + sink, "--client-name=" + name,
                               "--stream-name=" + name, "/dev/zero"});
    player.environment = daemon.environment();
    player.drainAfterExit = std::chrono::milliseconds(0);
    m_thread = std::jthread([player](std::stop_token stop) { (void)player.run(stop); });
}

Player::~Player() {
    m_thread.request_stop();
}

bool eventually(const std::function<bool()>& condition, const std::function<void()>& step) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (step)
            step();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::optional<std::vector<SinkInput>> sinkInputs(const std::string& server) {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "pelmora-pulse-test");
    struct Query {
        std::map<std::uint32_t, std::string> sinks;
        std::vector<std::pair<std::uint32_t, SinkInput>> inputs;
        int pending = 0;
        bool failed = false;
    } query;
    std::optional<std::vector<SinkInput>> out;
    if (pa_context_connect(context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        bool asked = false;
        while (std::chrono::steady_clock::now() < deadline) {
            pa_mainloop_iterate(loop, 0, nullptr);
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            if (state == PA_CONTEXT_READY && !asked) {
                asked = true;
                query.pending = 2;
                pa_operation_unref(pa_context_get_sink_info_list(
                    context,
                    [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                        auto& q = *static_cast<Query*>(data);
                        if (eol)
                            --q.pending;
                        else
                            q.sinks[info->index] = info->name;
                    },
                    &query));
                pa_operation_unref(pa_context_get_sink_input_info_list(
                    context,
                    [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
                        auto& q = *static_cast<Query*>(data);
                        if (eol) {
                            --q.pending;
                            return;
                        }
                        q.inputs.push_back({info->sink,
                                            SinkInput{info->name ? info->name : "", "",
                                                      pa_sw_volume_to_linear(info->volume.values[0])}});
                    },
                    &query));
            }
            if (asked && query.pending == 0) {
                out.emplace();
                for (auto& [sink, input] : query.inputs) {
                    input.sink = query.sinks[sink];
                    out->push_back(input);
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return out;
}

} // namespace pulsetest
