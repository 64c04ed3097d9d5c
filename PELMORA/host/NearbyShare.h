// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// A phone or computer nearby that takes files and links.
struct NearbyDevice {
    std::string id;
    std::string name;
    bool operator==(const NearbyDevice&) const = default;
};

// What sends files and links to devices nearby. Main thread only.
class NearbyShare {
public:
    virtual ~NearbyShare() = default;
    // The paired devices reachable now; none when no service that sends answers.
    virtual std::optional<std::vector<NearbyDevice>> devices() = 0;
    // Sends a file:// URL or a web address; whether the service took it.
    virtual bool send(const std::string& deviceId, const std::string& url) = 0;
};

// KDE Connect's daemon on the session bus: its paired, reachable devices and each one's share
// plugin.
class KdeConnectShare final : public NearbyShare {
public:
    std::optional<std::vector<NearbyDevice>> devices() override;
    bool send(const std::string& deviceId, const std::string& url) override;
};

} // namespace pelmora
