// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>

#include <Base/Clock.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// One remembered item of the long-term memory. A plain value; identified by `id`.
struct Memory {
    enum class Kind : std::uint8_t { fact, preference, episode, note };
    static constexpr std::array<Kind, 4> allKinds{Kind::fact, Kind::preference, Kind::episode, Kind::note};

    // The kind's own name: "fact", "preference", "episode", "note".
    static std::string_view name(Kind kind) noexcept;
    // Exact: "Fact" or "facts" name no kind.
    static std::optional<Kind> kindNamed(std::string_view name) noexcept;

    std::int64_t id = 0;
    Kind kind = Kind::fact;
    std::string text;              // secrets masked, trimmed, at most 4000 characters
    std::vector<std::string> tags; // normalised, spaces as "_", in stored order
    std::string source;            // may be empty
    bool trusted = true;           // false once any version came from untrusted input
    bool pinned = false;
    base::WallTime created{};
    base::WallTime used{};         // last stored again or recalled
    std::int64_t uses = 0;         // how many recalls returned it
    std::optional<base::WallTime> expires;

    bool operator==(const Memory&) const = default;
    std::size_t hash() const noexcept;

    // The JSON form: "id", "kind", "text", "tags", "source", "trusted", "pinned", "created",
    // "used", "uses" and, when there is one, "expires"; times as ISO 8601 text in UTC with whole
    // seconds ("2026-12-16T21:45:42Z").
    JSONValue toJSON() const;
    // Every member but "expires" is required; times are read as ISO 8601 text (a fraction and
    // a "+hh:mm" offset are accepted). Fails with invalidValue naming what is wrong.
    static Result<Memory> fromJSON(const JSONValue& json);
};

// One result of a recall: the memory and its rank, higher is better.
struct MemoryHit {
    Memory memory;
    double score = 0;

    bool operator==(const MemoryHit&) const = default;
    std::size_t hash() const noexcept; // -0 hashes as 0
};

// Seconds since 1970 as a real, and back. Times beyond what the clock can hold (a few centuries
// either side of 1970) are clamped; NaN reads as 1970.
double secondsSince1970(base::WallTime time) noexcept;
base::WallTime wallTimeFromSeconds(double seconds) noexcept;

// ISO 8601 in UTC with whole seconds, and a reader of that form (fraction and offset allowed).
std::string iso8601(base::WallTime time);
std::optional<base::WallTime> parseISO8601(std::string_view text);

} // namespace ostrel

template <> struct std::hash<ostrel::Memory> {
    std::size_t operator()(const ostrel::Memory& m) const noexcept { return m.hash(); }
};
template <> struct std::hash<ostrel::MemoryHit> {
    std::size_t operator()(const ostrel::MemoryHit& h) const noexcept { return h.hash(); }
};
