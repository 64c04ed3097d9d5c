// SPDX-License-Identifier: MIT
#pragma once

#include "host/Geometry.h"
#include "spine/Phrase.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

namespace QuickPhrases {
extern const Phrase title;
extern const Phrase edit;
} // namespace QuickPhrases

// The quick panel's measures and its stored place, in the bottom-left convention (y up).
namespace QuickGeometry {

inline constexpr double width = 344;
inline constexpr double tileWidth = 76;
inline constexpr double tileHeight = 80;
inline constexpr double spacing = 4;
inline constexpr int columns = 4;
inline constexpr double cornerRadius = 22;
// Coordinates beyond this are no place on any screen; they are refused before any arithmetic.
inline constexpr double farthest = 1e7;

// The panel for c favourites (unknown ids counted): rows × 84 + 58 high, at least one row.
Size size(std::size_t count);

// The stored text of an origin, "{x, y}" with the shortest decimal form of each coordinate.
std::string originText(Point origin);
// The origin in a stored text: two finite numbers of at most `farthest` in braces, separated by a
// comma and spaces; none for anything else.
std::optional<Point> parseOrigin(std::string_view text);

// Where the panel goes: at a stored origin whose point 20 up and right lies in a visible frame;
// otherwise in the middle of the pointer's screen.
Point place(std::optional<Point> stored, const std::vector<Rect>& visibleFrames, const Rect& pointerVisible, double height);

} // namespace QuickGeometry

// The quick panel's controller: a floating glass grid of the favourite actions that the hot key
// and the action "quick.panel" toggle, dragged by its header, reopened where it was left (the
// origin kept under "suite.quickOrigin" in the settings' store, written at each hide and at the
// end of each drag). The window comes through hooks. Main thread.
class QuickPanel {
public:
    static constexpr const char* kOriginKey = "suite.quickOrigin";

    struct Hooks {
        // The number of favourites, unknown ids counted.
        std::function<std::size_t()> count;
        // The visible frames of every screen, and the one under the pointer.
        std::function<std::vector<Rect>()> visibleFrames;
        std::function<Rect()> pointerVisibleFrame;
        // Fades the window in at the frame, made on first use.
        std::function<void(Rect frame)> show;
        // Fades the shown window out.
        std::function<void()> hide;
        // The window's frame; none before the first show.
        std::function<std::optional<Rect>()> frame;
        // Moves or resizes the window at once.
        std::function<void(Rect frame)> setFrame;
        // Whether the window is on the screen.
        std::function<bool()> visible;
        // The favourites may have changed: the tiles are read again.
        std::function<void()> redraw;
        // While the panel shows, the session's key presses come to keyDown first; held keys
        // (Escape) wait for its answer before they reach any window.
        std::function<void(bool on)> watchKeys;
    };

    explicit QuickPanel(Hooks hooks) : m_hooks(std::move(hooks)) {}
    ~QuickPanel() { watch(false); }
    QuickPanel(const QuickPanel&) = delete;
    QuickPanel& operator=(const QuickPanel&) = delete;

    bool isVisible() const { return m_hooks.visible && m_hooks.visible(); }
    void toggle();
    // Keeps the origin and fades the panel out; nothing before the first show.
    void hide();
    // The favourites may have changed: a shown panel takes their height, its top edge kept.
    void refresh();
    // The header is dragged by translation (x right, y down) since the drag began.
    void drag(double dx, double dy, bool ended);
    // A key pressed anywhere while the panel shows: Escape alone hides it and is used up (true);
    // every other key goes on to the window it was meant for (false).
    bool keyDown(std::uint16_t keyCode, std::uint64_t flags);
    static constexpr std::uint16_t kEscape = 53;

private:
    void show();
    void storeOrigin();
    void watch(bool on);

    Hooks m_hooks;
    std::optional<Point> m_dragOrigin;
    bool m_watching = false;
};

} // namespace pelmora
