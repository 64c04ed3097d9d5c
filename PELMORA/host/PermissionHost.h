// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace pelmora {

enum class PermissionKind { accessibility, screen, notifications, login };

// What the system says about the suite's notifications.
enum class NotificationAuthorization { notDetermined, denied, authorized, other };

// What the system says about the login item.
enum class LoginStatus { enabled, requiresApproval, notRegistered, notFound };

// The system's permission services as the permission center needs them. Answers that take
// time (notifications, the screen probe) may arrive on any thread. Main thread otherwise.
class PermissionHost {
public:
    virtual ~PermissionHost() = default;

    // Whether this process may read and drive other programs; with prompt, the system asks.
    virtual bool accessibilityTrusted(bool prompt) = 0;
    virtual bool screenPreflight() = 0;
    // Shows the system's screen-capture prompt.
    virtual void requestScreenAccess() = 0;
    virtual void notificationSettings(std::function<void(NotificationAuthorization)> answer) = 0;
    // The answer is whether notifications may be shown.
    virtual void requestNotifications(std::function<void(bool)> answer) = 0;

    virtual LoginStatus loginStatus() = 0;
    // None when it worked; otherwise the system's description of the failure.
    virtual std::optional<std::string> registerLogin() = 0;
    virtual std::optional<std::string> unregisterLogin() = 0;
    virtual void openLoginItems() = 0;
    // The settings page of a kind; nothing when the system has none.
    virtual void openSettings(PermissionKind kind) = 0;
    // Drops the system's stored decision for this program and one service.
    virtual void forgetStaleGrant(const std::string& service) = 0;

    // Runs the program's own executable with "--probe-screen" (5 s at most) away from the
    // main thread; the answer is whether it printed "1". False at once when it cannot run.
    virtual bool canProbe() = 0;
    virtual void probeScreen(std::function<void(bool)> answer) = 0;
    // Starts a new copy of the program once this process has ended.
    virtual void relaunch() = 0;
};

} // namespace pelmora
