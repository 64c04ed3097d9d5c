// SPDX-License-Identifier: MIT
#include "platform/AX.h"

#include "platform/PlatformHosts.h"

namespace pelmora::AX {

namespace {

AccessibilityHost& host() { return *platformHosts().accessibility; }

} // namespace

bool trusted() { return host().trusted(); }
AXElement systemWide() { return host().systemWide(); }
AXElement app(std::int32_t pid) { return host().application(pid); }

std::optional<AXValue> value(const AXElement& element, std::string_view attribute) {
    if (!element)
        return std::nullopt;
    return host().value(element, attribute);
}

std::optional<std::string> string(const AXElement& element, std::string_view attribute) {
    auto v = value(element, attribute);
    if (!v || !v->get<std::string>())
        return std::nullopt;
    return *v->get<std::string>();
}

std::optional<bool> boolean(const AXElement& element, std::string_view attribute) {
    auto v = value(element, attribute);
    if (!v || !v->get<double>())
        return std::nullopt;
    return *v->get<double>() != 0;
}

AXElement element(const AXElement& element, std::string_view attribute) {
    auto v = value(element, attribute);
    if (!v || !v->get<AXElement>())
        return nullptr;
    return *v->get<AXElement>();
}

std::vector<AXElement> elements(const AXElement& element, std::string_view attribute) {
    std::vector<AXElement> out;
    auto v = value(element, attribute);
    if (!v || !v->get<AXValue::Array>())
        return out;
    for (const AXValue& member : *v->get<AXValue::Array>())
        if (auto* e = member.get<AXElement>(); e && *e)
            out.push_back(*e);
    return out;
}

std::optional<std::string> role(const AXElement& e) { return string(e, "AXRole"); }
std::optional<std::string> subrole(const AXElement& e) { return string(e, "AXSubrole"); }
std::optional<std::string> title(const AXElement& e) { return string(e, "AXTitle"); }

std::optional<std::int32_t> pid(const AXElement& element) {
    if (!element)
        return std::nullopt;
    return host().pid(element);
}

std::optional<Point> point(const AXElement& element, std::string_view attribute) {
    auto v = value(element, attribute);
    if (!v || !v->get<Point>())
        return std::nullopt;
    return *v->get<Point>();
}

std::optional<Size> size(const AXElement& element, std::string_view attribute) {
    auto v = value(element, attribute);
    if (!v || !v->get<Size>())
        return std::nullopt;
    return *v->get<Size>();
}

std::optional<Rect> frame(const AXElement& element) {
    auto origin = point(element);
    auto extent = size(element);
    if (!origin || !extent)
        return std::nullopt;
    return Rect(*origin, *extent);
}

bool set(const AXElement& element, std::string_view attribute, const AXValue& v) {
    if (!element)
        return false;
    return host().set(element, attribute, v);
}

bool setPosition(const AXElement& element, Point position) { return set(element, "AXPosition", position); }
bool setSize(const AXElement& element, Size extent) { return set(element, "AXSize", extent); }

void setFrame(const AXElement& element, const Rect& rect) {
    setSize(element, rect.size);
    setPosition(element, rect.origin);
    setSize(element, rect.size);
}

bool perform(const AXElement& element, std::string_view action) {
    if (!element)
        return false;
    return host().perform(element, action);
}

std::vector<AXElement> windows(std::int32_t pid) { return elements(app(pid), "AXWindows"); }

std::optional<std::vector<AXElement>> windowList(std::int32_t pid) {
    auto v = value(app(pid), "AXWindows");
    if (!v)
        return std::nullopt;
    std::vector<AXElement> out;
    if (auto* list = v->get<AXValue::Array>())
        for (const AXValue& member : *list)
            if (auto* e = member.get<AXElement>(); e && *e)
                out.push_back(*e);
    return out;
}

AXElement focusedWindow(std::int32_t pid) { return element(app(pid), "AXFocusedWindow"); }

std::optional<std::uint32_t> windowID(const AXElement& window) {
    if (!window)
        return std::nullopt;
    auto number = host().windowNumber(window);
    if (!number || *number == 0)
        return std::nullopt;
    return number;
}

AXElement elementAt(Point p) { return host().elementAt(p); }

AXElement windowContaining(const AXElement& start) {
    AXElement current = start;
    for (int examined = 0; examined < 12 && current; ++examined) {
        if (role(current) == "AXWindow")
            return current;
        if (AXElement window = element(current, "AXWindow"))
            return window;
        current = element(current, "AXParent");
    }
    return nullptr;
}

bool isStandardWindow(const AXElement& window) {
    auto kind = subrole(window);
    return !kind || *kind == "AXStandardWindow" || *kind == "AXDialog";
}

void focus(const AXElement& window, std::int32_t pid) {
    if (boolean(window, "AXMinimized") == true)
        set(window, "AXMinimized", AXValue::boolean(false));
    set(app(pid), "AXFrontmost", AXValue::boolean(true));
    set(window, "AXMain", AXValue::boolean(true));
    perform(window, "AXRaise");
    host().activate(pid);
}

void close(const AXElement& window) {
    if (AXElement button = element(window, "AXCloseButton"))
        perform(button, "AXPress");
}

void minimize(const AXElement& window) { set(window, "AXMinimized", AXValue::boolean(true)); }

} // namespace pelmora::AX
