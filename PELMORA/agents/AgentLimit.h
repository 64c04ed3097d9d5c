// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentKind.h"
#include "agents/AgentTime.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pelmora {

// One usage window of the person's plan with an agent. Its identity is the window.
struct AgentLimit {
    struct Window {
        enum class Unit { minutes, days };
        Unit unit = Unit::minutes;
        std::int64_t count = 0;
        static Window minutes(std::int64_t n) { return {Unit::minutes, n}; }
        static Window days(std::int64_t n) { return {Unit::days, n}; }
        bool operator==(const Window&) const = default;
        auto operator<=>(const Window&) const = default;
    };

    Window window;
    std::optional<double> used;          // share of the window spent, 0...1
    std::optional<AgentDate> resets;
    std::optional<std::int64_t> tokens;  // input, output and cache writes counted in the window

    const Window& id() const { return window; }
    bool operator==(const AgentLimit&) const = default;
};

// One finished run of an agent. It has no identifier: equal fields mean the same finish.
struct AgentFinish {
    AgentKind kind = AgentKind::claude;
    std::optional<std::string> project;
    double duration = 0; // seconds
    bool limitHit = false;
    std::optional<std::string> error;
    std::optional<std::string> task;

    bool operator==(const AgentFinish&) const = default;
};

} // namespace pelmora

// Case first (minutes before days), then the count.
template <> struct std::hash<pelmora::AgentLimit::Window> {
    std::size_t operator()(const pelmora::AgentLimit::Window& w) const noexcept {
        const std::size_t unit = w.unit == pelmora::AgentLimit::Window::Unit::minutes ? 0 : 1;
        return (unit * 0x9E3779B97F4A7C15ull) ^ (std::hash<std::int64_t>{}(w.count) + 0x9E3779B97F4A7C15ull + (unit << 6) + (unit >> 2));
    }
};
