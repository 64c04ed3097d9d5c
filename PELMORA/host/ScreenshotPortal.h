// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace pelmora {

struct PortalRequest;

// The desktop's screenshot service for sandboxed and Wayland programs: xdg-desktop-portal's
// Screenshot interface on the session bus. The portal asks the person where it must and writes
// the picture itself; its answer comes as a Response signal of the request it hands back.
// Main thread, with Qt's event loop running.
class ScreenshotPortal {
public:
    enum class Answer {
        taken,       // `file` holds the picture
        refused,     // the person said no, or the desktop did not allow it
        unavailable, // no portal with a Screenshot interface answers
    };
    struct Result {
        Answer answer = Answer::unavailable;
        std::filesystem::path file;
    };

    explicit ScreenshotPortal(QDBusConnection bus = QDBusConnection::sessionBus());
    ~ScreenshotPortal();
    ScreenshotPortal(const ScreenshotPortal&) = delete;
    ScreenshotPortal& operator=(const ScreenshotPortal&) = delete;

    // One screenshot; `done` is called once, later, unless the portal object goes first.
    // interactive: the portal lets the person choose an area or a window.
    void take(bool interactive, std::function<void(Result)> done);

    // Whether the portal offers that interface ("org.freedesktop.portal.Screenshot",
    // "org.freedesktop.portal.GlobalShortcuts", ...): it answers for the interface's version.
    // Blocks up to `timeoutMs`.
    static bool offers(QDBusConnection bus, const QString& interface, int timeoutMs = 3000);

    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";

private:
    void forget(int id);

    QDBusConnection m_bus;
    int m_next = 0;
    // The requests not yet answered; one answered goes once its answer has been delivered.
    std::map<int, std::unique_ptr<PortalRequest>> m_requests;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
