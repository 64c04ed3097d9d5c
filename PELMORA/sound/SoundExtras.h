// SPDX-License-Identifier: MIT
#pragma once

#include "sound/AudioService.h"

#include "host/AudioHost.h"
#include "host/DefaultsStore.h"
#include "host/RunLoop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace pelmora {

class FeatureHub;
class HotKeyCenter;
class SuiteSettings;

// The hub's small feature for the sound devices themselves: island notices when an output is
// switched to or a device is plugged in; speakers turned down when headphones go; Ctrl+Alt+O
// cycles the outputs; Ctrl+Alt+M mutes every microphone and gives each back exactly as it was
// (also after a crash, from "suite.mutedMics"), muting again every 2 s while on; the pinned
// microphone kept as the default input; a level peek in the island when the output's volume or
// mute changes outside the program. Main thread only.
class SoundExtras {
public:
    struct Hosts {
        FeatureHub& hub;
        AudioHost& host;
        // The main panel's model's device service, looked up at each use; none while there is
        // no model (reloads, selections and the guard's write are then skipped).
        std::function<AudioService*()> audio;
        // Where the muted microphones are kept; none: the settings' store.
        DefaultsStore* defaults = nullptr;
        // The program's shortcuts; none: no shortcuts.
        HotKeyCenter* keys = nullptr;
    };

    static constexpr const char* outputKey = "sound.output";
    static constexpr const char* micsKey = "sound.mics";
    static constexpr const char* storeKey = "suite.mutedMics";
    static constexpr Duration kSettle = std::chrono::milliseconds(350);
    static constexpr Duration kEnforce = std::chrono::seconds(2);
    // The key positions of O and M.
    static constexpr std::uint32_t kKeyO = 31;
    static constexpr std::uint32_t kKeyM = 46;

    // Gives back at once the microphones that an earlier run left muted.
    explicit SoundExtras(Hosts hosts);
    ~SoundExtras();
    SoundExtras(const SoundExtras&) = delete;
    SoundExtras& operator=(const SoundExtras&) = delete;

    // Makes the feature when the hub starts, with its two apply steps and its shutdown step;
    // `audio` finds the hub's device service (none: no feature).
    static void install(std::function<AudioService*(FeatureHub&)> audio);

    // Takes the current output and devices; the first time also follows the server.
    void start();
    // The next output becomes the default, or a notice says there is only one.
    void cycleOutput();
    // Mutes every microphone, or gives them back while they are muted.
    void toggleMics();
    // Gives the microphones back when they are muted.
    void shutdown();
    // Registers or releases the two shortcuts by their switches.
    void applyOutputKey(const SuiteSettings& settings);
    void applyMicsKey(const SuiteSettings& settings);

    // Told after a settle that found the outputs changed (the mixer); none: nobody.
    std::function<void()> devicesChanged = nullptr;

    // One microphone as it was before it was muted.
    struct Saved {
        std::optional<double> volume; // present when its volume was set to 0 instead of muting it
        bool usedMute = false;
        bool operator==(const Saved&) const = default;
    };
    const std::map<std::string, Saved>& saved() const { return m_saved; }
    // The stored record's text, and the record it reads as (none when it does not).
    static std::string encode(const std::map<std::string, Saved>& saved);
    static std::optional<std::map<std::string, Saved>> decode(std::string_view text);

private:
    struct Muting {
        int silenced = 0;
        int live = 0;
    };

    AudioService* audio() const { return m_hosts.audio ? m_hosts.audio() : nullptr; }
    DefaultsStore& defaults() const;
    void heard(const AudioHost::Change& change);
    void settleSoon();
    void settle();
    void announceOutput(std::uint32_t device);
    void announceConnected(std::uint32_t device, bool playing, const AudioSystem& system);
    void headphonesGone(std::uint32_t speaker);
    void watchDataSources(const AudioSystem& system);
    void portChanged(std::uint32_t device);
    void watchVolume(std::uint32_t device, const AudioSystem& system);
    void levelChanged();
    void keepPinnedInput();
    Muting muteAll();
    void restoreMics();
    void persist();

    Hosts m_hosts;
    RunLoop& m_loop;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    std::uint32_t m_lastOutput = 0;
    bool m_lastOutputHeadphones = false;
    std::set<std::uint32_t> m_lastOutputs;
    int m_listener = 0;
    // Built-in outputs whose port is followed, with the port last seen.
    std::map<std::uint32_t, std::string> m_watchedSources;
    Timer m_enforce;
    bool m_cycled = false;
    Timer m_settle;
    std::uint32_t m_volumeDevice = 0;
    std::optional<std::pair<double, bool>> m_lastLevel;
    std::map<std::string, Saved> m_saved;
};

// The outputs the sound extras offer and the inputs they mute: every device but aggregates.
std::vector<std::uint32_t> soundOutputs(const AudioSystem& system);
std::vector<std::uint32_t> soundInputs(const AudioSystem& system);

} // namespace pelmora
