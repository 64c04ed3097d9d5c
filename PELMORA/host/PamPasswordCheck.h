// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// Asks PAM whether a password is an account's login password: the service's authentication
// stack (the program's own service, which on Debian falls back to "other" and so to
// common-auth) with the password handed over in memory only. Synchronous and slow (a failed
// check waits PAM's delay); any thread.
class PamPasswordCheck {
public:
    // `configFolder`: read the service's stack from there instead of /etc/pam.d (tests).
    explicit PamPasswordCheck(std::string service = "pelmora",
                              std::optional<std::filesystem::path> configFolder = std::nullopt);

    // False for an empty password and for every PAM failure, which it does not report further.
    bool verify(std::string_view user, std::string_view password) const;
    // The account this process runs as; empty when it has no name.
    static std::string currentUser();

private:
    std::string m_service;
    std::optional<std::filesystem::path> m_configFolder;
};

} // namespace pelmora
