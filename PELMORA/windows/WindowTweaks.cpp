// SPDX-License-Identifier: MIT
#include "windows/WindowTweaks.h"

#include "host/FileManagerHost.h"
#include "island/IslandNotice.h"
#include "platform/AX.h"
#include "platform/InputTap.h"
#include "platform/ScreenSpace.h"
#include "platform/PlatformHosts.h"
#include "platform/kit/IconCache.h"
#include "platform/kit/Palette.h"
#include "spine/SuiteSettings.h"
#include "windows/SwitcherPanel.h"
#include "windows/WindowCatalog.h"
#include "windows/WindowPhrases.h"
#include "windows/WindowSource.h"

#include <QGuiApplication>
#include <QScreen>

#include <signal.h>

#include <cmath>

namespace pelmora {

namespace {

using namespace InputEventType;

Duration tweakSeconds(double s) { return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s)); }

double heldSince(base::WallTime then, base::WallTime now) { return std::chrono::duration<double>(now - then).count(); }

// Within 6 points in x, y, width and height: the window is where it was put.
bool nearlySameFrame(const Rect& a, const Rect& b) {
    return std::abs(a.origin.x - b.origin.x) <= 6 && std::abs(a.origin.y - b.origin.y) <= 6 &&
           std::abs(a.size.width - b.size.width) <= 6 && std::abs(a.size.height - b.size.height) <= 6;
}

QImage appIconOf(const WindowSource::App& app) {
    std::optional<QIcon> icon;
    if (app.bundleID)
        icon = IconCache::shared().icon(*app.bundleID);
    if (!icon && app.path)
        icon = IconCache::shared().iconForPath(*app.path);
    if (!icon || icon->isNull())
        return {};
    return icon->pixmap(64, 64).toImage();
}

WindowTweaks::App tweakApp(const WindowSource::App& app, bool withIcon) {
    WindowTweaks::App out;
    out.pid = app.pid;
    out.name = app.name;
    out.appId = app.bundleID;
    if (withIcon)
        out.icon = appIconOf(app);
    return out;
}

} // namespace

WindowTweaks::Effects WindowTweaks::Effects::desktop(WindowSource& source, std::function<void(IslandNotice)> notify) {
    Effects e;
    WindowSource* s = &source;
    e.frontApp = [s]() -> std::optional<App> {
        const auto front = s->frontPid();
        if (!front || *front == s->ownPid())
            return std::nullopt;
        for (const WindowSource::App& app : s->regularApps())
            if (app.pid == *front)
                return tweakApp(app, true);
        return std::nullopt;
    };
    e.runningApps = [s] {
        std::vector<App> out;
        for (const WindowSource::App& app : s->regularApps()) {
            out.push_back(tweakApp(app, false));
            out.back().executable = platformHosts().apps->executablePath(app.pid).value_or("");
        }
        return out;
    };
    e.windowCount = [](std::int32_t pid) -> std::optional<int> {
        const auto list = AX::windowList(pid);
        if (!list)
            return std::nullopt;
        return int(std::count_if(list->begin(), list->end(), [](const AXElement& w) { return AX::isStandardWindow(w); }));
    };
    e.quitApp = [](std::int32_t pid) {
        // Each window is asked to close, as its close button would, so the program can ask to save.
        for (const AXElement& w : AX::windows(pid))
            AX::close(w);
    };
    e.endApp = [](const App& app) {
        // A program with no window left to ask gets the polite request to end, which lets it
        // clean up; nothing is killed.
        const auto windows = AX::windows(app.pid);
        for (const AXElement& w : windows)
            AX::close(w);
        if (!windows.empty() || app.pid <= 1 || app.executable.empty())
            return;
        if (platformHosts().apps->executablePath(app.pid) == app.executable)
            ::kill(app.pid, SIGTERM);
    };
    e.isFileManager = [](const std::string& appId) { return LinuxFileManagers().isFileManager(appId); };
    e.visibleFrame = [](const Rect& window) {
        std::vector<std::pair<QRect, QRect>> screens;
        const QScreen* primary = QGuiApplication::primaryScreen();
        if (primary)
            screens.emplace_back(primary->geometry(), primary->availableGeometry());
        for (const QScreen* screen : QGuiApplication::screens())
            if (screen != primary)
                screens.emplace_back(screen->geometry(), screen->availableGeometry());
        return ScreenSpace::toAX(SwitcherPanel::visibleFrame(ScreenSpace::screen(window).frame, screens));
    };
    e.notify = std::move(notify);
    e.ownPid = source.ownPid();
    return e;
}

WindowTweaks::WindowTweaks(RunLoop& loop, InputTap& tap, WindowCatalog& catalog, const QuitHud::SurfaceMaker& hud,
                           Effects effects)
    : m_loop(loop), m_tap(tap), m_catalog(catalog), m_effects(std::move(effects)), m_hud(loop, hud),
      m_self(std::make_shared<WindowTweaks*>(this)) {}

WindowTweaks::~WindowTweaks() {
    *m_self = nullptr;
    m_tap.remove("quit");
    m_tap.remove("green");
    if (!m_quitRefused)
        m_tap.releaseKey(kQ, InputFlags::command);
}

WindowTweaks::Switches WindowTweaks::Switches::of(const SuiteSettings& settings) {
    return Switches{settings.greenButton.get(), settings.quitGuard.get(), settings.quitGuardDouble.get(),
                    settings.quitOnClose.get(), settings.quitOnCloseApps.get()};
}

void WindowTweaks::apply(const Switches& settings) {
    std::weak_ptr<WindowTweaks*> weak = m_self;
    const auto reach = [weak]() -> WindowTweaks* {
        auto self = weak.lock();
        return self ? *self : nullptr;
    };
    using namespace InputEventType;
    m_greenUnsupported = false;
    if (settings.greenButton && !m_tap.dropsClicks()) {
        // Taking plain clicks needs input that can keep a click from its window; without it the
        // window manager's own button is left as it is.
        m_greenUnsupported = true;
        m_tap.remove("green");
    } else if (settings.greenButton) {
        if (!m_tap.has("green"))
            m_tap.add("green", kGreenPriority, {leftMouseDown, leftMouseUp},
                      [reach](std::uint32_t type, const InputEvent& event) -> std::optional<InputEvent> {
                          WindowTweaks* self = reach();
                          return self ? self->greenClick(type, event) : std::optional<InputEvent>(event);
                      });
    } else {
        m_tap.remove("green");
        m_swallowUp = false;
    }

    m_doubleTap = settings.quitGuardDouble;

    if (settings.quitGuard) {
        if (!m_tap.has("quit")) {
            // Ctrl+Q must wait for the guard's answer; a session that cannot hold it back would
            // quit the application anyway, so the guard stays off there.
            m_quitRefused = !m_tap.holdKey(kQ, InputFlags::command);
            if (!m_quitRefused)
                m_tap.add("quit", kQuitPriority, {keyDown, keyUp, flagsChanged},
                          [reach](std::uint32_t type, const InputEvent& event) -> std::optional<InputEvent> {
                              WindowTweaks* self = reach();
                              return self ? self->quitKey(type, event) : std::optional<InputEvent>(event);
                          });
        }
    } else {
        if (m_tap.has("quit"))
            m_tap.releaseKey(kQ, InputFlags::command);
        m_tap.remove("quit");
        m_quitRefused = false;
        cancelHold();
    }

    m_closeApps.clear();
    if (settings.quitOnClose)
        for (const std::string& id : settings.quitOnCloseApps)
            m_closeApps.insert(id);
    if (!m_closeApps.empty()) {
        if (!m_closeTimer.active())
            m_closeTimer = Timer(m_loop, m_loop.every(tweakSeconds(kPollSeconds), [reach] {
                                     if (WindowTweaks* self = reach())
                                         self->pollClosers();
                                 }));
    } else {
        m_closeTimer.cancel();
        m_hadWindows.clear();
        m_emptyReads.clear();
        m_followed.clear();
    }
}

std::optional<InputEvent> WindowTweaks::quitKey(std::uint32_t type, const InputEvent& event) {
    if (type == flagsChanged) {
        if (holding() && !(event.flags & InputFlags::command))
            cancelHold();
        return event;
    }
    if (event.keyCode != kQ)
        return event;
    if (type == keyUp) {
        if (!holding())
            return event;
        cancelHold();
        return std::nullopt;
    }
    if (type != keyDown)
        return event;
    // Ctrl stands for both command and control here, so only Shift and Alt must be absent.
    if ((event.flags & (InputFlags::shift | InputFlags::option | InputFlags::command)) != InputFlags::command)
        return event;
    const std::optional<App> app = m_effects.frontApp();
    if (!app)
        return event;
    if (app->appId && m_effects.isFileManager && m_effects.isFileManager(*app->appId))
        return event;
    if (event.autoRepeat)
        return std::nullopt;
    const base::WallTime now = m_loop.now();
    if (!m_doubleTap) {
        if (holding())
            return std::nullopt;
        m_holdStart = now;
        m_holdApp = *app;
        m_hud.show(app->name, app->icon, QuitHud::Mode::holding(kHold));
        std::weak_ptr<WindowTweaks*> weak = m_self;
        m_holdTimer = Timer(m_loop, m_loop.after(tweakSeconds(kHold), [weak] {
                                auto self = weak.lock();
                                if (self && *self)
                                    (*self)->fireQuit();
                            }));
        return std::nullopt;
    }
    if (m_lastTap && m_lastTap->pid == app->pid && heldSince(m_lastTap->at, now) < kDoubleWindow) {
        m_lastTap.reset();
        m_hud.hide();
        return event;
    }
    m_lastTap = Tap{app->pid, now};
    m_hud.show(app->name, app->icon, QuitHud::Mode::again());
    return std::nullopt;
}

void WindowTweaks::cancelHold() {
    m_holdTimer.cancel();
    if (!holding())
        return;
    m_holdStart.reset();
    m_holdApp.reset();
    m_hud.hide();
}

void WindowTweaks::fireQuit() {
    if (!holding() || !m_holdApp)
        return;
    m_holdStart.reset();
    m_holdTimer.cancel();
    m_hud.complete();
    // While the keys are held the guard has the keyboard, so a synthetic Ctrl+Q would come back
    // to it: the application is asked to quit directly, in front or not.
    m_effects.quitApp(m_holdApp->pid);
}

void WindowTweaks::pollClosers() {
    std::map<std::int32_t, App> watched;
    for (App& app : m_effects.runningApps())
        if (app.appId && m_closeApps.contains(*app.appId)) {
            m_followed[app.pid] = app;
            watched.emplace(app.pid, std::move(app));
        }
    // A program whose last window has gone is no longer among the desktop's applications, which
    // are known by their windows: it is followed by its process until that ends.
    std::erase_if(m_followed, [&](const auto& f) { return !f.second.appId || !m_closeApps.contains(*f.second.appId); });
    for (const auto& [pid, app] : m_followed)
        watched.emplace(pid, app);
    if (watched.empty()) {
        m_hadWindows.clear();
        return;
    }
    // The display connection belongs to the main thread; the read is a few window properties.
    std::map<std::int32_t, int> counts;
    std::vector<App> apps;
    for (const auto& [pid, app] : watched) {
        if (auto count = m_effects.windowCount(pid))
            counts[pid] = *count;
        else
            m_followed.erase(pid); // gone, or unreadable: followed again once it shows a window
        apps.push_back(app);
    }
    closers(counts, apps);
}

void WindowTweaks::closers(const std::map<std::int32_t, int>& counts, const std::vector<App>& apps) {
    // Not a structured binding: clang 14 cannot capture one in a lambda.
    for (const auto& counted : counts) {
        const std::int32_t pid = counted.first;
        const int count = counted.second;
        if (count > 0) {
            m_hadWindows[pid] = true;
            m_emptyReads[pid] = 0;
            continue;
        }
        if (!m_hadWindows[pid])
            continue;
        if (++m_emptyReads[pid] < 2)
            continue;
        const auto app = std::find_if(apps.begin(), apps.end(), [pid](const App& a) { return a.pid == pid; });
        if (app == apps.end())
            continue;
        m_hadWindows.erase(pid);
        m_emptyReads.erase(pid);
        m_followed.erase(pid);
        QImage icon = app->icon;
        if (icon.isNull() && app->appId)
            if (auto themed = IconCache::shared().icon(*app->appId); themed && !themed->isNull())
                icon = themed->pixmap(64, 64).toImage();
        m_effects.endApp(*app);
        if (!m_effects.notify)
            continue;
        IslandNotice notice("xmark.circle.fill", Palette::secondary(), app->name);
        notice.detail = std::string(WindowPhrases::quitAfterClose.text());
        notice.image = icon;
        notice.style = IslandNotice::Style::info;
        notice.duration = kNoticeSeconds;
        m_effects.notify(std::move(notice));
    }
}

std::optional<InputEvent> WindowTweaks::greenClick(std::uint32_t type, const InputEvent& event) {
    if (type == leftMouseUp) {
        if (!m_swallowUp)
            return event;
        m_swallowUp = false;
        return std::nullopt;
    }
    if (type != leftMouseDown)
        return event;
    if (event.flags & (InputFlags::shift | InputFlags::control | InputFlags::option | InputFlags::command))
        return event;
    const Point p = event.location;
    const auto hit = m_catalog.windowAt(p);
    if (!hit || hit->pid == m_effects.ownPid)
        return event;
    const double dx = p.x - hit->frame.origin.x, dy = p.y - hit->frame.origin.y;
    if (!(dx > 36 && dx < 110 && dy > 0 && dy < 48))
        return event;
    const AXElement element = AX::elementAt(p);
    if (!element)
        return event;
    const auto role = AX::role(element);
    const auto subrole = AX::subrole(element);
    if (role != "AXButton" || !subrole || (*subrole != "AXFullScreenButton" && *subrole != "AXZoomButton"))
        return event;
    AXElement window = AX::element(element, "AXWindow");
    if (!window)
        window = AX::windowContaining(element);
    if (!window)
        return event;
    m_swallowUp = true;
    const auto frame = AX::frame(window);
    if (!frame)
        return std::nullopt;
    const Rect vis = m_effects.visibleFrame(*frame);
    // Frames saved for windows that have gone would only wait for a number used again.
    const auto onScreen = m_catalog.zOrder();
    if (!onScreen.empty())
        std::erase_if(m_zoomed, [&](const auto& entry) { return !onScreen.contains(entry.first); });
    // A window without a number has nothing to keep its frame under: it is filled, never restored.
    auto number = AX::windowID(window);
    if (number == 0u)
        number.reset();
    const auto saved = number ? m_zoomed.find(*number) : m_zoomed.end();
    if (nearlySameFrame(*frame, vis) && saved != m_zoomed.end()) {
        AX::setFrame(window, saved->second);
        m_zoomed.erase(saved);
    } else {
        if (number)
            m_zoomed[*number] = *frame;
        AX::setFrame(window, vis);
    }
    if (m_effects.flash)
        m_effects.flash(AX::frame(window).value_or(vis));
    return std::nullopt;
}

} // namespace pelmora
