// SPDX-License-Identifier: MIT
#include "platform/PlatformHosts.h"

#include "host/MemoryAccessibility.h"
#include "host/MemoryAppList.h"
#include "host/MemoryEventTap.h"
#include "host/MemoryHotKeys.h"
#include "host/MemoryKeyboardGrab.h"
#include "host/MemoryScreens.h"
#include "host/MemoryWindowCapture.h"

namespace pelmora {

namespace {

// What a session without a display offers: nothing to read, nothing accepts a write.
struct NoDisplay {
    NoDisplay() {
        accessibility.isTrusted = false;
        events.isTrusted = false;
        events.refuseTap = true;
        events.refusePosts = true;
        hotKeys.refuseAll = true;
        // No desktop takes keys at all, so a refusal says nothing of another program.
        hotKeys.refuseHandler = true;
        keyboard.refuse = true;
        windowShots.allowed = false;
    }
    MemoryAccessibility accessibility;
    MemoryScreens screens;
    MemoryAppList apps;
    MemoryHotKeys hotKeys;
    MemoryEventTap events;
    MemoryKeyboardGrab keyboard;
    MemoryWindowCapture windowShots;
    std::shared_ptr<ostrel::MemoryWorkspace> workspace = std::make_shared<ostrel::MemoryWorkspace>();
};

NoDisplay& noDisplay() {
    static NoDisplay* instance = new NoDisplay(); // never released: used until exit
    return *instance;
}

PlatformHosts g_installed;
PlatformHosts g_effective;

void refresh() {
    NoDisplay& fallback = noDisplay();
    g_effective = g_installed;
    if (!g_effective.accessibility)
        g_effective.accessibility = &fallback.accessibility;
    if (!g_effective.screens)
        g_effective.screens = &fallback.screens;
    if (!g_effective.apps)
        g_effective.apps = &fallback.apps;
    if (!g_effective.hotKeys)
        g_effective.hotKeys = &fallback.hotKeys;
    if (!g_effective.events)
        g_effective.events = &fallback.events;
    if (!g_effective.keyboard)
        g_effective.keyboard = &fallback.keyboard;
    if (!g_effective.windowShots)
        g_effective.windowShots = &fallback.windowShots;
    if (!g_effective.workspace)
        g_effective.workspace = fallback.workspace;
}

} // namespace

void installPlatformHosts(const PlatformHosts& hosts) {
    g_installed = hosts;
    refresh();
}

const PlatformHosts& platformHosts() {
    if (!g_effective.accessibility)
        refresh();
    return g_effective;
}

ScopedPlatformHosts::ScopedPlatformHosts(const PlatformHosts& hosts) : m_previous(g_installed) {
    installPlatformHosts(hosts);
}

ScopedPlatformHosts::~ScopedPlatformHosts() { installPlatformHosts(m_previous); }

} // namespace pelmora
