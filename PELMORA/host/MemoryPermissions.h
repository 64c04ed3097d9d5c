// SPDX-License-Identifier: MIT
#pragma once

#include "host/PermissionHost.h"

#include <string>
#include <vector>

namespace pelmora {

// Permissions held in memory: tests set what the system would say and read what was asked.
// Answers come at once, on the calling thread, unless held (then answerHeld() delivers them).
class MemoryPermissions final : public PermissionHost {
public:
    bool trusted = false;
    bool preflight = false;
    NotificationAuthorization notification = NotificationAuthorization::notDetermined;
    bool notificationAnswer = true;
    LoginStatus login = LoginStatus::notRegistered;
    // What registering turns the status into, and the failure it reports.
    LoginStatus afterRegister = LoginStatus::enabled;
    std::optional<std::string> registerError;
    bool probeAvailable = true;
    bool probeAnswer = false;
    // Probe answers wait for answerProbes().
    bool holdProbes = false;

    // What was asked, in order ("prompt", "screenRequest", "open:accessibility", "forget:Accessibility",
    // "loginItems", "register", "unregister", "relaunch", "probe", "notificationRequest").
    std::vector<std::string> calls;

    bool accessibilityTrusted(bool prompt) override {
        if (prompt)
            calls.push_back("prompt");
        return trusted;
    }
    bool screenPreflight() override { return preflight; }
    void requestScreenAccess() override { calls.push_back("screenRequest"); }
    void notificationSettings(std::function<void(NotificationAuthorization)> answer) override { answer(notification); }
    void requestNotifications(std::function<void(bool)> answer) override {
        calls.push_back("notificationRequest");
        answer(notificationAnswer);
    }
    LoginStatus loginStatus() override { return login; }
    std::optional<std::string> registerLogin() override {
        calls.push_back("register");
        if (!registerError)
            login = afterRegister;
        return registerError;
    }
    std::optional<std::string> unregisterLogin() override {
        calls.push_back("unregister");
        login = LoginStatus::notRegistered;
        return std::nullopt;
    }
    void openLoginItems() override { calls.push_back("loginItems"); }
    void openSettings(PermissionKind kind) override {
        static const char* names[] = {"accessibility", "screen", "notifications", "login"};
        calls.push_back(std::string("open:") + names[int(kind)]);
    }
    void forgetStaleGrant(const std::string& service) override { calls.push_back("forget:" + service); }
    bool canProbe() override { return probeAvailable; }
    void probeScreen(std::function<void(bool)> answer) override {
        calls.push_back("probe");
        if (holdProbes)
            m_held.push_back(std::move(answer));
        else
            answer(probeAnswer);
    }
    void relaunch() override { calls.push_back("relaunch"); }

    void answerProbes() {
        auto held = std::move(m_held);
        m_held.clear();
        for (auto& answer : held)
            answer(probeAnswer);
    }

private:
    std::vector<std::function<void(bool)>> m_held;
};

} // namespace pelmora
