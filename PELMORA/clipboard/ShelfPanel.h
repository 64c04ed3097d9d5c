// SPDX-License-Identifier: MIT
#pragma once

#include "host/Geometry.h"
#include "host/PointerHost.h"
#include "host/RunLoop.h"
#include "spine/Phrase.h"

#include <Base/Clock.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

class ShelfStore;

namespace ShelfPhrases {
extern const Phrase title;
extern const Phrase drop;
} // namespace ShelfPhrases

// The shake of a drag: four reversals of direction along x, each a swing back of more than 26
// points, within 0.7 s, while the drag carries content (the drag-and-drop selection changed since
// the button went down). After a shake, drags count for nothing for 1.5 s. Only x takes part.
// Plain: the samples carry their own times.
class ShelfShake {
public:
    static constexpr double startDistance = 18;
    static constexpr double reversalDistance = 26;
    static constexpr int reversalsNeeded = 4;
    static constexpr auto window = std::chrono::milliseconds(700);
    static constexpr auto cooldown = std::chrono::milliseconds(1500);

    enum class Event : std::uint8_t { leftDown, leftUp, leftDragged };
    struct Sample {
        Event event = Event::leftDragged;
        Point point;
        base::WallTime time;
        // The drag-and-drop selection's change count at this moment.
        std::int64_t dragCount = 0;
    };

    // True when this sample completes a shake.
    bool feed(const Sample& sample);
    // The reversals kept now (tests).
    std::size_t reversals() const { return m_reversals.size(); }

private:
    std::int64_t m_dragChange = 0;
    double m_direction = 0;
    double m_extreme = 0;
    std::vector<base::WallTime> m_reversals;
    base::WallTime m_cooldown{};
};

// The shelf's small floating panel: opened beside the pointer by a shaken drag, or centred low on
// the pointer's screen by "shelf.open"; an empty panel that a shake opened hides 4 s after the
// button is released unless a drag hovers over it. The window is reached through `Hooks`, so the
// panel itself is plain. Coordinates use the bottom-left convention. Main thread.
class ShelfPanel {
public:
    static constexpr int width = 360;
    static constexpr int height = 196;
    static constexpr auto hideDelay = std::chrono::seconds(4);

    struct Screen {
        Rect frame;
        Rect visible; // without the panels of the desktop
    };
    struct Hooks {
        // Shows the window at the frame with a fade, or moves the shown window there at once.
        std::function<void(const Rect&)> show;
        std::function<void(const Rect&)> move;
        // Fades the window out.
        std::function<void()> hide;
        std::function<bool()> visible;
        // A drag hovers over the panel's drop area.
        std::function<bool()> targeted;
        // The screens, the primary first.
        std::function<std::vector<Screen>()> screens;
        // The shelf at this moment; none: the panel shows nothing and never hides by itself.
        std::function<ShelfStore*()> shelf;
        // Whether a point lies on a window of this program: a gesture begun there is its own
        // drag, not another application's.
        std::function<bool(Point)> ownWindowAt;
    };

    // `pointer` follows the whole session's pointer while shaking is enabled; none: never.
    ShelfPanel(RunLoop& loop, std::shared_ptr<PointerHost> pointer, Hooks hooks);
    ~ShelfPanel();
    ShelfPanel(const ShelfPanel&) = delete;
    ShelfPanel& operator=(const ShelfPanel&) = delete;

    // Follows the pointer (true) or stops (false); the panel stays as it is. A pointer the session
    // cannot follow is tried again at the next call with true.
    void enable(bool shake);
    bool shakeEnabled() const { return m_monitoring; }
    // Beside the point, or without one centred low on the pointer's screen; an open panel moves.
    void show(std::optional<Point> near);
    void toggle();
    void hide();
    bool hidePending() const { return m_hide.active(); }

    // One pointer event with the pointer's place now; the monitor calls it, tests too.
    void track(PointerHost::Event event, Point point);

    // Where the panel goes: beside `near` (to its left near the right edge), else centred
    // 90 points above the bottom of the pointer's screen; kept 8 points inside the visible frame.
    static Rect frame(std::optional<Point> near, const std::vector<Screen>& screens, std::optional<Point> pointer);

    // The window on the desktop over the hub's shelf, following the X server's pointer.
    static std::unique_ptr<ShelfPanel> onDesktop(RunLoop& loop);
    // Writes "panels-shelf.png" (sample items) and "panels-shelf-empty.png" (a drag over it).
    static bool dump(const std::filesystem::path& folder);

private:
    void scheduleHide();

    RunLoop& m_loop;
    std::shared_ptr<PointerHost> m_pointer;
    Hooks m_hooks;
    ShelfShake m_shake;
    bool m_monitoring = false;
    // The gesture under way began on this program's own window.
    bool m_own = false;
    Timer m_hide;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
