// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelEngine/JSON.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// A shortcut: a virtual key code (a key position, whatever the layout) and the modifier mask
// 0x100 command, 0x200 shift, 0x800 option, 0x1000 control. Other bits ride along undrawn.
struct KeyCombo {
    static constexpr std::uint32_t commandMask = 0x100, shiftMask = 0x200, optionMask = 0x800, controlMask = 0x1000;

    std::uint32_t key = 0;
    std::uint32_t modifiers = 0;

    // Control always, option unless turned off, shift and command on request.
    static KeyCombo control(std::uint32_t key, bool option = true, bool shift = false, bool command = false);
    static KeyCombo option(std::uint32_t key);

    // The key caps: the modifiers in the fixed order Ctrl (control or command), Super (control
    // and command together), Alt (option),
    // Shift, then the key's name. The label joins them with "+": "Ctrl+Alt+S".
    std::vector<std::string> glyphs() const;
    std::string label() const;
    static std::string name(std::uint32_t key);

    // Stored as {"key": …, "modifiers": …}; reading needs both as unsigned 32-bit integers and
    // ignores any other member.
    JSONValue json() const;
    static std::optional<KeyCombo> fromJSON(const JSONValue& value);

    friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
};

} // namespace pelmora

template <> struct std::hash<pelmora::KeyCombo> {
    std::size_t operator()(const pelmora::KeyCombo& c) const noexcept {
        std::size_t h = std::hash<std::uint32_t>{}(c.key);
        return h ^ (std::hash<std::uint32_t>{}(c.modifiers) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    }
};
