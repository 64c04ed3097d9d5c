// SPDX-License-Identifier: MIT
#include "faceunlock/LockScan.h"

#include "faceunlock/FaceVault.h"
#include "spine/SuiteSettings.h"

#include <cmath>
#include <cstdio>

namespace pelmora {

namespace {

base::WallTime::duration wall(std::chrono::duration<double> seconds) {
    return std::chrono::duration_cast<base::WallTime::duration>(seconds);
}

} // namespace

LockScan::LockScan(Hosts hosts) : m_hosts(std::move(hosts)) {
    if (!m_hosts.startCamera)
        m_hosts.startCamera = [this](int every, FaceCamera::Handler handler) {
            m_hosts.service.camera().start(every, std::move(handler));
        };
    if (!m_hosts.stopCamera)
        m_hosts.stopCamera = [this] { m_hosts.service.camera().stop(); };
}

LockScan::~LockScan() {
    m_alive.reset();
}

void LockScan::attach(const std::shared_ptr<LockScan>& scan) {
    FaceUnlock::LockCycle cycle;
    cycle.locked = [scan](FaceUnlock&) { scan->locked(); };
    cycle.unlocked = [scan](FaceUnlock&) { scan->unlocked(); };
    cycle.screenSlept = [scan](FaceUnlock&) { scan->slept(); };
    cycle.screenWoke = [scan](FaceUnlock&) { scan->woke(); };
    cycle.stopped = [scan](FaceUnlock&) { scan->stopped(); };
    scan->m_hosts.service.setLockCycle(std::move(cycle));
}

void LockScan::later(Duration delay, std::function<void()> work) {
    std::weak_ptr<int> alive = m_alive;
    loop().after(delay, [alive, work = std::move(work)] {
        if (!alive.expired())
            work();
    });
}

void LockScan::syncPolicy() {
    m_policy.lastPasswordUnlock = m_hosts.service.lastPasswordUnlock();
}

void LockScan::locked() {
    syncPolicy();
    if (m_policy.lockedAt && now() - *m_policy.lockedAt < sameLock)
        return;
    log("locked");
    m_policy.lockedAt = now();
    m_policy.failures = 0;
    m_policy.displayAsleep = m_hosts.service.displayAsleep();
    m_entering = false;
    m_typedAt.reset();
    m_typedFailed = false;
    std::weak_ptr<int> alive = m_alive;
    m_poll = Timer(loop(), loop().every(pollEvery, [this, alive] {
        if (!alive.expired())
            check();
    }));
    showResting();
    if (m_hosts.service.settings().faceUnlockRightAway.get()) {
        const auto lock = m_policy.lockedAt;
        later(wall(UnlockPolicy::graceAfterLock) + std::chrono::milliseconds(50), [this, lock] {
            syncPolicy();
            if (m_policy.lockedAt == lock && !m_scanning && !m_entering && !m_typedAt &&
                m_policy.shouldScan(now(), now()))
                beginScan(true);
        });
    }
}

void LockScan::check() {
    if (m_scanning || m_entering || m_typedAt || m_policy.displayAsleep)
        return;
    syncPolicy();
    const double idle = m_hosts.screen->secondsSinceInput();
    if (!std::isfinite(idle))
        return; // no idle figure: only a wake or the right-away scan may start one
    const base::WallTime lastInput = now() - wall(std::chrono::duration<double>(idle));
    if (lastInput <= m_scanEnded)
        return;
    if (m_policy.passwordNeeded(now())) {
        if (island().phase() != LockIsland::Phase::needsPassword)
            showResting();
    } else if (m_policy.shouldScan(lastInput, now())) {
        beginScan(false);
    }
}

void LockScan::slept() {
    m_policy.displayAsleep = true;
    endScan(false);
    island().hide();
}

void LockScan::woke() {
    m_policy.displayAsleep = false;
    if (!m_policy.lockedAt)
        return;
    syncPolicy();
    if (!m_scanning && !m_entering && !m_typedAt && m_policy.shouldScan(now(), now()))
        beginScan(false);
    else
        showResting();
}

void LockScan::showResting() {
    if (!m_policy.lockedAt || m_policy.displayAsleep)
        return;
    syncPolicy();
    island().show(m_policy.passwordNeeded(now()) || m_typedFailed
                      ? LockIsland::Phase::needsPassword
                      : LockIsland::Phase::locked);
}

void LockScan::beginScan(bool steady) {
    const auto& prints = m_hosts.service.prints();
    if (!m_hosts.service.cameraAllowed() || prints.empty())
        return;
    m_scanning = true;
    m_hosts.service.setScanning(true);
    m_match.emplace(prints, static_cast<int>(m_hosts.service.enrolled().size()),
                    m_hosts.service.settings().faceUnlockBlink.get(),
                    steady ? FaceUnlock::steadyFrames : FaceMatch::framesNeeded);
    m_scanStarted = now();
    island().show(LockIsland::Phase::scanning);
    m_hosts.screen->wake();
    std::weak_ptr<int> alive = m_alive;
    m_keepAwake = Timer(loop(), loop().every(keepAwakeEvery, [this, alive] {
        if (!alive.expired())
            m_hosts.screen->wake();
    }));
    RunLoop* mainLoop = &loop();
    m_hosts.startCamera(printEvery, [mainLoop, alive, this](std::optional<FaceFrame> frame) {
        mainLoop->post([alive, this, frame = std::move(frame)] {
            if (!alive.expired())
                take(frame);
        });
    });
    const auto started = m_scanStarted;
    later(wall(std::chrono::duration<double>(FaceUnlock::scanLength)), [this, started] {
        if (m_scanning && m_scanStarted == started)
            endScan(false);
    });
}

void LockScan::take(const std::optional<FaceFrame>& frame) {
    if (!m_scanning || !m_match)
        return;
    if (frame)
        m_match->add(*frame);
    if (m_match->accepted())
        endScan(true);
    else if (m_match->waitingForBlink() && now() - m_scanStarted > blinkHintAfter)
        island().askForBlink();
}

void LockScan::endScan(bool accepted) {
    if (!m_scanning)
        return;
    m_scanning = false;
    m_hosts.service.setScanning(false);
    m_hosts.stopCamera();
    m_keepAwake.cancel();
    m_scanEnded = now();
    std::optional<FaceMatch> match = std::move(m_match);
    m_match.reset();
    if (match) {
        char best[32];
        std::snprintf(best, sizeof best, "%.3f", static_cast<double>(match->best));
        log(std::string("scan ") +
            (FaceMatch::framesNeeded < match->needed ? "after the lock" : "after a touch") + ": " +
            std::to_string(match->seen) + " frames with a face (usually " +
            std::to_string(static_cast<long>(std::lround(match->typicalSize() * 100))) +
            "% of the frame), " + std::to_string(match->matched) + " matched, " +
            std::to_string(match->unlike) + " unlike, " + std::to_string(match->notLooking) +
            " not looking, best " + best + ", blink " + (match->blink.blinked ? "yes" : "no") +
            (match->needsBlink ? "" : " (not asked)") + " → " +
            (accepted ? "recognized" : "not recognized"));
    }
    if (accepted) {
        m_entering = true;
        m_hosts.service.lastStrong = match ? match->strong : std::vector<FacePrint>{};
        island().show(LockIsland::Phase::recognized);
        enterPassword(0);
        return;
    }
    if (match && match->stranger())
        ++m_policy.failures;
    if (!m_policy.lockedAt || m_policy.displayAsleep)
        return;
    if (!match || match->seen < 1) {
        showResting();
        return;
    }
    island().show(LockIsland::Phase::failed);
    later(failedShown, [this] {
        if (!m_scanning && island().phase() == LockIsland::Phase::failed)
            showResting();
    });
}

void LockScan::enterPassword(int attempt) {
    if (!m_entering || !m_policy.lockedAt)
        return;
    if (m_hosts.screen->passwordFieldIsUp()) {
        std::weak_ptr<int> alive = m_alive;
        m_hosts.service.readPassword([this, alive](const std::string* password) {
            if (alive.expired())
                return;
            if (!password) {
                m_entering = false;
                showResting();
                log("not typed: the keyring didn't give the password without asking");
                return;
            }
            type(Password(new std::string(*password),
                          [](std::string* text) {
                              wipeText(*text);
                              delete text;
                          }),
                 0);
        });
        return;
    }
    if (attempt > fieldTries) {
        m_entering = false;
        showResting();
        log("not typed: the locker never took the keyboard (" + m_hosts.screen->keyboardOwner() +
            ")");
        return;
    }
    later(fieldWait, [this, attempt] { enterPassword(attempt + 1); });
}

void LockScan::type(Password password, int attempt) {
    if (!m_entering || !m_policy.lockedAt) {
        m_entering = false;
        log("not typed: the lock ended before the password went in");
        return;
    }
    if (m_hosts.screen->passwordFieldIsUp()) {
        m_typedAt = now();
        const std::string owner = m_hosts.screen->keyboardOwner();
        if (m_hosts.screen->type(*password)) {
            log("typed the password (" + owner + ")");
            const auto typed = m_typedAt;
            later(wall(UnlockPolicy::typingSettles), [this, typed] {
                m_hosts.screen->settle();
                if (m_policy.lockedAt && m_typedAt == typed) {
                    m_typedFailed = true;
                    showResting();
                    log("typed, but the session stayed locked");
                }
            });
        } else {
            m_typedAt.reset();
            log("stopped typing: the screen was no longer locked");
        }
        m_entering = false;
        return;
    }
    if (attempt > fieldTries) {
        m_entering = false;
        showResting();
        log("not typed: the locker let go of the keyboard (" + m_hosts.screen->keyboardOwner() +
            ")");
        return;
    }
    later(fieldWait, [this, password = std::move(password), attempt]() mutable {
        type(std::move(password), attempt + 1);
    });
}

void LockScan::unlocked() {
    if (!m_policy.lockedAt)
        return;
    const bool byFace = UnlockPolicy::openedByFace(m_typedAt, m_typedFailed, now());
    const bool typingFailed = m_typedFailed;
    stopped();
    if (byFace) {
        log("unlocked by face");
        m_hosts.service.notifyUnlockedByFace();
        m_hosts.service.learn();
        return;
    }
    log("unlocked without the face");
    m_hosts.service.markPasswordUsed();
    syncPolicy();
    if (typingFailed)
        m_hosts.service.checkStoredPassword();
}

void LockScan::stopped() {
    m_hosts.screen->settle();
    m_poll.cancel();
    if (m_scanning)
        endScan(false);
    m_policy.lockedAt.reset();
    m_policy.failures = 0;
    m_entering = false;
    m_typedAt.reset();
    m_typedFailed = false;
    island().hide();
}

} // namespace pelmora
