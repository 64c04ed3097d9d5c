// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

// Whether the person is at this machine: the login session's lock (logind's "LockedHint", else
// whether the desktop's screen saver is active), the lid (logind's "LidClosed") and the seconds
// since the last input (the X screen-saver extension).
// Each answer is absent when its source cannot be read. Main thread.
class SessionPresence {
public:
    virtual ~SessionPresence() = default;
    virtual std::optional<bool> locked() const = 0;
    // logind's answer alone (the session's LockedHint on the system bus). The screen saver's
    // answer comes from whoever owns its name on the session bus, which any program of the
    // session may take; logind's cannot be given that way. None when logind does not answer.
    virtual std::optional<bool> lockedBySystem() const { return std::nullopt; }
    virtual std::optional<bool> lidClosed() const = 0;
    virtual std::optional<double> idleSeconds() const = 0;
    // The process of the window in front (the window manager's active window); none when
    // no window is active or its process is not named.
    virtual std::optional<std::int32_t> frontPid() const { return std::nullopt; }
    // Calls back as soon as a source says the session was locked or unlocked (the answer of
    // locked() may follow a moment later); replaces the callback given before. Sources that
    // announce nothing never call.
    virtual void watchLock(std::function<void()> changed) { (void)changed; }
    // Whether the display is powered down (DPMS standby, suspend or off); none where the display
    // server has no power management.
    virtual std::optional<bool> displayAsleep() const { return std::nullopt; }
    // Whether the X server's screen saver is on (its own blanking, or a locker that covers the
    // screen through it); none where the server cannot tell.
    virtual std::optional<bool> screenSaverOn() const { return std::nullopt; }

    // Whether no one can see the screen: the session locked (no locker here lets a window above
    // it), the display asleep or the screen saver on. An unknown answer counts as seen.
    bool screenUnseen() const {
        return locked().value_or(false) || displayAsleep().value_or(false) || screenSaverOn().value_or(false);
    }

    // Locked, or no input for at least `seconds`.
    bool away(double seconds) const {
        if (locked().value_or(false))
            return true;
        const auto idle = idleSeconds();
        return idle && *idle >= seconds;
    }
};

// The Linux sources: logind on the system bus (the session of this process, else the
// session named by XDG_SESSION_ID) and XScreenSaver on the display named by DISPLAY.
// Every presence of the program shares one reader of the lock, on a thread of its own from the
// first call to locked() or watchLock() on; it reads when a source announces a change and asks
// once a second only while a source is there but does not answer. locked() answers with the
// latest reading: a bus that is slow to answer never holds up the caller. Until the first
// reading it is unknown. The X display is shared too.
class LinuxSessionPresence final : public SessionPresence {
public:
    LinuxSessionPresence();
    ~LinuxSessionPresence() override;
    LinuxSessionPresence(const LinuxSessionPresence&) = delete;
    LinuxSessionPresence& operator=(const LinuxSessionPresence&) = delete;

    std::optional<bool> locked() const override;
    std::optional<bool> lockedBySystem() const override;
    std::optional<bool> lidClosed() const override;
    std::optional<double> idleSeconds() const override;
    std::optional<std::int32_t> frontPid() const override;
    // logind's Lock and Unlock and changes of LockedHint for the session, and the desktop screen
    // saver's ActiveChanged.
    void watchLock(std::function<void()> changed) override;
    // The X server's DPMS state.
    std::optional<bool> displayAsleep() const override;
    // The screen-saver extension's state.
    std::optional<bool> screenSaverOn() const override;

private:
    struct Display;
    struct Shared;
    Display* display() const;
    std::shared_ptr<Shared> m_shared;
    int m_watcher = 0; // this presence's place among the shared reader's watchers
};

// A presence held in memory: tests and machines without a session.
class MemorySessionPresence final : public SessionPresence {
public:
    std::optional<bool> lockedValue;
    // Whether lockedValue stands for logind's answer (else for a screen saver's on the session bus).
    bool lockFromSystem = true;
    std::optional<bool> lidValue;
    std::optional<double> idleValue;
    std::optional<std::int32_t> frontValue;
    std::optional<bool> asleepValue;
    std::optional<bool> saverValue;
    std::optional<bool> screenSaverOn() const override { return saverValue; }
    std::optional<std::int32_t> frontPid() const override { return frontValue; }
    std::optional<bool> displayAsleep() const override { return asleepValue; }
    std::function<void()> lockWatcher;
    void watchLock(std::function<void()> changed) override { lockWatcher = std::move(changed); }
    std::optional<bool> locked() const override { return lockedValue; }
    std::optional<bool> lockedBySystem() const override { return lockFromSystem ? lockedValue : std::nullopt; }
    std::optional<bool> lidClosed() const override { return lidValue; }
    std::optional<double> idleSeconds() const override { return idleValue; }
};

} // namespace pelmora
