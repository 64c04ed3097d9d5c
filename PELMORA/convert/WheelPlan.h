// SPDX-License-Identifier: MIT
#pragma once

#include "convert/FileFormat.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace pelmora {

// The wheel's geometry in points, shared by the hit test, the views and the panel render.
namespace FormatWheelGeometry {
inline constexpr double size = 500;
inline constexpr double centre = 74;
inline constexpr double groupInner = 80;
inline constexpr double groupOuter = 114;
inline constexpr double formatInner = 118;
inline constexpr double formatOuter = 214;
// The least arc, in degrees, of a group block whose title fits in it.
inline constexpr double titledArc = 44;
} // namespace FormatWheelGeometry

// The wheel's layout: the outer ring of formats from 12 o'clock clockwise, and the inner ring of
// groups, each a run of consecutive formats. At most 16 formats.
struct WheelPlan {
    struct Slice {
        FormatGroup group;
        std::int64_t first = 0;
        std::int64_t count = 0;
        bool holds(std::int64_t position) const { return first <= position && position < first + count; }
        bool operator==(const Slice&) const = default;
    };
    static constexpr std::int64_t most = 16;

    std::vector<FileFormat> formats;
    std::vector<Slice> slices;

    WheelPlan() = default;
    // The offer cut at 16: the group that crosses the limit keeps its first formats, later
    // groups are dropped.
    explicit WheelPlan(const std::vector<FormatOffer>& groups);

    // Degrees per format block (360 for fewer than two).
    double span() const;
    // The slice that holds the format position.
    std::optional<std::int64_t> slice(std::int64_t position) const;
    // Whether the slice has a block of its own in the inner ring, with its title: a slice too
    // narrow for its title has none, its formats' blocks reaching in across the ring instead,
    // so that no block of the ring stands there without a label.
    bool ringed(std::size_t slice) const;

    bool operator==(const WheelPlan&) const = default;
};

// What the pointer is over: a format block or a group block, by position.
struct WheelTarget {
    enum class Kind { format, group };
    Kind kind = Kind::format;
    std::int64_t position = 0;
    static WheelTarget format(std::int64_t position) { return {Kind::format, position}; }
    static WheelTarget group(std::int64_t position) { return {Kind::group, position}; }
    bool operator==(const WheelTarget&) const = default;
};

namespace FormatWheelGeometry {
// What is under a point of the panel (origin top-left, y down): a format on the outer ring
// (115 to 238 points from the middle), a group on the inner ring (80 to 115), else nothing.
std::optional<WheelTarget> target(double x, double y, const WheelPlan& plan);
// The highlight after a key step: forward from h (or -1) or back from h (or 0), wrapping.
std::int64_t step(std::optional<std::int64_t> highlighted, std::int64_t count, bool forward);
} // namespace FormatWheelGeometry

// The one wheel's observable state. Every write tells the listeners, even of the same value.
class WheelModel {
public:
    enum class Property { files, plan, highlighted, group, chosen, shown, fromClipboard };
    using Listener = std::function<void(Property)>;

    const std::vector<std::filesystem::path>& files() const { return m_files; }
    const WheelPlan& plan() const { return m_plan; }
    std::optional<std::int64_t> highlighted() const { return m_highlighted; }
    std::optional<std::int64_t> group() const { return m_group; }
    std::optional<std::int64_t> chosen() const { return m_chosen; }
    bool shown() const { return m_shown; }
    bool fromClipboard() const { return m_fromClipboard; }
    // The group block to light: the one under the pointer, else the highlighted format's.
    std::optional<std::int64_t> litGroup() const;

    void setFiles(std::vector<std::filesystem::path> files);
    void setPlan(WheelPlan plan);
    void setHighlighted(std::optional<std::int64_t> position);
    void setGroup(std::optional<std::int64_t> position);
    void setChosen(std::optional<std::int64_t> position);
    void setShown(bool shown);
    void setFromClipboard(bool fromClipboard);

    void onChange(Listener listener) { m_listeners.push_back(std::move(listener)); }

private:
    void changed(Property property);

    std::vector<std::filesystem::path> m_files;
    WheelPlan m_plan;
    std::optional<std::int64_t> m_highlighted;
    std::optional<std::int64_t> m_group;
    std::optional<std::int64_t> m_chosen;
    bool m_shown = false;
    bool m_fromClipboard = false;
    std::vector<Listener> m_listeners;
};

} // namespace pelmora
