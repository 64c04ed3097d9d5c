// SPDX-License-Identifier: MIT
#pragma once

#include "host/DockSource.h"
#include "windows/DockPreview.h"
#include "windows/Switcher.h"
#include "windows/WindowCatalog.h"
#include "windows/WindowSnapping.h"
#include "windows/WindowTweaks.h"

#include <filesystem>
#include <map>
#include <memory>

class QWidget;

namespace pelmora {

class HotKeyCenter;
class InputTap;
class SuiteSettings;

// The window tools' hub: the catalogue and the window switcher, switched on and off from the
// feature settings each time they are applied. Made when the feature hub starts. Main thread.
class WindowsSuite {
public:
    using SurfaceMaker = std::function<std::unique_ptr<SwitcherSurface>(SwitcherModel&)>;
    // On the shared input tap, hot keys and keyboard of the installed desktop.
    WindowsSuite(RunLoop& loop, std::unique_ptr<WindowSource> source, WindowCaptureHost& capture, SurfaceMaker surface);
    WindowsSuite(RunLoop& loop, std::unique_ptr<WindowSource> source, WindowCaptureHost& capture, SurfaceMaker surface,
                 Switcher::Effects effects, InputTap& tap, HotKeyCenter& keys, KeyboardGrabHost& keyboard);
    ~WindowsSuite();

    // Makes the suite on this desktop when the feature hub starts and adds its apply step
    // ("windows") and shutdown step.
    static void install();
    // The suite made last, while it lives; nullptr otherwise.
    static WindowsSuite* shared();
    // The switcher's panel at scale 2 with sample windows: "panels-switcher.png".
    static bool dump(const std::filesystem::path& folder);
    // The quit panel in hold mode and the dock preview of sample windows: "panels-quit-hud.png",
    // "panels-dock-preview.png".
    static bool dumpTweaks(const std::filesystem::path& folder);

    // False in a Wayland session, where other programs' windows and keys are out of reach: the
    // switcher, the dock previews and the tweaks then stay off whatever the settings say.
    bool sessionAllows = true;

    WindowCatalog& catalog() { return m_catalog; }
    Switcher& switcher() { return *m_switcher; }
    // Keyboard and drag snapping, when the suite has them (the installed one does); none otherwise.
    WindowSnapping* snapping() { return m_snapping.get(); }
    void setSnapping(std::unique_ptr<WindowSnapping> snapping);
    WindowTweaks& tweaks() { return *m_tweaks; }
    DockPreview& dock() { return *m_dock; }

    // Starts the catalogue, turns the switcher on or off ("switcher", "switcherCommandTab",
    // "switcherPreviews"), then the dock previews ("dockPreview"), then the window tweaks ("quitGuard", "quitGuardDouble", "quitOnClose",
    // "quitOnCloseApps", "greenButton"), then starts the shared input tap.
    void apply(const SuiteSettings& settings);
    // Turns the switcher off, giving back its keys.
    void shutdown();

    // Told after an apply, shutdown or retry that changed which of the switcher's or the snapping
    // keys were refused.
    int observeRefused(std::function<void()> observer);
    void unobserveRefused(int id);
    // Asks the window manager again for every key it refused; done every kRetry while some are
    // refused, as it may have let them go, and whenever the windows card is shown.
    void retryRefused();
    static constexpr std::chrono::seconds kRetry{10};
    // The snapping keys the window manager holds, as the person presses them ("Ctrl+Alt+←").
    std::vector<std::string> refusedSnapKeys();
    // The windows card's own row in the features pane: while the window manager holds some of
    // the switcher's or the snapping keys, a notice naming them; hidden otherwise. It follows
    // later applies and retries by itself.
    QWidget* keysRow(QWidget* parent);

private:
    using Refused = std::pair<std::vector<std::string>, std::vector<std::string>>;
    Refused refusedNow();
    void refusedMayHaveChanged(const Refused& before);
    void scheduleRetry();

    RunLoop& m_loop;
    Timer m_retry;

    std::unique_ptr<WindowSource> m_source;
    WindowCatalog m_catalog;
    std::unique_ptr<Switcher> m_switcher;
    std::unique_ptr<WindowSnapping> m_snapping;
    NoDockSource m_dockSource;
    std::unique_ptr<DockPreview> m_dock;
    std::unique_ptr<WindowTweaks> m_tweaks;
    bool m_previews = true;
    std::map<int, std::function<void()>> m_refusedObservers;
    int m_nextObserver = 1;
    // Lets the rows know whether the suite is still there.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace pelmora
