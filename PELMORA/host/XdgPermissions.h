// SPDX-License-Identifier: MIT
#pragma once

#include "host/PermissionHost.h"
#include "host/SessionAccess.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pelmora {

// The permissions of a Linux desktop session. Accessibility and Screen Recording are granted
// as far as the session offers them (SessionAccess, decided once at start-up). The
// suite may show notifications when a freedesktop notification server owns its name on the
// session bus. The login item is an XDG autostart entry whose command line carries
// "--login-launch". There are no settings pages to open and no stored decisions to forget.
class XdgPermissions final : public PermissionHost {
public:
    struct Options {
        // The program's own executable; the probe and the autostart entry run it.
        std::filesystem::path executable;
        // Where autostart entries live ($XDG_CONFIG_HOME/autostart).
        std::filesystem::path autostartFolder;
        // What the session offers.
        SessionAccess access;
        // Ends the application (after a relaunch was arranged).
        std::function<void()> quit;
    };

    explicit XdgPermissions(Options options);
    ~XdgPermissions() override;

    static constexpr const char* kEntryName = "pelmora.desktop";
    static constexpr const char* kLoginFlag = "--login-launch";
    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart.
    static std::filesystem::path defaultAutostartFolder();
    // The entry's text for an executable, its path quoted for the Exec key.
    static std::string entryText(const std::filesystem::path& executable);

    bool accessibilityTrusted(bool prompt) override;
    bool screenPreflight() override;
    void requestScreenAccess() override {}
    void notificationSettings(std::function<void(NotificationAuthorization)> answer) override;
    void requestNotifications(std::function<void(bool)> answer) override;
    LoginStatus loginStatus() override;
    std::optional<std::string> registerLogin() override;
    std::optional<std::string> unregisterLogin() override;
    void openLoginItems() override {}
    void openSettings(PermissionKind) override {}
    void forgetStaleGrant(const std::string&) override {}
    bool canProbe() override;
    void probeScreen(std::function<void(bool)> answer) override;
    void relaunch() override;

private:
    void serverPresent(std::function<void(bool)> answer);
    std::filesystem::path entry() const { return m_options.autostartFolder / kEntryName; }

    Options m_options;
    std::mutex m_threadsLock;
    std::vector<std::thread> m_threads;
};

} // namespace pelmora
