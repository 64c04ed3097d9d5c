// SPDX-License-Identifier: MIT
#include "phonelink/SealedText.h"

#include <charconv>
#include <string>

namespace pelmora {

std::vector<std::string_view> SealedText::cut(std::string_view text, std::size_t stopAfter) {
    std::vector<std::string_view> fields;
    std::string_view rest = text;
    while (fields.size() < stopAfter) {
        const auto dot = rest.find('.');
        if (dot == std::string_view::npos)
            break;
        if (dot > 0)
            fields.push_back(rest.substr(0, dot));
        rest.remove_prefix(dot + 1);
    }
    if (!rest.empty())
        fields.push_back(rest);
    return fields;
}

std::optional<std::int64_t> SealedText::readDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    // Read with the sign so that the most negative value still fits.
    std::string digits = negative ? "-" : "";
    digits.append(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace pelmora
