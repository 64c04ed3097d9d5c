// SPDX-License-Identifier: MIT
#pragma once

#include "host/KeyboardGrabHost.h"
#include "host/RunLoop.h"
#include "windows/SwitcherModel.h"
#include "windows/WindowCatalog.h"

#include <functional>
#include <memory>

namespace pelmora {

class HotKeyCenter;
class InputTap;

// Where the switcher's panel is drawn. The desktop's is a floating glass panel holding
// SwitcherView; tests record the calls.
class SwitcherSurface {
public:
    virtual ~SwitcherSurface() = default;
    // Shows (or moves) the panel to frame, bottom-left convention; fades it in when animated.
    virtual void present(const Rect& frame, bool animated) = 0;
    virtual void fadeOut() = 0;
    // The visible frame of the screen under the pointer, bottom-left convention.
    virtual Rect screenFrame() = 0;
    // The pointer, bottom-left convention.
    virtual Point pointer() = 0;
};

// A switcher of windows in place of the desktop's own: Alt+Tab (Alt+Shift+Tab backwards) over
// the windows of every regular application, Alt+` over the front application's; with the
// Ctrl+Tab option on, Ctrl+Tab too. The opening combinations are key grabs (HotKeyCenter), so no
// other program sees them; while it is open the switcher holds the keyboard, and each key and
// the release of the modifier come through the shared input tap as the client "switcher".
// Main thread.
class Switcher {
public:
    enum class Action { quit, close, minimize, hide };
    // What the switcher does to other applications; the desktop's by default, tests record.
    struct Effects {
        std::function<void(const WindowEntry&)> activate;
        std::function<void(std::int32_t pid)> activateApp;
        std::function<void(std::int32_t pid)> quitApp;
        std::function<void(std::int32_t pid)> hideApp;
        std::function<void(const AXElement&)> closeWindow;
        std::function<void(const AXElement&)> minimizeWindow;
        static Effects desktop();
    };
    // The marks of a key down that came from one of the switcher's own key grabs.
    static constexpr std::int64_t kGrabbedCombination = 0x53575443; // "SWTC"
    static constexpr std::uint16_t kTab = 48, kGrave = 50, kReturn = 36, kSpace = 49, kEscape = 53, kLeft = 123,
                                   kRight = 124, kDown = 125, kUp = 126, kW = 13, kM = 46, kH = 4, kQ = 12;
    static constexpr int kPriority = 50;
    static constexpr double kShowDelay = 0.11;

    Switcher(RunLoop& loop, WindowCatalog& catalog, InputTap& tap, HotKeyCenter& keys, KeyboardGrabHost& keyboard,
             std::unique_ptr<SwitcherSurface> surface, Effects effects = Effects::desktop());
    ~Switcher();
    Switcher(const Switcher&) = delete;
    Switcher& operator=(const Switcher&) = delete;

    // Read at each opening: whether tiles show window pictures.
    std::function<bool()> previewsWanted = [] { return true; };

    // Registers the tap client and the key grabs when missing; Ctrl+Tab joins or leaves them.
    void enable(bool commandTab);
    // Removes the client and every key grab, and closes an open switcher.
    void disable();
    bool enabled() const;
    bool commandTab() const { return m_commandTab; }
    // The names of the key grabs the desktop refused at the last enable(); none once disabled.
    const std::vector<std::string>& refused() const { return m_refused; }
    // While enabled, asks the desktop again for the keys it refused.
    void retry();
    // The keys of a grab's name as the person presses them ("Alt+Shift+Tab"); empty for a name
    // the switcher does not grab.
    static std::string keys(const std::string& name);

    // The shared tap's client: answers the event to pass on, or none when swallowed.
    std::optional<InputEvent> handle(std::uint32_t type, const InputEvent& event);
    // Brings the window of an entry to the front; an entry without one starts its application
    // again from its desktop entry, or raises the application when it has none.
    static void activate(const WindowEntry& entry);

    SwitcherModel& model() { return m_model; }
    bool isOpen() const { return m_open; }
    bool isVisible() const { return m_visible; }
    bool isLoaded() const { return m_loaded; }
    // The panel's callbacks: a click on a tile, and the pointer entering one.
    void pick(int index);
    void hover(int index);

private:
    void begin(std::uint64_t trigger, bool onlyFront, bool backwards);
    void load(std::uint64_t generation, std::optional<std::int32_t> only, bool includeEmptyApps, bool previews);
    void step(int delta);
    void select(int steps);
    void act(Action action);
    void commit();
    void close();
    void layout();
    void present(bool animated);
    void show();
    void loadThumbnails(std::uint64_t generation);
    void registerKeys();
    void pressed(std::uint16_t key, std::uint64_t flags);
    void onGrabbed(std::uint32_t type, const InputEvent& event);

    RunLoop& m_loop;
    WindowCatalog& m_catalog;
    InputTap& m_tap;
    HotKeyCenter& m_keys;
    KeyboardGrabHost& m_keyboard;
    std::unique_ptr<SwitcherSurface> m_surface;
    Effects m_effects;
    SwitcherModel m_model;
    bool m_open = false;
    bool m_visible = false;
    std::uint64_t m_trigger = 0x80000;
    Timer m_showWork;
    std::uint64_t m_generation = 0; // one per opening; loads and thumbnails of another are dropped
    int m_pendingSteps = 0;
    bool m_loaded = false;
    bool m_commandTab = false;
    bool m_previews = false;
    Point m_mouseAtShow;
    std::vector<std::string> m_refused;
    std::shared_ptr<Switcher*> m_self;
};

} // namespace pelmora
