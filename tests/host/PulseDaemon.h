// SPDX-License-Identifier: MIT
#pragma once

#include <Base/ChildProcess.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pulsetest {

// A private PulseAudio daemon with one null sink, its socket and state in a temporary folder, and
// the clients that talk to it (pactl, pacat) with its address. It is ended with the object.
// `server()` is empty when the daemon could not be started.
class PulseDaemon {
public:
    static constexpr const char* sinkName = "pelmora_null";

    // With `debugLog`, the daemon logs what it does with each stream (its underruns among it),
    // readable while it runs through logged().
    explicit PulseDaemon(bool debugLog = false);
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    const std::string& server() const { return m_server; }
    // What the daemon printed so far, for a test that fails.
    std::string log() const;
    // How often `text` occurs in what the daemon printed so far, while it runs as well.
    std::size_t logged(const std::string& text) const;

    // Ends the daemon; start() brings a new one up on the same socket, with only the null sink.
    void stop();
    bool start();

    // pactl's output, none when it failed.
    std::optional<std::string> pactl(std::vector<std::string> arguments) const;
    // Loads a module and gives its index; none when the daemon refused it.
    std::optional<std::string> load(const std::string& module, const std::vector<std::string>& arguments) const;
    bool unload(const std::string& index) const;
    // One field of a sink or source as `pactl get-…` prints it ("get-sink-volume", "get-source-mute").
    std::string get(const std::string& what, const std::string& device) const;
    // A client's environment: the daemon's address, nothing of the person's.
    std::vector<std::string> environment() const;

private:
    std::filesystem::path m_folder;
    std::string m_socket;
    std::string m_server;
    std::jthread m_thread;
    std::optional<base::ChildProcessResult> m_result;
    std::atomic<bool> m_exited{false};
    bool m_debugLog = false;
    mutable std::mutex m_liveLock;
    std::string m_live; // what the daemon printed, as it came
};

// A program that plays silence into the daemon while it lives (pacat, named by its executable).
class Player {
public:
    Player(const PulseDaemon& daemon, const std::string& sink, const std::string& name);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

private:
    std::jthread m_thread;
};

// One stream playing into the daemon, as its introspection reports it.
struct SinkInput {
    std::string name; // the stream's media.name
    std::string sink;
    double volume; // linear gain of the first channel
};

// The playback streams the server has now; nothing when it cannot be asked.
std::optional<std::vector<SinkInput>> sinkInputs(const std::string& server);

// Waits for a condition (real time, at most 10 s), calling `step` between looks.
bool eventually(const std::function<bool()>& condition, const std::function<void()>& step = nullptr);

} // namespace pulsetest
