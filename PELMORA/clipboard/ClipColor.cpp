// SPDX-License-Identifier: MIT
#include "clipboard/ClipColor.h"

#include "spine/TextTrim.h"

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace pelmora {

namespace {

std::optional<ClipColor::RGBA> clipColorFunctional(std::string_view text) {
    std::vector<double> numbers;
    std::string piece;
    auto take = [&] {
        if (piece.empty())
            return;
        char* end = nullptr;
        const double value = std::strtod(piece.c_str(), &end);
        if (end == piece.c_str() + piece.size())
            numbers.push_back(value);
        piece.clear();
    };
    for (char c : text) {
        if ((c >= '0' && c <= '9') || c == '.')
            piece += c;
        else
            take();
    }
    take();
    if (numbers.size() < 3)
        return std::nullopt;
    return ClipColor::RGBA{numbers[0] / 255, numbers[1] / 255, numbers[2] / 255,
                           numbers.size() >= 4 ? numbers[3] : 1.0};
}

std::optional<ClipColor::RGBA> clipColorHex(std::string_view text) {
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    std::string digits(text);
    // Anything beyond ASCII is no hexadecimal digit, whatever the number of characters.
    for (char c : digits)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return std::nullopt;
    if (digits.size() == 3)
        digits = std::string{digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    if (digits.size() != 6 && digits.size() != 8)
        return std::nullopt;
    const std::uint64_t value = std::strtoull(digits.c_str(), nullptr, 16);
    auto channel = [&](int shift) { return static_cast<double>((value >> shift) & 0xff) / 255; };
    if (digits.size() == 6)
        return ClipColor::RGBA{channel(16), channel(8), channel(0), 1.0};
    return ClipColor::RGBA{channel(24), channel(16), channel(8), channel(0)};
}

} // namespace

std::optional<ClipColor::RGBA> ClipColor::parse(std::string_view text) {
    const std::string trimmed = trimWhite(text);
    if (trimmed.size() >= 3) {
        std::string head(trimmed.substr(0, 3));
        for (char& c : head)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (head == "rgb")
            return clipColorFunctional(trimmed);
    }
    return clipColorHex(trimmed);
}

bool looksLikeCode(std::string_view text) {
    static constexpr std::array<std::string_view, 10> markers{"{",      "}",    ";",    "=>",      "func ",
                                                              "let ",   "const ", "def ", "import ", "</"};
    int found = 0;
    for (std::string_view marker : markers)
        if (text.find(marker) != std::string_view::npos && ++found >= 2)
            return true;
    return false;
}

} // namespace pelmora
