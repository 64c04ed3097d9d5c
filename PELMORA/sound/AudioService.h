// SPDX-License-Identifier: MIT
#pragma once

#include "host/AudioHost.h"
#include "host/DesktopEntries.h"
#include "host/RunLoop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// One device seen from one side, as the sound views show it.
struct AudioEndpoint {
    std::uint32_t id = 0;
    std::string name;
    std::string symbol; // the system symbol that stands for the device
    std::optional<double> volume; // 0…1; absent without a volume control
    std::optional<bool> muted;    // absent without a mute control
    bool operator==(const AudioEndpoint&) const = default;
};

// A program that plays sound now.
struct PlayingApp {
    // Its desktop id when a desktop entry is its own, else its executable's path, else "pid:"
    // and its process id.
    std::string id;
    std::string name;
    std::optional<std::string> appPath; // the desktop entry's file, when there is one
    bool operator==(const PlayingApp&) const = default;
};

// The program's one picture of the computer's sound devices: outputs and inputs with their
// names, symbols, volumes and mute, the two defaults, the default output's balance and up to
// five programs that play now. Every field is published only when it changed. Changes made here
// hold back unforced reloads for 0.4 s, so a timer's reload does not undo a slider's move before
// the server has it. Main thread only.
class AudioService {
public:
    enum class Field { outputs, inputs, defaultOutput, defaultInput, balance, hasBalance, playing };

    static constexpr Duration kHold = std::chrono::milliseconds(400);
    static constexpr std::size_t kPlayingLimit = 5;

    // `entries` names the programs that play; `ownPid` is left out of them (0: this process).
    AudioService(RunLoop& loop, AudioHost& host, std::unique_ptr<DesktopEntries> entries = nullptr, int ownPid = 0);
    ~AudioService();
    AudioService(const AudioService&) = delete;
    AudioService& operator=(const AudioService&) = delete;

    // --- published
    const std::vector<AudioEndpoint>& outputs() const { return m_outputs; }
    const std::vector<AudioEndpoint>& inputs() const { return m_inputs; }
    std::uint32_t defaultOutput() const { return m_defaultOutput; } // 0: none
    std::uint32_t defaultInput() const { return m_defaultInput; }
    double balance() const { return m_balance; } // 0 left, 0.5 centre, 1 right
    bool hasBalance() const { return m_hasBalance; }
    const std::vector<PlayingApp>& playing() const { return m_playing; }

    int observe(std::function<void(Field)> observer);
    void unobserve(int id);

    // --- computed
    std::optional<AudioEndpoint> currentOutput() const;
    std::optional<AudioEndpoint> currentInput() const;
    // A volume, mute or balance change was made here within the last 0.8 s.
    bool changedHere() const;
    AudioHost& host() { return m_host; }

    // --- life
    // A forced reload; the first time also follows the server's defaults and device list.
    void start();
    // Reads everything again; an unforced reload within the hold does nothing.
    void reload(bool force);
    void refreshPlaying();
    // Stops following the server; the values stay.
    void stop();

    // --- actions; values outside 0…1 are clamped, and the listed endpoint shows the new value
    // at once whether or not the device took it
    void setVolume(double value, std::uint32_t device, AudioScope scope);
    void nudge(std::uint32_t device, AudioScope scope, double step);
    void setMuted(bool muted, std::uint32_t device, AudioScope scope);
    void setBalance(double value);
    // Makes the device the default of its side, then reloads.
    void select(std::uint32_t device, AudioScope scope);

    // The symbol of a device on one side.
    static std::string symbol(const AudioDevice& device, AudioScope scope);
    // How a program that plays is shown.
    PlayingApp describe(const AudioProcess& process);
    // The same through any desktop entries (none: by executable and process id only).
    static PlayingApp describe(DesktopEntries* entries, const AudioProcess& process);

private:
    void changed(Field field);
    void hold();
    void publishPlaying(const AudioSystem& system);
    std::vector<AudioEndpoint>& list(AudioScope scope) { return scope == AudioScope::output ? m_outputs : m_inputs; }

    RunLoop& m_loop;
    AudioHost& m_host;
    std::unique_ptr<DesktopEntries> m_entries;
    int m_ownPid;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    std::vector<AudioEndpoint> m_outputs;
    std::vector<AudioEndpoint> m_inputs;
    std::uint32_t m_defaultOutput = 0;
    std::uint32_t m_defaultInput = 0;
    double m_balance = 0.5;
    bool m_hasBalance = false;
    std::vector<PlayingApp> m_playing;

    base::WallTime m_holdUntil = base::WallTime::min();
    int m_listener = 0;
    std::map<int, std::function<void(Field)>> m_observers;
    int m_nextObserver = 1;
};

} // namespace pelmora
