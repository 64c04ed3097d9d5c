// SPDX-License-Identifier: MIT
#pragma once

#include "host/ScreenHost.h"

#include <optional>

// The two screen conventions: bottom-left (origin at the primary screen's bottom-left corner,
// y up: screen frames, the pointer, the program's own windows) and top-left (origin at the
// primary screen's top-left corner, y down: other applications' windows). The primary screen
// is the first of the list. Main thread only.
namespace pelmora::ScreenSpace {

double primaryHeight(); // 0 without screens

// The flip is its own inverse, so each pair is one formula.
Rect toAX(const Rect& bottomLeft);
Rect toAppKit(const Rect& topLeft);
Point toAX(Point bottomLeft);
Point toAppKit(Point topLeft);

// The screen under the pointer. Without any screen the answer is an empty screen at the
// origin, so callers that place something on it never have to handle a missing one.
ScreenInfo mouseScreen();
// The screen holding most of a top-left convention rectangle; the same stand-in without screens.
ScreenInfo screen(const Rect& topLeft);
// The screen with a camera housing at its top edge, when there is one.
std::optional<ScreenInfo> notchScreen();

// The pointer test for y-up coordinates: the bottom edge is outside, the top edge inside.
bool mouseInRect(Point point, const Rect& rect);

} // namespace pelmora::ScreenSpace
