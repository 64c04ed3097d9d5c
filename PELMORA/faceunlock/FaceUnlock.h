// SPDX-License-Identifier: MIT
#pragma once

#include "faceunlock/FaceAccess.h"
#include "faceunlock/FaceCamera.h"
#include "faceunlock/FaceEngine.h"
#include "faceunlock/FaceLog.h"
#include "faceunlock/FaceVault.h"

#include "island/IslandNotice.h"

#include "host/DefaultsStore.h"
#include "host/RunLoop.h"
#include "host/SessionPresence.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

class SuiteSettings;

// The face-unlock service: while switched on and set up it holds the enrolled prints from the
// vault and watches the session's lock; it tells the person about missing permissions and
// set-up problems with island notices, keeps its log, learns new looks after unlocks by face
// and offers the set-up window the operations that store, replace and remove an enrolment.
// Main thread; keychain work runs on a worker and comes back through the loop, late results of
// an earlier start dropped.
class FaceUnlock {
public:
    static constexpr double scanLength = 6.0;
    static constexpr int steadyFrames = 7;
    static constexpr const char* passwordUsedKey = "suite.faceUnlockPasswordUsed";
    static constexpr const char* toldBootKey = "faceUnlockToldBoot";
    static constexpr Duration waitingNoticeDelay = std::chrono::seconds(8);
    static constexpr Duration readinessDelay = std::chrono::seconds(3);

    // What the lock cycle (the scans at the lock screen) does when the session locks and
    // unlocks; nothing until it is installed.
    struct LockCycle {
        std::function<void(FaceUnlock&)> locked = nullptr;
        std::function<void(FaceUnlock&)> unlocked = nullptr;
        std::function<void(FaceUnlock&)> screenSlept = nullptr;
        std::function<void(FaceUnlock&)> screenWoke = nullptr;
        // The service stops (switched off, or the program ends).
        std::function<void(FaceUnlock&)> stopped = nullptr;
    };
    // How often the display's power state is read: the X server announces no change of it.
    static constexpr Duration displayPoll = std::chrono::seconds(1);

    struct Hosts {
        RunLoop& loop;
        SuiteSettings& settings;
        DefaultsStore& defaults;
        std::shared_ptr<FaceVault> vault;
        std::shared_ptr<FaceEngine> engine;
        std::unique_ptr<FaceCamera> camera;
        std::shared_ptr<SessionPresence> presence;
        std::shared_ptr<FaceLog> log;
        std::shared_ptr<FaceAccess> access;
        std::function<void(IslandNotice)> notify;
        // Seconds since the machine started; none when unknown.
        std::function<std::optional<double>()> uptime;
        // Runs keychain and password work away from the main thread; none: a thread of its own
        // for each piece (a keyring question may stay open as long as the person likes).
        std::function<void(std::function<void()>)> background = nullptr;
    };

    explicit FaceUnlock(Hosts hosts);
    ~FaceUnlock();
    FaceUnlock(const FaceUnlock&) = delete;
    FaceUnlock& operator=(const FaceUnlock&) = delete;

    // Makes the service when the hub starts and adds the apply step "faceUnlock".
    static void install();
    // Opens the set-up window (`passwordOnly`: only the password step); installed by the window.
    static void setSetupOpener(std::function<void(bool passwordOnly)> opener);
    static void openSetup(bool passwordOnly);
    // The service while one lives.
    static FaceUnlock* shared();

    // --- observable
    bool ready() const { return m_ready; }
    bool scanning() const { return m_scanning; }
    // Why the last switching on did not take; none after one that did, or before any.
    enum class Blocker { none, noNetwork, noCamera };
    Blocker blocker() const { return m_blocker; }
    int observe(std::function<void()> changed);
    void unobserve(int id);

    // --- switching
    void apply(bool enabled);
    void retryAccess();
    // Stops watching and lets the prints go, the setting left as it is (the program ends).
    void shutdown() { stop(); }
    bool running() const { return m_running; }
    bool loading() const { return m_loading; }
    int generation() const { return m_generation; }

    // --- for the set-up window; store and replacePassword may run on any thread.
    bool store(const std::vector<FacePrint>& prints, const std::string& password) const;
    bool replacePassword(const std::string& password) const;
    void saved();
    void remove();

    // --- for the lock cycle
    void setLockCycle(LockCycle cycle) { m_cycle = std::move(cycle); }
    void markPasswordUsed();
    void learn();
    void checkStoredPassword();
    FaceCamera& camera() { return *m_hosts.camera; }
    const std::vector<FacePrint>& enrolled() const { return m_enrolled; }
    const std::vector<FacePrint>& learned() const { return m_learned; }
    const std::vector<FacePrint>& prints() const { return m_prints; }
    std::vector<FacePrint> lastStrong;
    std::optional<base::WallTime> lastPasswordUnlock() const { return m_lastPasswordUnlock; }
    std::optional<base::WallTime> lockedAt() const { return m_lockedAt; }
    bool displayAsleep() const { return m_displayAsleep; }
    void log(std::string message) const;
    RunLoop& loop() { return m_hosts.loop; }
    SuiteSettings& settings() { return m_hosts.settings; }
    void setScanning(bool scanning) { m_scanning = scanning; }
    bool cameraAllowed() const { return m_hosts.access && m_hosts.access->cameraAllowed(); }
    void notifyUnlockedByFace() const;
    // Reads the stored password without asking the person, away from the main thread; `done`
    // runs on the loop with it (none when the keychain would not give it), unless the service
    // went away meanwhile. The text is wiped after `done`.
    void readPassword(std::function<void(const std::string*)> done);

private:
    void start();
    void stop();
    void loaded(FaceVault::Loaded result);
    void checkReadiness();
    void askForAccess(bool waiting);
    void lockChanged();
    void readDisplayPower();
    void inBackground(std::function<void()> work);
    void post(IslandNotice notice) const;
    void setReady(bool ready);
    void setBlocker(Blocker blocker);
    void turnOff();

    Hosts m_hosts;
    bool m_scanning = false;
    bool m_ready = false;
    Blocker m_blocker = Blocker::none;
    bool m_running = false;
    bool m_loading = false;
    int m_generation = 0;
    bool m_firstApply = true;
    bool m_watching = false;
    bool m_sessionLocked = false;
    bool m_displayAsleep = false;
    std::optional<base::WallTime> m_lastPasswordUnlock;
    std::optional<base::WallTime> m_lockedAt;
    std::vector<FacePrint> m_enrolled;
    std::vector<FacePrint> m_learned;
    std::vector<FacePrint> m_prints;
    LockCycle m_cycle;
    Timer m_waitingTimer;
    Timer m_readinessTimer;
    Timer m_lockCheck;
    Timer m_displayCheck;
    std::vector<std::pair<int, std::function<void()>>> m_observers;
    int m_nextObserver = 1;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // How background work reaches the main loop; closed when the service goes, so work that
    // ends later posts nothing.
    struct LoopGate;
    std::shared_ptr<LoopGate> m_gate;
};

// Seconds since the machine started, from /proc/uptime under `root`; none when unreadable.
std::optional<double> systemUptime(const std::filesystem::path& root = "/");

} // namespace pelmora
