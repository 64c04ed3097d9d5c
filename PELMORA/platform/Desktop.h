// SPDX-License-Identifier: MIT
#pragma once

#include "platform/PlatformHosts.h"

#include "host/SessionAccess.h"

#include <memory>
#include <string>

namespace pelmora {

class PortalHotKeys;

// The desktop services of this session, chosen in this one place: the X11 backends on the
// display (or $DISPLAY), which answer empty and false when there is no display at all.
// Installs itself as the platform hosts until it goes away, the engine's running applications
// included. With a Qt application running, X events are read as they arrive on the main thread.
class Desktop {
public:
    static std::unique_ptr<Desktop> open(RunLoop& loop, const std::string& displayName = {});
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool hasDisplay() const;
    // The desktop's GlobalShortcuts portal when the hot keys go through it (a Wayland session
    // whose desktop offers it); none when they are X11 key grabs.
    PortalHotKeys* portalHotKeys() const;
    // What the session lets the suite do to other programs, decided when it opened: what the
    // permissions, the self-check and the screen probe all report.
    SessionAccess access() const;
    // Reads every X event that has arrived; for loops without Qt.
    void dispatchPending();
    // Waits up to timeoutMs for X events and dispatches them; false when none came.
    bool waitAndDispatch(int timeoutMs);

private:
    struct Parts;
    explicit Desktop(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> m_parts;
};

} // namespace pelmora
