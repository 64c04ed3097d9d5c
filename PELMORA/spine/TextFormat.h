// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Language.h"

#include <concepts>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace pelmora {

// One value given to a format: a text, a whole number or a real.
class FormatArgument {
public:
    using Value = std::variant<std::string, std::int64_t, double>;

    FormatArgument(std::string_view text) : m_value(std::string(text)) {}
    FormatArgument(const char* text) : m_value(std::string(text ? text : "")) {}
    FormatArgument(const std::string& text) : m_value(text) {}
    template <std::integral T> FormatArgument(T number) : m_value(wide(number)) {}
    template <std::floating_point T>
    FormatArgument(T number) : m_value(static_cast<double>(number)) {}

    const Value& value() const { return m_value; }

private:
    template <std::integral T> static std::int64_t wide(T number) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            // An unsigned count past the signed range shows as the largest signed one.
            if (number > static_cast<T>(std::numeric_limits<std::int64_t>::max()))
                return std::numeric_limits<std::int64_t>::max();
        }
        return static_cast<std::int64_t>(number);
    }

    Value m_value;
};

// Fills a format in the conventions of the interface texts, in the language's locale:
// "%@" takes the next argument as text; "%d", "%.0f", "%02d" and the other printf
// conversions take it as a number, floating-point ones with the locale's decimal
// separator; "%%" is one "%". A "%" that starts no conversion stays as it is. An
// argument's own text is inserted as it stands and never read as a format. A missing
// argument inserts nothing; extra arguments are ignored.
std::string formatText(std::string_view format, std::span<const FormatArgument> arguments,
                       Language language);

} // namespace pelmora
