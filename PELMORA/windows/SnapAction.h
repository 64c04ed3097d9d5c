// SPDX-License-Identifier: MIT
#pragma once

#include "host/Geometry.h"
#include "platform/KeyCombo.h"
#include "spine/Phrase.h"

#include <array>
#include <optional>
#include <string_view>

namespace pelmora {

// The 21 window layouts, in the order their hot keys are registered. Frames are in the top-left
// convention (origin at the primary screen's top-left corner, y down).
enum class SnapAction {
    left,
    right,
    top,
    bottom,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight,
    firstThird,
    centerThird,
    lastThird,
    firstTwoThirds,
    lastTwoThirds,
    maximize,
    almostMaximize,
    center,
    smaller,
    larger,
    previousDisplay,
    nextDisplay,
    restore,
};

namespace SnapActions {

inline constexpr std::size_t count = 21;
const std::array<SnapAction, count>& all();

// The case's name ("left", "almostMaximize"), which builds hot-key names and action ids.
std::string_view rawValue(SnapAction action);
// Exactly the 21 names, case-sensitive.
std::optional<SnapAction> fromRawValue(std::string_view name);
const Phrase& title(SnapAction action);
// The default hot key: Ctrl+Alt with a key; Shift for the almost-full layout, and for the two
// display moves Command as well (Ctrl+Super here).
KeyCombo combo(SnapAction action);
// "snap.left", …
std::string hotKeyName(SnapAction action);
// Whether the layout's key is registered. Not for "center": its Ctrl+Alt+C is the format wheel's,
// which had it first; centring stays in the command bar.
bool hasHotKey(SnapAction action);

// The frame of a layout on a screen's visible frame for a window now at `current`. The halves'
// width or height is 1/2, 2/3 or 1/3 of the screen for cycle 0, 1 and 2 (modulo 3); the display
// moves and restore give `current` back, since the snapper carries them out itself.
Rect frame(SnapAction action, const Rect& visible, const Rect& current, int cycle);

// The integral rectangle: the smallest one of whole points holding the frame.
Rect integral(const Rect& frame);

} // namespace SnapActions

} // namespace pelmora
