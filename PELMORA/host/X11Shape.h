// SPDX-License-Identifier: MIT
#pragma once

#include "host/Geometry.h"
#include "host/X11Display.h"

#include <vector>

// Window shapes through the X shape extension. Main thread only.
namespace pelmora::X11Shape {

// Where the window takes pointer input, in its own pixels; everywhere else the pointer reaches
// the windows below. An empty list makes the window take none. False without the extension.
bool setInput(X11Display& display, X11Display::Window window, const std::vector<Rect>& areas);
// Whether a press at this root point inside the window would reach it: false only where its input
// shape leaves the point out (a click-through overlay); points outside it are not its to refuse.
bool takesInputAt(X11Display& display, X11Display::Window window, Point rootPoint);
// Whether a compositing manager runs on the default screen (translucent pixels then show the
// windows below; without one they would show black).
bool compositing(X11Display& display);

} // namespace pelmora::X11Shape
