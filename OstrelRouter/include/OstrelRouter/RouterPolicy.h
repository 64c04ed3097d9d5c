// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace ostrel {

// The person's routing choice.
struct RouterPolicy {
    // In the order offered to the person; the position is also the index of the mode's weights.
    enum class Mode { localOnly, localFirst, balanced, bestQuality };
    static constexpr std::array<Mode, 4> allModes{Mode::localOnly, Mode::localFirst, Mode::balanced, Mode::bestQuality};
    static std::string_view name(Mode mode);
    // Exact: same letters, same case.
    static std::optional<Mode> modeNamed(std::string_view name);

    Mode mode = Mode::balanced;
    bool allowPersonalToCloud = false;
    double maxCostPerRequest = 0; // US dollars, for one request to a cloud model

    JSONValue toJSON() const;
    static Result<RouterPolicy> fromJSON(const JSONValue& json);

    bool operator==(const RouterPolicy&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::RouterPolicy> {
    std::size_t operator()(const ostrel::RouterPolicy& p) const noexcept { return p.hash(); }
};
