// SPDX-License-Identifier: MIT
#pragma once

#include "sound/AudioService.h"
#include "sound/TapEngine.h"

#include "host/AudioHost.h"
#include "host/AudioTaps.h"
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
#include <vector>

namespace pelmora {

class FeatureHub;

// Per-app sound: the programs that make sound, a rule for each (volume 0…200 %, mute, an output
// of its own), kept under "suite.mixerRules", and exactly the programs whose rule is not
// "unchanged" played through a tap engine with the rule applied. It meters the tapped programs
// for the views and gives the spectrum of the program that plays music through `onLevels`.
// Main thread only.
class Mixer {
public:
    struct App {
        std::string id;   // the app's key (keyOf)
        std::string name;
        std::optional<std::string> path; // its desktop entry's file, when it has one
        std::vector<std::uint32_t> objects; // every stream of the program, in the server's order
        bool playing = false;
        base::WallTime lastHeard = base::WallTime::min(); // min: never
        bool operator==(const App&) const = default;
    };

    struct Rule {
        double volume = 1; // 0…2
        bool muted = false;
        std::optional<std::string> output; // an output's uid; none: the default output
        bool isDefault() const;
        bool operator==(const Rule&) const = default;
    };
    using Rules = std::map<std::string, Rule>;

    enum class Field { apps, rules, permission, peaks };

    static constexpr const char* storeKey = "suite.mixerRules";
    static constexpr Duration kRefresh = std::chrono::milliseconds(1500);
    static constexpr Duration kMeter = std::chrono::nanoseconds(1'000'000'000 / 30);
    static constexpr Duration kKeep = std::chrono::seconds(180);
    static constexpr Duration kRetry = std::chrono::seconds(20);
    static constexpr float kFall = 0.86f; // a meter's fall per tick

    struct Hosts {
        RunLoop& loop;
        AudioHost& host;
        AudioTaps& taps;
        // Where the rules are kept; none: the settings' store.
        DefaultsStore* defaults = nullptr;
        // How a stream's program is known; none: by the desktop entries, as the device service does.
        std::function<PlayingApp(const AudioProcess&)> describe = nullptr;
        int ownPid = 0; // this process, left out; 0: getpid()
    };

    // Reads the rules; nothing runs until start().
    explicit Mixer(Hosts hosts);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // --- observed
    const std::vector<App>& apps() const { return m_apps; }
    const Rules& rules() const { return m_rules; }
    AudioCapturePermission::State permission() const { return m_permission; }
    const std::map<std::string, float>& peaks() const { return m_peaks; }
    bool active() const { return m_active; }
    int observe(std::function<void(Field)> observer);
    void unobserve(int id);

    // Receives the seven band levels of the spectrum's program, up to 30 times a second.
    std::function<void(std::vector<float>)> onLevels = nullptr;

    // --- for the owner
    // Sweeps what a crashed run left (the first time), refreshes, and follows every 1.5 s.
    void start();
    // Removes every engine; the apps, rules and meters stay.
    void stop();
    // The process whose spectrum is wanted; 0: none. The same value again does nothing.
    void setSpectrumFor(std::int32_t pid);
    std::int32_t spectrumFor() const { return m_spectrumFor; }
    const std::string& spectrumKey() const { return m_spectrumKey; }
    // The outputs changed: engines follow their outputs.
    void devicesChanged();

    // --- for the views
    Rule rule(const App& app) const;
    void setVolume(double volume, const App& app);
    void toggleMute(const App& app);
    void setOutput(std::optional<std::string> output, const App& app);
    void reset(const App& app);
    // Meters are on screen.
    void setMetering(bool on);
    bool metering() const { return m_metering; }
    void requestPermission();

    // --- the steps, also for tests
    void refresh();
    void reconcile();
    void meter();
    // The one key of a stream's program: its desktop entry, else its executable, else the id the
    // program gives itself, else "pid:" and its process id.
    std::string keyOf(const AudioProcess& process) const;
    const std::map<std::string, std::unique_ptr<TapEngine>>& engines() const { return m_engines; }
    const TapEngine* analysis() const { return m_analysis.get(); }
    bool meterTimerRuns() const { return m_meterTimer.active(); }
    double sampleRate() const { return m_sampleRate; }

    // The stored form: JSON with "volume", "muted" and, when there is one, "output" per key.
    static std::string encode(const Rules& rules);
    // Rule by rule: the readable ones, and whether anything was not.
    struct Decoded {
        Rules rules;
        bool damaged = false;
    };
    static Decoded decode(std::string_view text);

    // Makes the hub's mixer on the host's taps, with its apply step "mixer" (running while the
    // setting is on), its shutdown step, `onLevels` going to the hub's spectrum levels, and the
    // hub's one-second step that points `spectrumFor` at the player while the island shows music.
    static std::shared_ptr<Mixer> forHub(FeatureHub& hub, AudioHost& host);
    // Whether the island shows music now: collapsed, its activity is the music; expanded, its
    // first tab is open.
    static bool islandShowsMusic(FeatureHub& hub);

private:
    struct Described {
        std::string key;
        std::string name;
        std::optional<std::string> path;
    };
    Described described(const AudioProcess& process) const;
    DefaultsStore& defaults() const;
    void load();
    void save();
    void changed(Field field);
    void changeRule(const App& app, const std::function<void(Rule&)>& change);
    std::string targetOutput(const Rule& rule) const;
    std::string defaultOutputUID() const;
    bool sameProcesses(const TapEngine& engine, const App& app) const;
    const App* app(const std::string& key) const;
    void reconcileAnalysis();
    void updateMeterTimer();
    void readRate();
    std::string spectrumKeyOf(std::int32_t pid) const;

    Hosts m_hosts;
    std::unique_ptr<DesktopEntries> m_entries;
    int m_ownPid;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    std::vector<App> m_apps;
    Rules m_rules;
    AudioCapturePermission::State m_permission;
    std::map<std::string, float> m_peaks;
    bool m_active = false;
    bool m_swept = false;
    AudioSystem m_system;

    std::map<std::string, std::unique_ptr<TapEngine>> m_engines;
    std::unique_ptr<TapEngine> m_analysis;
    std::int32_t m_analysisPid = 0;
    Timer m_refreshTimer;
    Timer m_meterTimer;
    SpectrumAnalyzer m_analyzer;
    std::map<std::string, base::WallTime> m_failed;
    bool m_metering = false;
    std::string m_spectrumKey;
    double m_sampleRate = 48000;
    std::int32_t m_spectrumFor = 0;

    std::map<int, std::function<void(Field)>> m_observers;
    int m_nextObserver = 1;
};

} // namespace pelmora
