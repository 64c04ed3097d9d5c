// SPDX-License-Identifier: MIT
#pragma once

#include "host/AccessibilityHost.h"
#include "host/AppListHost.h"
#include "host/EventTapHost.h"
#include "host/HotKeyHost.h"
#include "host/KeyboardGrabHost.h"
#include "host/RunLoop.h"
#include "host/ScreenHost.h"

#include <OstrelMac/MacSystem.h>

#include <memory>

namespace pelmora {

class WindowCaptureHost; // host/WindowCaptureHost.h, which brings Qt's picture types

// The desktop services behind AX, ScreenSpace, RunningApps, HotKeyCenter::shared(),
// InputTap::shared(), Keys and the engine's workspace. Installed once at start-up; until then,
// and for any member left null, a desktop with no display stands in: reads are empty, writes
// false.
struct PlatformHosts {
    AccessibilityHost* accessibility = nullptr;
    ScreenHost* screens = nullptr;
    AppListHost* apps = nullptr;
    HotKeyHost* hotKeys = nullptr;
    EventTapHost* events = nullptr;
    RunLoop* loop = nullptr; // the main loop; without one, Keys waits for nothing
    // The running applications as the engine's tools and context read them, from any thread.
    std::shared_ptr<ostrel::Workspace> workspace = nullptr;
    // The keyboard taken whole for a while (the window switcher while it is open).
    KeyboardGrabHost* keyboard = nullptr;
    // Pictures of other programs' windows.
    WindowCaptureHost* windowShots = nullptr;
};

// The hosts must outlive every use; installing again replaces them (tests do, per case).
void installPlatformHosts(const PlatformHosts& hosts);
const PlatformHosts& platformHosts();

// Installs hosts for the life of a scope and puts the earlier ones back afterwards.
class ScopedPlatformHosts {
public:
    explicit ScopedPlatformHosts(const PlatformHosts& hosts);
    ~ScopedPlatformHosts();
    ScopedPlatformHosts(const ScopedPlatformHosts&) = delete;
    ScopedPlatformHosts& operator=(const ScopedPlatformHosts&) = delete;

private:
    PlatformHosts m_previous;
};

} // namespace pelmora
