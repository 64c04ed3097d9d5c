// SPDX-License-Identifier: MIT
#include "platform/Desktop.h"

#include "host/DesktopSession.h"
#include "host/PortalHotKeys.h"
#include "host/ScreenshotPortal.h"
#include "host/X11AppList.h"
#include "host/X11Display.h"
#include "host/X11EventTap.h"
#include "host/X11HotKeys.h"
#include "host/X11KeyboardGrab.h"
#include "host/X11Screens.h"
#include "host/X11WindowCapture.h"
#include "host/X11Windows.h"
#include "host/X11Workspace.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>

namespace pelmora {

struct Desktop::Parts {
    explicit Parts(std::shared_ptr<X11Display> d)
        : display(d), windows(d), screens(d), apps(d), keyboard(d), hotKeys(d), events(d), shots(X11WindowCapture::nameOf(*d)),
          workspace(X11Workspace::make(
              d, DesktopEntries(DesktopEntries::dataDirsFromEnvironment(), DesktopEntries::languageFromEnvironment()))),
          access(SessionAccess::of(*d, SessionAccess::waylandSession())) {}
    std::shared_ptr<X11Display> display;
    X11Windows windows;
    X11Screens screens;
    X11AppList apps;
    // Before the hot keys: the key press that opens a grab is the hot key's alone.
    X11KeyboardGrab keyboard;
    X11HotKeys hotKeys;
    // In a Wayland session whose desktop binds shortcuts for programs: the keys go through it.
    std::unique_ptr<PortalHotKeys> portalKeys;
    X11EventTap events;
    X11WindowCapture shots;
    std::shared_ptr<X11Workspace> workspace;
    SessionAccess access;
    std::unique_ptr<QSocketNotifier> notifier;
    QMetaObject::Connection idle;
    std::unique_ptr<ScopedPlatformHosts> installed;
};

std::unique_ptr<Desktop> Desktop::open(RunLoop& loop, const std::string& displayName) {
    auto parts = std::make_unique<Parts>(X11Display::open(displayName));
    Parts& p = *parts;
    // Other windows' pictures as far as the session lets the suite read the screen.
    p.shots.allowed = p.access.screen;
    // XWayland's key grabs hold only while one of its windows has the keyboard.
    if (QCoreApplication::instance() && DesktopSession::current().wayland() &&
        ScreenshotPortal::offers(QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                 1500))
        p.portalKeys = std::make_unique<PortalHotKeys>(loop);
    HotKeyHost* hotKeys = p.portalKeys ? static_cast<HotKeyHost*>(p.portalKeys.get()) : &p.hotKeys;
    p.installed = std::make_unique<ScopedPlatformHosts>(
        PlatformHosts{&p.windows, &p.screens, &p.apps, hotKeys, &p.events, &loop, p.workspace, &p.keyboard, &p.shots});
    if (p.display->connected() && QCoreApplication::instance()) {
        p.notifier = std::make_unique<QSocketNotifier>(p.display->fd(), QSocketNotifier::Read);
        X11Display* display = p.display.get();
        QObject::connect(p.notifier.get(), &QSocketNotifier::activated, [display] { display->dispatchPending(); });
        // Xlib reads events into its own queue while it waits for replies; those never wake
        // the notifier, so the queue is also emptied each time the loop is about to sleep.
        if (auto* dispatcher = QCoreApplication::eventDispatcher())
            p.idle = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                      [display] { display->dispatchQueued(); });
    }
    return std::unique_ptr<Desktop>(new Desktop(std::move(parts)));
}

Desktop::Desktop(std::unique_ptr<Parts> parts) : m_parts(std::move(parts)) {}

Desktop::~Desktop() {
    QObject::disconnect(m_parts->idle);
    m_parts->notifier.reset();
    m_parts->installed.reset();
}

PortalHotKeys* Desktop::portalHotKeys() const { return m_parts->portalKeys.get(); }
bool Desktop::hasDisplay() const { return m_parts->display->connected(); }
SessionAccess Desktop::access() const { return m_parts->access; }
void Desktop::dispatchPending() { m_parts->display->dispatchPending(); }
bool Desktop::waitAndDispatch(int timeoutMs) { return m_parts->display->waitAndDispatch(timeoutMs); }

} // namespace pelmora
