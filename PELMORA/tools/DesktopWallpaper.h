// SPDX-License-Identifier: MIT
#pragma once

#include "tools/LiveWallpaper.h"
#include "tools/SceneRenderer.h"

#include <QObject>
#include <QWidget>

#include <memory>

#include <memory>
#include <vector>

class QSocketNotifier;

namespace pelmora {

class SessionPresence;
class SleepWatch;
class WallpaperView;
class X11Display;

// The wallpaper on the desktop: one frameless window per screen, typed as the desktop (under the
// icons and every ordinary window), on every workspace and taking no input; all rebuilt when the
// screens change. Its scenes sleep while the machine sleeps or the session is locked, and pause
// while other windows cover theirs whole (X's visibility notices, without a compositor). A desktop
// that draws its own full-screen icon window may cover them. Main thread.
class DesktopWallpaper final : public QObject, public WallpaperDesktop {
public:
    DesktopWallpaper(std::unique_ptr<SleepWatch> sleep, std::unique_ptr<SessionPresence> presence,
                     SceneRenderer::Kind kind = SceneRenderer::Kind::automatic);
    ~DesktopWallpaper() override;

    void show(const Look& look) override;
    void hide() override;

    const std::vector<std::unique_ptr<QWidget>>& windows() const { return m_windows; }
    std::vector<WallpaperView*> views() const;
    bool watching() const { return m_watching; }
    // Screens asleep or the session locked.
    bool asleep() const { return m_sleeping || m_locked; }

private:
    void build();
    void dropWindows();
    void watch();
    void unwatch();
    void screensChanged();
    void readLock();
    void applySleep();

    std::unique_ptr<SleepWatch> m_sleep;
    std::unique_ptr<SessionPresence> m_presence;
    SceneRenderer::Kind m_kind;
    std::shared_ptr<X11Display> m_display;
    // The server's visibility of the windows, on the wallpaper's own connection.
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<std::unique_ptr<QWidget>> m_windows;
    std::vector<QMetaObject::Connection> m_connections;
    Look m_look;
    bool m_watching = false;
    bool m_sleepStarted = false;
    bool m_sleeping = false;
    bool m_locked = false;
};

} // namespace pelmora
