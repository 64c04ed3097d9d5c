// SPDX-License-Identifier: MIT
#pragma once

#include "actions/ActionModel.h"
#include "host/Geometry.h"
#include "host/RunLoop.h"
#include "host/ScreenHost.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// The pie's measures and the arithmetic of its slices, in the bottom-left convention (y up).
namespace RadialGeometry {

inline constexpr double size = 360;     // the panel and the view are size × size
inline constexpr double radius = 118;   // from the centre to each slice button
inline constexpr double deadZone = 36;  // a pointer this close to the centre lights nothing
inline constexpr std::size_t maxSlices = 8;

// The slice a pointer offset (dx, dy) from the centre points at among n slices: slice 0 is
// centred straight up and the others follow clockwise, each spanning 360° / n centred on its
// direction; a direction on the border between two belongs to the later one. None inside the
// dead zone (its edge included), without slices, or for an offset that is not a number.
std::optional<std::size_t> slice(double dx, double dy, std::size_t n);

// The centre for a pie opened at p, moved so the whole square stays on the screen's frame.
Point clampCenter(Point p, const Rect& screen);

// Where slice i of n sits from the centre in view coordinates (y down).
Point sliceOffset(std::size_t i, std::size_t n);

} // namespace RadialGeometry

// What the radial view draws: the slices, the one under the pointer, and whether the pie is
// showing (its appear and disappear). Main thread.
class RadialState {
public:
    const std::vector<ActionDefinition>& actions() const { return m_actions; }
    std::optional<std::size_t> highlighted() const { return m_highlighted; }
    bool shown() const { return m_shown; }

    void setActions(std::vector<ActionDefinition> actions);
    void setHighlighted(std::optional<std::size_t> index);
    void setShown(bool shown);

    // Any change; the view draws again.
    std::function<void()> onChange;

private:
    void changed() {
        if (onChange)
            onChange();
    }
    std::vector<ActionDefinition> m_actions;
    std::optional<std::size_t> m_highlighted;
    bool m_shown = false;
};

// The radial menu's controller: a pie of the first eight favourite actions centred on the pointer.
// One trigger (the hot key or the middle button) drives it two ways: hold, point at a slice and
// let go to run it; or tap, and the pie stays open as a click menu until a slice is clicked, the
// trigger comes again, a click lands elsewhere or Escape is pressed. The pick runs 0.06 s after
// the pie starts closing, and the window goes 0.13 s after. Screens and the pointer come from the
// platform's screen host; the window and the watching of the session's input through hooks.
// Main thread.
class RadialMenu {
public:
    static constexpr std::chrono::milliseconds kTapLimit{350};
    static constexpr std::chrono::milliseconds kRunDelay{60};
    static constexpr std::chrono::milliseconds kHideDelay{130};

    struct Hooks {
        // The favourite action ids, in order, and the action of an id (none when unknown).
        std::function<std::vector<std::string>()> favorites;
        std::function<std::optional<ActionDefinition>(const std::string&)> lookup;
        // Puts the window centred on the point (bottom-left convention) in front of everything.
        std::function<void(Point centre)> show;
        // Takes the window off the screen.
        std::function<void()> hide;
        // Follows the session's pointer and watches its clicks and Escape while on.
        std::function<void(bool on)> watch;
    };

    RadialMenu(RunLoop& loop, Hooks hooks);
    ~RadialMenu();
    RadialMenu(const RadialMenu&) = delete;
    RadialMenu& operator=(const RadialMenu&) = delete;

    RadialState& state() { return m_state; }
    bool isOpen() const { return m_open; }
    bool isSticky() const { return m_sticky; }
    Point center() const { return m_center; }

    // The trigger went down: opens at the pointer when closed; closes running the lit slice when
    // the pie waits for a click; while the trigger is held (a repeat), nothing.
    void press();
    // The trigger went up: runs the lit slice; with none, a tap keeps the pie open for a click
    // and a longer hold closes it.
    void release();
    // Closes an open pie, running the lit slice when run is true.
    void close(bool run);

    // The pointer moved: lights the slice it points at.
    void track();
    // A slice was clicked.
    void pick(std::size_t index);
    // A left or right button went down outside the pie.
    void clickedElsewhere();
    // A key went down somewhere in the session (virtual key code); Escape closes.
    void keyDown(std::uint16_t keyCode);

private:
    void open(Point at);

    RunLoop& m_loop;
    Hooks m_hooks;
    RadialState m_state;
    Point m_center;
    base::WallTime m_openedAt;
    bool m_open = false;
    bool m_sticky = false;
    bool m_shownOnce = false;
    // Counts openings, so a late hide of an earlier close leaves a newer pie alone.
    std::uint64_t m_opening = 0;
    std::shared_ptr<bool> m_life = std::make_shared<bool>(true);
};

} // namespace pelmora
