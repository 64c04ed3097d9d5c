// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>

#include <Base/Clock.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// One fact of the context graph about the computer or the open project, as a source saw it.
struct ContextNode {
    // Written as their names; the declaration order is the order of allKinds.
    enum class Kind { device, app, window, file, selection, page, project, event, clipboard, calendar, media, agent, custom };
    static constexpr std::array<Kind, 13> allKinds{
        Kind::device, Kind::app, Kind::window, Kind::file, Kind::selection, Kind::page, Kind::project,
        Kind::event, Kind::clipboard, Kind::calendar, Kind::media, Kind::agent, Kind::custom,
    };
    static std::string_view rawValue(Kind kind);
    // Exact; nothing for any other text.
    static std::optional<Kind> kindNamed(std::string_view raw);

    std::string id; // unique within a graph; chosen by the source ("device", "file:<path>", …)
    Kind kind = Kind::custom;
    std::string title;     // the graph keeps at most 300 characters
    JSONObject attributes; // "text", "content", "body" and "excerpt" carry raw content
    bool untrusted = false; // written by someone other than the person or the computer
    bool sensitive = false; // personal: rendered only when the caller allows it
    double weight = 0;      // heavier facts render first and are evicted last
    std::string source;     // the name of the source that produced it
    base::WallTime updated{};
    std::optional<base::WallTime> expires; // purged after this; none: never

    // Members named as the fields; "expires" only when present. Dates are seconds since
    // 2001-01-01 00:00:00 UTC as a number, read back to the microsecond.
    JSONValue toJSON() const;
    // Every member but "expires" is required with its type; a null "expires" reads as none.
    static Result<ContextNode> fromJSON(const JSONValue& json);

    bool operator==(const ContextNode&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::ContextNode> {
    std::size_t operator()(const ostrel::ContextNode& n) const noexcept { return n.hash(); }
};
