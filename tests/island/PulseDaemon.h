// SPDX-License-Identifier: MIT
#pragma once

#include "ClipFiles.h"

#include <Base/ChildProcess.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

namespace islandtest {

// A private PulseAudio daemon with one null sink, its socket and state in a temporary folder.
// It is ended with the object. `server()` is empty when the daemon could not be started.
class PulseDaemon {
public:
    static constexpr const char* sinkName = "pelmora_null";

    PulseDaemon();
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    const std::string& server() const { return m_server; }
    // What the daemon printed, for a test that fails.
    std::string log() const;

private:
    TempFolder m_folder;
    std::string m_server;
    std::jthread m_thread;
    std::optional<base::ChildProcessResult> m_result;
    std::atomic<bool> m_exited{false};
};

// One stream playing into the daemon, as its introspection reports it.
struct SinkInput {
    std::string name; // the stream's media.name
    std::string sink;
    double volume; // linear gain of the first channel
};

// The playback streams the server has now; nothing when it cannot be asked.
std::optional<std::vector<SinkInput>> sinkInputs(const std::string& server);

} // namespace islandtest
