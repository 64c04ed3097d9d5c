// SPDX-License-Identifier: MIT
#include "panel/PermissionCenter.h"

#include <vector>

namespace pelmora {

namespace {

constexpr const char* kAxRequested = "axRequested";
constexpr const char* kScreenRequested = "screenRequested";

} // namespace

PermissionCenter::PermissionCenter(RunLoop& loop, DefaultsStore& defaults, PermissionHost& host)
    : m_loop(loop), m_defaults(defaults), m_host(host) {}

PermissionCenter::~PermissionCenter() = default;

int PermissionCenter::observe(std::function<void(Field)> observer) {
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void PermissionCenter::unobserve(int id) { m_observers.erase(id); }

void PermissionCenter::changed(Field field) {
    std::vector<std::function<void(Field)>> observers;
    for (const auto& [id, observer] : m_observers)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer(field);
}

void PermissionCenter::set(PermissionState& field, PermissionState value, Field which) {
    if (field == value)
        return;
    field = value;
    changed(which);
}

bool PermissionCenter::screenRequested() const { return m_defaults.boolean(kScreenRequested).value_or(false); }

void PermissionCenter::refreshFast() {
    if (assumeGranted) {
        set(m_accessibility, PermissionState::granted, Field::accessibility);
        set(m_screen, PermissionState::granted, Field::screen);
        return;
    }
    const bool trusted = m_host.accessibilityTrusted(false);
    const PermissionState ax = trusted ? PermissionState::granted
                               : m_defaults.boolean(kAxRequested).value_or(false) ? PermissionState::denied
                                                                                  : PermissionState::notDetermined;
    if (ax != m_accessibility) {
        const bool wasGranted = m_accessibility == PermissionState::granted;
        set(m_accessibility, ax, Field::accessibility);
        if (wasGranted != trusted && onAccessibilityChange)
            onAccessibilityChange(trusted);
    }
    const PermissionState screen = (m_host.screenPreflight() || m_liveScreenGrant) ? PermissionState::granted
                                   : screenRequested()                             ? PermissionState::denied
                                                                                   : PermissionState::notDetermined;
    set(m_screen, screen, Field::screen);
}

void PermissionCenter::refreshLogin() {
    switch (m_host.loginStatus()) {
    case LoginStatus::enabled:
        set(m_login, PermissionState::granted, Field::login);
        break;
    case LoginStatus::requiresApproval:
        set(m_login, PermissionState::requiresApproval, Field::login);
        break;
    case LoginStatus::notRegistered:
    case LoginStatus::notFound:
        set(m_login, PermissionState::denied, Field::login);
        break;
    }
}

void PermissionCenter::refresh() {
    refreshFast();
    if (assumeGranted)
        return;
    refreshLogin();
    if (screenRequested() && !m_host.screenPreflight() &&
        (!m_lastProbe || m_loop.now() - *m_lastProbe > kProbeSpacing))
        probeScreen(nullptr);
    std::weak_ptr<int> alive = m_alive;
    m_host.notificationSettings([this, alive, &loop = m_loop](NotificationAuthorization answer) {
        loop.post([this, alive, answer] {
            if (alive.expired())
                return;
            PermissionState state = PermissionState::notDetermined;
            if (answer == NotificationAuthorization::denied)
                state = PermissionState::denied;
            else if (answer == NotificationAuthorization::authorized)
                state = PermissionState::granted;
            set(m_notifications, state, Field::notifications);
        });
    });
}

void PermissionCenter::probeScreen(std::function<void(bool)> completion) {
    if (m_probing || !m_host.canProbe()) {
        if (completion)
            completion(screenGranted());
        return;
    }
    m_probing = true;
    m_lastProbe = m_loop.now();
    std::weak_ptr<int> alive = m_alive;
    m_host.probeScreen([this, alive, &loop = m_loop, completion = std::move(completion)](bool answer) mutable {
        loop.post([this, alive, answer, completion = std::move(completion)] {
            if (alive.expired())
                return;
            m_probing = false;
            m_liveScreenGrant = answer;
            refreshFast();
            if (completion)
                completion(screenGranted());
        });
    });
}

void PermissionCenter::confirmScreen(std::function<void(bool)> completion) {
    if (screenGranted()) {
        completion(true);
        return;
    }
    probeScreen(std::move(completion));
}

bool PermissionCenter::awaitingAccessibility() const {
    return m_accessibility != PermissionState::granted && m_accessibilityAskedAt &&
           m_loop.now() - *m_accessibilityAskedAt < kAccessibilityWait;
}

void PermissionCenter::startTimer() {
    if (m_timer.active())
        return;
    m_timer = Timer(m_loop, m_loop.every(kPollInterval, [this, alive = std::weak_ptr<int>(m_alive)] {
                        if (!alive.expired())
                            tick();
                    }));
}

void PermissionCenter::startPolling() {
    m_visible = true;
    startTimer();
}

void PermissionCenter::stopPolling() {
    m_visible = false;
    if (!awaitingAccessibility())
        m_timer.cancel();
}

void PermissionCenter::tick() {
    ++m_polls;
    refreshFast();
    if (m_visible && m_polls % 4 == 0)
        refresh();
    if (!m_visible && !awaitingAccessibility())
        m_timer.cancel();
}

void PermissionCenter::requestAccessibility() {
    m_accessibilityAskedAt = m_loop.now();
    startTimer();
    if (m_host.accessibilityTrusted(false)) {
        m_host.openSettings(PermissionKind::accessibility);
    } else {
        m_host.forgetStaleGrant("Accessibility");
        m_defaults.set(kAxRequested, true);
        m_host.accessibilityTrusted(true);
    }
    refreshFast();
}

void PermissionCenter::requestScreenRecording() {
    if (m_host.screenPreflight()) {
        m_host.openSettings(PermissionKind::screen);
    } else {
        m_host.forgetStaleGrant("ScreenCapture");
        m_defaults.set(kScreenRequested, true);
        m_host.requestScreenAccess();
    }
    refreshFast();
}

void PermissionCenter::requestNotifications(std::function<void(bool)> completion) {
    if (m_notifications == PermissionState::denied) {
        m_host.openSettings(PermissionKind::notifications);
        if (completion)
            completion(false);
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    m_host.requestNotifications([this, alive, &loop = m_loop, completion = std::move(completion)](bool granted) mutable {
        loop.post([this, alive, granted, completion = std::move(completion)] {
            if (!alive.expired())
                set(m_notifications, granted ? PermissionState::granted : PermissionState::denied,
                    Field::notifications);
            if (completion)
                completion(granted);
        });
    });
}

void PermissionCenter::openSettings(PermissionKind kind) {
    if (kind == PermissionKind::login)
        m_host.openLoginItems();
    else
        m_host.openSettings(kind);
}

void PermissionCenter::setLogin(bool on) {
    if (m_loginError) {
        m_loginError.reset();
        changed(Field::loginError);
    }
    if (auto error = on ? m_host.registerLogin() : m_host.unregisterLogin()) {
        m_loginError = std::move(error);
        changed(Field::loginError);
    }
    refreshLogin();
    if (on && m_login == PermissionState::requiresApproval)
        m_host.openLoginItems();
}

void PermissionCenter::relaunch() { m_host.relaunch(); }

} // namespace pelmora
