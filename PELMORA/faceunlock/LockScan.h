// SPDX-License-Identifier: MIT
#pragma once

#include "faceunlock/FaceFrame.h"
#include "faceunlock/FaceMatch.h"
#include "faceunlock/FaceUnlock.h"
#include "faceunlock/LockIsland.h"
#include "faceunlock/LockScreen.h"
#include "faceunlock/UnlockPolicy.h"

#include <memory>
#include <optional>
#include <string>

namespace pelmora {

// What face unlock does between a lock and the next unlock: it decides when a camera scan may
// start, matches the frames against the prints, shows its progress on the lock island, types
// the stored password into the locker once the face is recognised, and at the unlock tells
// whether the face opened the session. Main thread; camera frames are moved to the loop.
class LockScan {
public:
    static constexpr Duration sameLock = std::chrono::seconds(5);
    static constexpr Duration pollEvery = std::chrono::milliseconds(150);
    static constexpr Duration keepAwakeEvery = std::chrono::seconds(2);
    static constexpr Duration blinkHintAfter = std::chrono::seconds(1);
    static constexpr Duration failedShown = std::chrono::milliseconds(900);
    static constexpr Duration fieldWait = std::chrono::milliseconds(250);
    static constexpr int fieldTries = 7;
    static constexpr int printEvery = 2;

    struct Hosts {
        FaceUnlock& service;
        std::shared_ptr<LockScreen> screen;
        std::unique_ptr<LockIsland> island;
        // The camera; none: the service's.
        std::function<void(int printEvery, FaceCamera::Handler)> startCamera = nullptr;
        std::function<void()> stopCamera = nullptr;
    };

    explicit LockScan(Hosts hosts);
    ~LockScan();
    LockScan(const LockScan&) = delete;
    LockScan& operator=(const LockScan&) = delete;

    // Hands the service the hooks that run this cycle; the hooks keep it alive.
    static void attach(const std::shared_ptr<LockScan>& scan);

    void locked();
    void unlocked();
    void slept();
    void woke();
    void stopped();

    const UnlockPolicy& policy() const { return m_policy; }
    LockIsland& island() { return *m_hosts.island; }
    bool entering() const { return m_entering; }
    std::optional<base::WallTime> typedAt() const { return m_typedAt; }
    bool typedFailed() const { return m_typedFailed; }
    bool scanning() const { return m_scanning; }
    std::optional<FaceMatch> const& match() const { return m_match; }

private:
    using Password = std::shared_ptr<std::string>;
    void check();
    void showResting();
    void beginScan(bool steady);
    void take(const std::optional<FaceFrame>& frame);
    void endScan(bool accepted);
    void enterPassword(int attempt);
    void type(Password password, int attempt);
    void syncPolicy();
    void log(std::string line) const { m_hosts.service.log(std::move(line)); }
    base::WallTime now() const { return m_hosts.service.loop().now(); }
    RunLoop& loop() const { return m_hosts.service.loop(); }
    void later(Duration delay, std::function<void()> work);

    Hosts m_hosts;
    UnlockPolicy m_policy;
    bool m_scanning = false;
    std::optional<FaceMatch> m_match;
    base::WallTime m_scanStarted{};
    base::WallTime m_scanEnded{};
    bool m_entering = false;
    std::optional<base::WallTime> m_typedAt;
    bool m_typedFailed = false;
    Timer m_poll;
    Timer m_keepAwake;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
