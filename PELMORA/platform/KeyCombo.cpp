// SPDX-License-Identifier: MIT
#include "platform/KeyCombo.h"

#include <array>
#include <utility>

namespace pelmora {

KeyCombo KeyCombo::control(std::uint32_t key, bool option, bool shift, bool command) {
    std::uint32_t mods = controlMask;
    if (option)
        mods |= optionMask;
    if (shift)
        mods |= shiftMask;
    if (command)
        mods |= commandMask;
    return KeyCombo{key, mods};
}

KeyCombo KeyCombo::option(std::uint32_t key) { return KeyCombo{key, optionMask}; }

std::vector<std::string> KeyCombo::glyphs() const {
    std::vector<std::string> out;
    // Command and control are both the Ctrl key here.
    if (modifiers & (controlMask | commandMask))
        out.emplace_back("Ctrl");
    // Both together are Ctrl with Super, as the desktop's keys take them.
    if ((modifiers & controlMask) && (modifiers & commandMask))
        out.emplace_back("Super");
    if (modifiers & optionMask)
        out.emplace_back("Alt");
    if (modifiers & shiftMask)
        out.emplace_back("Shift");
    out.push_back(name(key));
    return out;
}

std::string KeyCombo::label() const {
    std::string out;
    for (const std::string& g : glyphs())
        out += (out.empty() ? "" : "+") + g;
    return out;
}

std::string KeyCombo::name(std::uint32_t key) {
    static const std::array<std::pair<std::uint32_t, const char*>, 12> fixed{{
        {24, "="}, {27, "\u2212"}, {36, "\u21A9"}, {48, "\u21E5"}, {49, "Space"}, {50, "`"},
        {51, "\u232B"}, {53, "\u238B"}, {123, "\u2190"}, {124, "\u2192"}, {125, "\u2193"}, {126, "\u2191"},
    }};
    for (const auto& [code, text] : fixed)
        if (code == key)
            return text;
    static const std::array<std::pair<std::uint32_t, char>, 36> letters{{
        {0, 'A'},  {1, 'S'},  {2, 'D'},  {3, 'F'},  {4, 'H'},  {5, 'G'},  {6, 'Z'},  {7, 'X'},  {8, 'C'},
        {9, 'V'},  {11, 'B'}, {12, 'Q'}, {13, 'W'}, {14, 'E'}, {15, 'R'}, {16, 'Y'}, {17, 'T'}, {18, '1'},
        {19, '2'}, {20, '3'}, {21, '4'}, {22, '6'}, {23, '5'}, {25, '9'}, {26, '7'}, {28, '8'}, {29, '0'},
        {31, 'O'}, {32, 'U'}, {34, 'I'}, {35, 'P'}, {37, 'L'}, {38, 'J'}, {40, 'K'}, {45, 'N'}, {46, 'M'},
    }};
    for (const auto& [code, letter] : letters)
        if (code == key)
            return std::string(1, letter);
    return "#" + std::to_string(key);
}

JSONValue KeyCombo::json() const {
    JSONObject object;
    object["key"] = JSONValue(key);
    object["modifiers"] = JSONValue(modifiers);
    return JSONValue(std::move(object));
}

std::optional<KeyCombo> KeyCombo::fromJSON(const JSONValue& value) {
    auto field = [&](const char* name) -> std::optional<std::uint32_t> {
        const JSONValue* member = value.find(name);
        auto n = member ? member->asInt() : std::nullopt;
        if (!n || *n < 0 || *n > 0xFFFFFFFFll)
            return std::nullopt;
        return static_cast<std::uint32_t>(*n);
    };
    auto k = field("key");
    auto m = field("modifiers");
    if (!k || !m)
        return std::nullopt;
    return KeyCombo{*k, *m};
}

} // namespace pelmora
