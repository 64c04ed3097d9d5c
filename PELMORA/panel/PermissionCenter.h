// SPDX-License-Identifier: MIT
#pragma once

#include "host/DefaultsStore.h"
#include "host/PermissionHost.h"
#include "host/RunLoop.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pelmora {

enum class PermissionState { granted, denied, notDetermined, requiresApproval };

// The one place that knows the four permissions the suite relies on: reads them, asks for
// them, opens their settings, keeps the login item and re-reads everything each second while
// the main panel is open (and for 15 minutes after an Accessibility request). Main thread.
class PermissionCenter {
public:
    enum class Field { accessibility, screen, notifications, login, loginError };

    static constexpr Duration kPollInterval = std::chrono::seconds(1);
    static constexpr Duration kAccessibilityWait = std::chrono::seconds(900);
    static constexpr Duration kProbeSpacing = std::chrono::seconds(6);

    PermissionCenter(RunLoop& loop, DefaultsStore& defaults, PermissionHost& host);
    ~PermissionCenter();
    PermissionCenter(const PermissionCenter&) = delete;
    PermissionCenter& operator=(const PermissionCenter&) = delete;

    PermissionState accessibility() const { return m_accessibility; }
    PermissionState screen() const { return m_screen; }
    PermissionState notifications() const { return m_notifications; }
    PermissionState login() const { return m_login; }
    const std::optional<std::string>& loginError() const { return m_loginError; }
    bool accessibilityGranted() const { return m_accessibility == PermissionState::granted; }
    bool screenGranted() const { return m_screen == PermissionState::granted; }
    bool notificationsGranted() const { return m_notifications == PermissionState::granted; }
    bool screenRequested() const;

    // Preview: Accessibility and Screen Recording read granted and nothing is asked of the
    // system. Set before the first refresh.
    bool assumeGranted = false;
    std::function<void(bool)> onAccessibilityChange;

    int observe(std::function<void(Field)> observer);
    void unobserve(int id);

    void refresh();
    void startPolling();
    void stopPolling();
    void requestAccessibility();
    void requestScreenRecording();
    void requestNotifications(std::function<void(bool)> completion);
    void openSettings(PermissionKind kind);
    // Answers true at once when granted, else with a fresh probe's answer.
    void confirmScreen(std::function<void(bool)> completion);
    void setLogin(bool on);
    void relaunch();

    // For tests and the settings card.
    bool polling() const { return m_timer.active(); }
    int polls() const { return m_polls; }
    bool probing() const { return m_probing; }

private:
    void refreshFast();
    void refreshLogin();
    void probeScreen(std::function<void(bool)> completion);
    void tick();
    bool awaitingAccessibility() const;
    void startTimer();
    void set(PermissionState& field, PermissionState value, Field which);
    void changed(Field field);

    RunLoop& m_loop;
    DefaultsStore& m_defaults;
    PermissionHost& m_host;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    PermissionState m_accessibility = PermissionState::notDetermined;
    PermissionState m_screen = PermissionState::notDetermined;
    PermissionState m_notifications = PermissionState::notDetermined;
    PermissionState m_login = PermissionState::denied;
    std::optional<std::string> m_loginError;
    Timer m_timer;
    int m_polls = 0;
    bool m_visible = false;
    std::optional<base::WallTime> m_accessibilityAskedAt;
    bool m_liveScreenGrant = false;
    bool m_probing = false;
    std::optional<base::WallTime> m_lastProbe;

    std::map<int, std::function<void(Field)>> m_observers;
    int m_nextObserver = 1;
};

} // namespace pelmora
