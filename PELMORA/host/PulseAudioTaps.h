// SPDX-License-Identifier: MIT
#pragma once

#include "host/AudioTaps.h"

#include <memory>
#include <string>

namespace pelmora {

struct PulseConnection;

// Taps on a PulseAudio server (PipeWire's pulse service serves as well). A playing tap loads a
// private null sink described as "PELMORA Mixer", moves the program's streams into it (off the
// speakers), records the sink's monitor as stereo floats and plays what its block writes to the
// chosen output. A listening tap records only the program's own stream, which plays on as
// before. Each tap has a connection and a thread of its own, and the block runs on that thread.
// The steps fail as: `tap` (no server, the sink refused, none of the streams left), `aggregate`
// (the output stream), `ioProc` (the recording stream), `start` (the streams would not run).
// Main thread only.
//
// A program that ends without tearing its taps down (killed, crashed) would leave the programs it
// played silent in its private sinks. So before the first playing tap a watcher is started
// (`watcherProgram`, a process of its own session) that holds the read end of a pipe only this
// object writes to: when the pipe closes, however this side ended, the watcher gives back the
// streams of this object's sinks (their names carry its owner mark) and removes them.
class PulseAudioTaps final : public AudioTaps {
public:
    static constexpr const char* watcherName = "pelmora-mixer-watch";

    // `server` as for PulseAudioHost; empty for the usual one. `watcher`: the watcher program to
    // start, none when empty.
    explicit PulseAudioTaps(std::string server = {}, std::string watcher = shippedWatcher());
    ~PulseAudioTaps() override;

    std::unique_ptr<AudioTap> make(Request request) override;
    double sampleRate(const std::string& outputUID) override;
    void sweep() override;

    // The mark in the names of this object's sinks.
    const std::string& owner() const { return m_owner; }
    // The watcher's process id while it runs; -1 before it started or when it could not.
    int watcherProcess() const { return m_watcherPid; }

    // The watcher beside the running program, or in ../libexec/pelmora; empty when neither exists.
    static std::string shippedWatcher();
    // The watcher's side: waits until `input` reaches its end, then gives back the streams of the
    // sinks marked by `owner` and removes them. False when `owner` is not a mark of this kind.
    static bool watch(const std::string& server, const std::string& owner, int input);

private:
    void startWatcher();

    std::string m_server;
    std::string m_watcher;
    std::string m_owner;
    int m_watcherPid = -1;
    int m_watcherPipe = -1; // the write end; closed, it tells the watcher to sweep
    std::unique_ptr<PulseConnection> m_control;
};

} // namespace pelmora
