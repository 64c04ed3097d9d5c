// SPDX-License-Identifier: MIT
#include "spine/TextFormat.h"
#include "spine/LanguageLocale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace pelmora {

namespace {

// Widths and precisions beyond this are read as this, so that no format asks for a
// buffer of arbitrary size.
constexpr int kMaxField = 512;

struct Conversion {
    std::string flags;
    int width = -1;
    int precision = -1;
    char kind = 0;
    std::size_t end = 0; // index just past the conversion character
};

bool isFlag(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\'';
}
bool isLength(char c) {
    return c == 'h' || c == 'l' || c == 'q' || c == 'L' || c == 'z' || c == 'j' || c == 't';
}
bool isIntegerKind(char c) {
    return c == 'd' || c == 'i' || c == 'u' || c == 'o' || c == 'x' || c == 'X';
}
bool isRealKind(char c) {
    return c == 'f' || c == 'F' || c == 'e' || c == 'E' || c == 'g' || c == 'G' || c == 'a' ||
           c == 'A';
}
bool isTextKind(char c) {
    return c == '@' || c == 's' || c == 'c';
}

int readNumber(std::string_view format, std::size_t& i) {
    int value = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        value = std::min(kMaxField, value * 10 + (format[i] - '0'));
        ++i;
    }
    return value;
}

// The conversion that starts at format[start] == '%', or none when the characters
// after it form no conversion.
std::optional<Conversion> parseConversion(std::string_view format, std::size_t start) {
    Conversion conversion;
    std::size_t i = start + 1;
    while (i < format.size() && isFlag(format[i])) {
        if (format[i] != '\'') // locale grouping is not applied to numbers in texts
            conversion.flags += format[i];
        ++i;
    }
    if (i < format.size() && format[i] >= '1' && format[i] <= '9')
        conversion.width = readNumber(format, i);
    if (i < format.size() && format[i] == '.') {
        ++i;
        conversion.precision = readNumber(format, i);
    }
    while (i < format.size() && isLength(format[i]))
        ++i;
    if (i >= format.size())
        return std::nullopt;
    char kind = format[i];
    if (!isIntegerKind(kind) && !isRealKind(kind) && !isTextKind(kind))
        return std::nullopt;
    conversion.kind = kind;
    conversion.end = i + 1;
    return conversion;
}

std::string cSpec(const Conversion& conversion, const char* length) {
    std::string spec = "%" + conversion.flags;
    if (conversion.width >= 0)
        spec += std::to_string(conversion.width);
    if (conversion.precision >= 0)
        spec += "." + std::to_string(conversion.precision);
    spec += length;
    spec += conversion.kind;
    return spec;
}

template <typename T> std::string printC(const std::string& spec, T value) {
    const CNumericScope numbers;
    int size = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (size <= 0)
        return {};
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), spec.c_str(), value);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

std::string realAsText(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string asText(const FormatArgument::Value& value) {
    if (auto* text = std::get_if<std::string>(&value))
        return *text;
    if (auto* whole = std::get_if<std::int64_t>(&value))
        return std::to_string(*whole);
    return realAsText(std::get<double>(value));
}

std::string formatInteger(const Conversion& conversion, const FormatArgument::Value& value) {
    long long whole = 0;
    if (auto* number = std::get_if<std::int64_t>(&value)) {
        whole = *number;
    } else if (auto* real = std::get_if<double>(&value)) {
        // Truncates as a C cast would, but only where that is defined.
        if (!(std::isfinite(*real) && *real > -9223372036854775808.0 &&
              *real < 9223372036854775808.0))
            return realAsText(*real);
        whole = static_cast<long long>(*real);
    } else {
        return asText(value);
    }
    if (conversion.kind == 'd' || conversion.kind == 'i')
        return printC(cSpec(conversion, "ll"), whole);
    return printC(cSpec(conversion, "ll"), static_cast<unsigned long long>(whole));
}

std::string formatReal(const Conversion& conversion, const FormatArgument::Value& value,
                       const std::string& separator) {
    double real = 0;
    if (auto* number = std::get_if<double>(&value))
        real = *number;
    else if (auto* whole = std::get_if<std::int64_t>(&value))
        real = static_cast<double>(*whole);
    else
        return asText(value);
    std::string out = printC(cSpec(conversion, ""), real);
    if (separator != ".") {
        auto dot = out.find('.');
        if (dot != std::string::npos)
            out.replace(dot, 1, separator);
    }
    return out;
}

} // namespace

std::string formatText(std::string_view format, std::span<const FormatArgument> arguments,
                       Language language) {
    std::string out;
    out.reserve(format.size());
    std::optional<std::string> separator;
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        auto conversion = parseConversion(format, i);
        if (!conversion) {
            out += '%';
            ++i;
            continue;
        }
        i = conversion->end;
        if (next >= arguments.size()) {
            ++next;
            continue;
        }
        const auto& value = arguments[next++].value();
        if (isTextKind(conversion->kind)) {
            out += asText(value);
        } else if (isIntegerKind(conversion->kind)) {
            out += formatInteger(*conversion, value);
        } else {
            if (!separator)
                separator = decimalSeparator(language);
            out += formatReal(*conversion, value, *separator);
        }
    }
    return out;
}

} // namespace pelmora
