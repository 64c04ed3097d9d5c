// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace pelmora {

// The desktop's notification banners. Posting never fails visibly: without a notification
// server the banner is simply not shown. Main thread.
class NotificationHost {
public:
    virtual ~NotificationHost() = default;
    // Shows a banner at once with the default sound; `id` names the request.
    virtual void post(const std::string& id, const std::string& title, const std::string& body) = 0;
};

// Keeps what was posted, for tests.
class MemoryNotifications final : public NotificationHost {
public:
    struct Posted {
        std::string id, title, body;
        bool operator==(const Posted&) const = default;
    };
    void post(const std::string& id, const std::string& title, const std::string& body) override {
        posted.push_back({id, title, body});
    }
    std::vector<Posted> posted;
};

// The freedesktop notification service on the session bus (org.freedesktop.Notifications).
class FreedesktopNotifications final : public NotificationHost {
public:
    explicit FreedesktopNotifications(std::string appName = "PELMORA");
    void post(const std::string& id, const std::string& title, const std::string& body) override;

private:
    std::string m_appName;
};

} // namespace pelmora
