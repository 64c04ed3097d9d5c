// SPDX-License-Identifier: MIT
#pragma once

#include "host/AccessibilityHost.h"

#include <optional>
#include <string>
#include <vector>

// Other applications' windows and elements. Positions and frames use the top-left
// convention (origin at the primary screen's top-left corner, y down). Reads give none or
// an empty list whenever the system refuses; writes answer whether it accepted. Nothing is
// cached: every call reads the desktop anew. Main thread only.
namespace pelmora::AX {

bool trusted();
AXElement systemWide();
AXElement app(std::int32_t pid);

std::optional<AXValue> value(const AXElement& element, std::string_view attribute);
std::optional<std::string> string(const AXElement& element, std::string_view attribute);
std::optional<bool> boolean(const AXElement& element, std::string_view attribute);
AXElement element(const AXElement& element, std::string_view attribute); // null when none
std::vector<AXElement> elements(const AXElement& element, std::string_view attribute);

std::optional<std::string> role(const AXElement& element);
std::optional<std::string> subrole(const AXElement& element);
std::optional<std::string> title(const AXElement& element);
std::optional<std::int32_t> pid(const AXElement& element);

std::optional<Point> point(const AXElement& element, std::string_view attribute = "AXPosition");
std::optional<Size> size(const AXElement& element, std::string_view attribute = "AXSize");
std::optional<Rect> frame(const AXElement& element);
bool setPosition(const AXElement& element, Point position);
bool setSize(const AXElement& element, Size size);
// Size, then position, then size again: a window pinned by its screen edge gets the size
// it could not take before it moved.
void setFrame(const AXElement& element, const Rect& frame);
bool set(const AXElement& element, std::string_view attribute, const AXValue& value);
bool perform(const AXElement& element, std::string_view action);

std::vector<AXElement> windows(std::int32_t pid);
// Like windows(), but none when the list cannot be read at all.
std::optional<std::vector<AXElement>> windowList(std::int32_t pid);
AXElement focusedWindow(std::int32_t pid);
std::optional<std::uint32_t> windowID(const AXElement& window);
AXElement elementAt(Point topLeftConvention);

// The window that holds an element, looking at the element and at most 11 ancestors.
AXElement windowContaining(const AXElement& element);
bool isStandardWindow(const AXElement& window);
void focus(const AXElement& window, std::int32_t pid);
void close(const AXElement& window);
void minimize(const AXElement& window);

} // namespace pelmora::AX
