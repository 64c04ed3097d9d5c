// SPDX-License-Identifier: MIT
#include "phonelink/CloudBase64.h"

#include "phonelink/CloudBase64Wide.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace pelmora {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint32_t kBad = 0x01000000; // above any 24-bit group, so one test catches it

// Two output characters for every 12-bit value: a sealed record is mostly this text, so the
// encoder writes four characters from two table reads.
struct PairTable {
    std::array<std::uint16_t, 4096> entries{};
    constexpr PairTable() {
        for (unsigned v = 0; v < 4096; ++v) {
            const auto hi = static_cast<unsigned char>(kAlphabet[v >> 6]);
            const auto lo = static_cast<unsigned char>(kAlphabet[v & 63]);
            // Stored in memory order: first character first.
            entries[v] = static_cast<std::uint16_t>(hi | (lo << 8));
        }
    }
};
constexpr PairTable kPairs;

// One table per position in a group of four, already shifted into place.
struct DecodeTables {
    std::array<std::array<std::uint32_t, 256>, 4> at{};
    constexpr DecodeTables() {
        for (auto& table : at)
            table.fill(kBad);
        auto set = [this](unsigned char c, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                at[i][c] = v << (18 - 6 * i);
        };
        for (std::uint32_t v = 0; v < 64; ++v)
            set(static_cast<unsigned char>(kAlphabet[v]), v);
        set('+', 62);
        set('/', 63);
    }
};
constexpr DecodeTables kDecode;

std::uint32_t group(const char* p, int count) {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i)
        v |= kDecode.at[i][static_cast<unsigned char>(p[i])];
    return v;
}

} // namespace

void CloudBase64::encodeInto(std::span<const std::uint8_t> bytes, std::string& out) {
    const std::size_t n = bytes.size();
    const std::size_t start = out.size();
    out.resize(start + (n / 3) * 4 + (n % 3 == 0 ? 0 : n % 3 + 1));
    char* dst = out.data() + start;
    const std::uint8_t* src = bytes.data();
    std::size_t i = CloudBase64Wide::encode(src, n, dst);
    dst += i / 3 * 4;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t{src[i]} << 16) | (std::uint32_t{src[i + 1]} << 8) |
                                src[i + 2];
        std::memcpy(dst, &kPairs.entries[v >> 12], 2);
        std::memcpy(dst + 2, &kPairs.entries[v & 0xFFF], 2);
        dst += 4;
    }
    if (n - i == 1) {
        const std::uint32_t v = std::uint32_t{src[i]} << 16;
        *dst++ = kAlphabet[v >> 18];
        *dst++ = kAlphabet[(v >> 12) & 63];
    } else if (n - i == 2) {
        const std::uint32_t v = (std::uint32_t{src[i]} << 16) | (std::uint32_t{src[i + 1]} << 8);
        *dst++ = kAlphabet[v >> 18];
        *dst++ = kAlphabet[(v >> 12) & 63];
        *dst++ = kAlphabet[(v >> 6) & 63];
    }
}

std::string CloudBase64::encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    encodeInto(bytes, out);
    return out;
}

std::string CloudBase64::encode(std::string_view bytes) {
    return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<CloudBase64::Layout> CloudBase64::measure(std::string_view text) {
    // Written "=" and the "=" that reading appends together may fill at most two places.
    std::size_t written = 0;
    while (written < text.size() && text[text.size() - 1 - written] == '=')
        ++written;
    const std::size_t appended = (4 - text.size() % 4) % 4;
    if (written + appended > 2)
        return std::nullopt;
    const std::size_t chars = text.size() - written;
    const std::size_t tail = chars % 4; // 0, 2 or 3 here: 1 would need three "="
    return Layout{chars, (chars / 4) * 3 + (tail == 0 ? 0 : tail - 1)};
}

bool CloudBase64::decodeChars(std::string_view chars, std::uint8_t* out) {
    const std::size_t size = chars.size();
    const std::size_t tail = size % 4;
    if (tail == 1)
        return false;
    const std::size_t room = (size / 4) * 3 + (tail == 0 ? 0 : tail - 1);
    const char* src = chars.data();
    std::uint8_t* dst = out;
    const std::size_t wide = CloudBase64Wide::decode(src, size, dst, room);
    if (wide == SIZE_MAX)
        return false;
    dst += wide / 4 * 3;
    std::uint32_t bad = 0;
    for (std::size_t i = wide; i + 4 <= size; i += 4) {
        const std::uint32_t v = group(src + i, 4);
        bad |= v;
        dst[0] = static_cast<std::uint8_t>(v >> 16);
        dst[1] = static_cast<std::uint8_t>(v >> 8);
        dst[2] = static_cast<std::uint8_t>(v);
        dst += 3;
    }
    if (tail != 0) {
        const std::uint32_t v = group(src + size - tail, static_cast<int>(tail));
        bad |= v;
        *dst++ = static_cast<std::uint8_t>(v >> 16);
        if (tail == 3)
            *dst++ = static_cast<std::uint8_t>(v >> 8);
    }
    return (bad & kBad) == 0;
}

std::optional<Bytes> CloudBase64::decode(std::string_view text) {
    const auto layout = measure(text);
    if (!layout)
        return std::nullopt;
    Bytes out(layout->bytes);
    if (!decodeChars(text.substr(0, layout->chars), out.data()))
        return std::nullopt;
    return out;
}

std::optional<Bytes> CloudBase64::decodeExactly(std::string_view text, std::size_t size) {
    auto bytes = decode(text);
    if (!bytes || bytes->size() != size)
        return std::nullopt;
    return bytes;
}

} // namespace pelmora
