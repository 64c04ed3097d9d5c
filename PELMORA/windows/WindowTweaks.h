// SPDX-License-Identifier: MIT
#pragma once

#include "host/EventTapHost.h"
#include "host/RunLoop.h"
#include "windows/QuitHud.h"

#include <QImage>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelmora {

class InputTap;
class SuiteSettings;
class WindowCatalog;
class WindowSource;
struct IslandNotice;

// Three small behaviours on other applications, each from its setting: the quit guard (Ctrl+Q
// quits only after a hold, or on a second press), quitting watched applications once their last
// window has gone, and the zoom button filling the window's screen. Main thread.
class WindowTweaks {
public:
    struct App {
        std::int32_t pid = 0;
        std::string name;
        std::optional<std::string> appId; // the desktop id
        QImage icon;                      // null when it has none
        std::string executable;           // its program, as it was when listed; empty when unknown
    };
    // What the tweaks read of the desktop and do to it; the desktop's by default, tests record.
    struct Effects {
        // The regular application in front; none for this program, an irregular one or none known.
        std::function<std::optional<App>()> frontApp;
        std::function<std::vector<App>()> runningApps;
        // How many standard windows the application shows; none when its list cannot be read.
        std::function<std::optional<int>(std::int32_t pid)> windowCount;
        // Asks the application to quit as its windows' close buttons would (it may ask to save).
        std::function<void(std::int32_t pid)> quitApp;
        // The same for a watched application that has no window left to ask: it is asked to end,
        // unless its process now runs another program (the number was given again).
        std::function<void(const App& app)> endApp;
        std::function<bool(const std::string& appId)> isFileManager;
        // The visible part of the screen holding most of a window, top-left convention.
        std::function<Rect(const Rect& window)> visibleFrame;
        // Shows a window's new footprint for a moment; may be empty.
        std::function<void(const Rect& frame)> flash;
        std::function<void(IslandNotice)> notify;
        std::int32_t ownPid = 0;
        static Effects desktop(WindowSource& source, std::function<void(IslandNotice)> notify);
    };

    static constexpr double kHold = 0.65;
    static constexpr double kDoubleWindow = 1.0;
    static constexpr double kPollSeconds = 1.5;
    static constexpr double kNoticeSeconds = 2.2;
    static constexpr int kQuitPriority = 70;
    static constexpr int kGreenPriority = 60;
    static constexpr std::uint16_t kQ = 12;

    WindowTweaks(RunLoop& loop, InputTap& tap, WindowCatalog& catalog, const QuitHud::SurfaceMaker& hud,
                 Effects effects);
    ~WindowTweaks();
    WindowTweaks(const WindowTweaks&) = delete;
    WindowTweaks& operator=(const WindowTweaks&) = delete;

    // The settings the tweaks follow; all off where other programs are out of reach.
    struct Switches {
        bool greenButton = false;
        bool quitGuard = false;
        bool quitGuardDouble = false;
        bool quitOnClose = false;
        std::vector<std::string> quitOnCloseApps;
        static Switches of(const SuiteSettings& settings);
    };
    // Switches the three behaviours to match the settings; unchanged settings change nothing.
    void apply(const SuiteSettings& settings) { apply(Switches::of(settings)); }
    void apply(const Switches& settings);

    // The shared tap's clients "quit" and "green": the event to pass on, or none when swallowed.
    std::optional<InputEvent> quitKey(std::uint32_t type, const InputEvent& event);
    std::optional<InputEvent> greenClick(std::uint32_t type, const InputEvent& event);

    QuitHud& hud() { return m_hud; }
    Effects& effects() { return m_effects; }
    bool holding() const { return m_holdStart.has_value(); }
    // The session cannot hold Ctrl+Q back (another program has it): the guard stays off.
    bool quitGuardRefused() const { return m_quitRefused; }
    // The session's input cannot keep a click from its window: the zoom button tweak stays off.
    bool greenButtonUnsupported() const { return m_greenUnsupported; }
    const std::set<std::string>& watched() const { return m_closeApps; }
    bool polling() const { return m_closeTimer.active(); }
    const std::map<std::uint32_t, Rect>& zoomed() const { return m_zoomed; }

private:
    void cancelHold();
    void fireQuit();
    void pollClosers();
    void closers(const std::map<std::int32_t, int>& counts, const std::vector<App>& apps);

    RunLoop& m_loop;
    InputTap& m_tap;
    WindowCatalog& m_catalog;
    Effects m_effects;
    bool m_swallowUp = false;
    std::map<std::uint32_t, Rect> m_zoomed;
    bool m_doubleTap = false;
    std::optional<base::WallTime> m_holdStart;
    std::optional<App> m_holdApp;
    Timer m_holdTimer;
    struct Tap {
        std::int32_t pid;
        base::WallTime at;
    };
    std::optional<Tap> m_lastTap;
    QuitHud m_hud;
    Timer m_closeTimer;
    std::set<std::string> m_closeApps;
    std::map<std::int32_t, bool> m_hadWindows;
    std::map<std::int32_t, int> m_emptyReads;
    std::map<std::int32_t, App> m_followed; // watched applications seen running, by pid
    bool m_quitRefused = false;
    bool m_greenUnsupported = false;
    std::shared_ptr<WindowTweaks*> m_self;
};

} // namespace pelmora
