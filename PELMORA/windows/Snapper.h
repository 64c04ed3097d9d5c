// SPDX-License-Identifier: MIT
#pragma once

#include "host/AccessibilityHost.h"
#include "host/Beep.h"
#include "host/RunLoop.h"
#include "windows/SnapAction.h"
#include "windows/SnapPreview.h"

#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

class HotKeyCenter;

// One screen as snapping sees it: its whole frame and the part windows may fill (without panels
// and docks), both in the top-left convention, in the system's order (primary first).
struct SnapScreen {
    std::string name;
    Rect frame;
    Rect visible;
    friend bool operator==(const SnapScreen&, const SnapScreen&) = default;
};

// Puts the front window (or a given one) in one of the layouts on its screen, by hot key, from the
// command bar and after a drag. Remembers each window's frame from before its first snap so that
// "restore" can put it back, and cycles a half through 1/2, 2/3 and 1/3 when its key is pressed
// again soon after. What is remembered and shown is the frame the window really took. Main thread.
class Snapper {
public:
    static constexpr std::size_t kRestoreCap = 200;
    static constexpr double kTolerance = 6;       // points, on each of x, y, width and height
    static constexpr double kCycleSeconds = 6;
    // How long a frame must hold still to count as the one the window took, and the longest wait.
    static constexpr std::chrono::milliseconds kSettleStill{30}, kSettleLimit{300};

    struct Last {
        SnapAction action;
        std::optional<std::uint32_t> window;
        Rect frame;
        int cycle = 0;
        base::WallTime at;
    };
    struct Hooks {
        // The screens now; the desktop's by default.
        std::function<std::vector<SnapScreen>()> screens;
        // The application whose window is acted on: the one in front, or the one active before
        // when this program is in front; none when there is none.
        std::function<std::optional<std::int32_t>()> frontApp;
        // Asks the person to allow control of other windows; snapping without it does nothing.
        std::function<void()> askAccessibility;
    };

    Snapper(RunLoop& loop, HotKeyCenter& keys, Beep& beep, Hooks hooks, std::unique_ptr<SnapPreview> preview);
    ~Snapper();
    Snapper(const Snapper&) = delete;
    Snapper& operator=(const Snapper&) = delete;

    // Registers (true) or removes (false) the layouts' hot keys "snap.<layout>"; a key the desktop
    // refuses is skipped and named in refused().
    void enable(bool on);
    // While registered, asks the desktop again for the keys it refused (it may have let them go
    // since); true when refused() changed.
    bool retry();
    bool registered() const { return m_registered; }
    const std::vector<std::string>& refused() const { return m_refused; }

    // Applies the layout to the front window; a beep when there is none or its frame cannot be read.
    void perform(SnapAction action);
    // Applies the layout to a window now at `current`.
    void apply(SnapAction action, const AXElement& window, const Rect& current);
    // The window to act on and its application's process id.
    std::optional<std::pair<AXElement, std::int32_t>> frontWindow();

    // Frames that differ by less than 6 points in each of min x, min y, width and height.
    static bool close(const Rect& a, const Rect& b);
    // The frame a window takes moving from one visible frame to another: the whole target when it
    // filled the source, else its size (limited to the target) at the same relative place.
    static Rect carry(const Rect& frame, const Rect& from, const Rect& to);
    // The desktop's screens: the display server's monitors, less the work area's margins.
    static std::vector<SnapScreen> desktopScreens();

    SnapPreview& preview() { return *m_preview; }
    const std::optional<Last>& last() const { return m_last; }
    std::optional<Rect> restoreFrame(std::uint32_t window) const;
    std::size_t restoreCount() const { return m_restore.size(); }

private:
    bool take(SnapAction action);
    void remember(std::uint32_t window, const Rect& frame);
    void forget(std::uint32_t window);
    void moveToDisplay(bool next, const AXElement& window, const Rect& current, std::optional<std::uint32_t> w,
                       const Rect& visible, const std::vector<SnapScreen>& screens, std::size_t index);
    Rect readBack(const AXElement& window, const Rect& written, const Rect& before);

    RunLoop& m_loop;
    HotKeyCenter& m_keys;
    Beep& m_beep;
    Hooks m_hooks;
    std::unique_ptr<SnapPreview> m_preview;
    std::optional<Last> m_last;
    // Oldest first: past the cap the oldest entries go, never the one just written.
    std::list<std::uint32_t> m_restoreOrder;
    std::map<std::uint32_t, std::pair<Rect, std::list<std::uint32_t>::iterator>> m_restore;
    bool m_registered = false;
    std::vector<std::string> m_refused;
    std::shared_ptr<Snapper*> m_self;
};

} // namespace pelmora
