// SPDX-License-Identifier: MIT
#pragma once

#include "host/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelmora {

// A handle to a user-interface element of some application: a window, an application,
// a button. Each backend derives its own kind; handles are shared, and every operation
// that returns one gives the caller a reference of its own.
class AXElementData {
public:
    virtual ~AXElementData() = default;
};
using AXElement = std::shared_ptr<const AXElementData>;

// A value of an element's attribute. Booleans travel as numbers (non-zero is true).
struct AXValue {
    using Array = std::vector<AXValue>;
    std::variant<std::string, double, Point, Size, AXElement, Array> data;

    AXValue() : data(0.0) {}
    AXValue(std::string s) : data(std::move(s)) {}
    AXValue(const char* s) : data(std::string(s)) {}
    AXValue(double n) : data(n) {}
    AXValue(Point p) : data(p) {}
    AXValue(Size s) : data(s) {}
    AXValue(AXElement e) : data(std::move(e)) {}
    AXValue(Array a) : data(std::move(a)) {}
    static AXValue boolean(bool on) { return AXValue(on ? 1.0 : 0.0); }

    template <class T> const T* get() const { return std::get_if<T>(&data); }
};

// Reads and writes other applications' user-interface elements by attribute and action
// name ("AXRole", "AXPosition", "AXRaise", ...). Positions use the top-left convention:
// origin at the top-left corner of the primary screen, y down, in points.
// Never throws; a read the system refuses gives none, a write answers whether it was taken.
// Main thread only.
class AccessibilityHost {
public:
    virtual ~AccessibilityHost() = default;

    virtual bool trusted() = 0;
    virtual AXElement systemWide() = 0;
    virtual AXElement application(std::int32_t pid) = 0;
    virtual std::optional<AXValue> value(const AXElement& element, std::string_view attribute) = 0;
    virtual bool set(const AXElement& element, std::string_view attribute, const AXValue& value) = 0;
    virtual bool perform(const AXElement& element, std::string_view action) = 0;
    virtual std::optional<std::int32_t> pid(const AXElement& element) = 0;
    // The display server's number of a window element; none for other elements.
    virtual std::optional<std::uint32_t> windowNumber(const AXElement& element) = 0;
    virtual AXElement elementAt(Point topLeftConvention) = 0;
    // Brings the application's windows to the front, as a person switching to it would.
    virtual bool activate(std::int32_t pid) = 0;
};

} // namespace pelmora
