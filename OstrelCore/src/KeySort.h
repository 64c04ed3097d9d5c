// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace ostrel::keysort {

// One key's place in a sort: its first sixteen bytes as two big-endian words, so comparing the
// words compares the bytes, and its length capped at 17 (only looked at when the words are
// equal, where it tells a key that ends within them from a longer one).
struct Slot {
    std::uint64_t high;
    std::uint64_t low;
    std::uint32_t index;
    std::uint32_t length;
};

inline std::uint64_t bigEndianWord(const unsigned char* bytes) noexcept
{
    std::uint64_t value;
    std::memcpy(&value, bytes, 8);
    if constexpr (std::endian::native == std::endian::little)
        value = __builtin_bswap64(value);
    return value;
}

inline Slot slotFor(std::string_view key, std::uint32_t index) noexcept
{
    unsigned char bytes[16] = {};
    std::memcpy(bytes, key.data(), std::min<std::size_t>(key.size(), 16));
    return {bigEndianWord(bytes), bigEndianWord(bytes + 8), index,
            static_cast<std::uint32_t>(std::min<std::size_t>(key.size(), 17))};
}

// Byte order of the keys (code-point order for UTF-8), then input order among equal keys.
// keyAt(index) gives the key as a string_view.
template <typename KeyAt> struct Order {
    KeyAt keyAt;

    int compareKeys(const Slot& a, const Slot& b) const noexcept
    {
        if (a.high != b.high)
            return a.high < b.high ? -1 : 1;
        if (a.low != b.low)
            return a.low < b.low ? -1 : 1;
        if (a.length <= 16 || b.length <= 16)
            return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
        return keyAt(a.index).substr(16).compare(keyAt(b.index).substr(16));
    }
    bool sameKey(const Slot& a, const Slot& b) const noexcept { return compareKeys(a, b) == 0; }
    bool operator()(const Slot& a, const Slot& b) const noexcept
    {
        const int order = compareKeys(a, b);
        return order != 0 ? order < 0 : a.index < b.index;
    }
};

inline constexpr std::size_t radixThreshold = 64;

inline unsigned slotByte(const Slot& slot, int byte) noexcept
{
    return byte < 8 ? static_cast<unsigned>(slot.high >> (56 - 8 * byte)) & 0xFF
                    : static_cast<unsigned>(slot.low >> (56 - 8 * (byte - 8))) & 0xFF;
}

// Distributes on one prefix byte at a time, from the first byte that differs: far fewer
// mispredicted branches than a comparison sort, and a prefix all keys share costs one pass.
// Small buckets, and keys equal in all sixteen bytes, are sorted by comparing.
template <typename O> void radixSort(Slot* slots, Slot* buffer, std::size_t count, int byte, const O& order)
{
    if (count <= radixThreshold) {
        std::sort(slots, slots + count, order);
        return;
    }
    std::uint64_t highDiff = 0;
    std::uint64_t lowDiff = 0;
    for (std::size_t i = 1; i < count; ++i) {
        highDiff |= slots[i].high ^ slots[0].high;
        lowDiff |= slots[i].low ^ slots[0].low;
    }
    const int firstDiffering = highDiff ? __builtin_clzll(highDiff) / 8
                               : lowDiff ? 8 + __builtin_clzll(lowDiff) / 8
                                         : 16;
    byte = std::max(byte, firstDiffering);
    if (byte >= 16) {
        std::sort(slots, slots + count, order);
        return;
    }
    std::size_t counts[256] = {};
    for (std::size_t i = 0; i < count; ++i)
        ++counts[slotByte(slots[i], byte)];
    std::size_t offsets[256];
    std::size_t sum = 0;
    for (int d = 0; d < 256; ++d) {
        offsets[d] = sum;
        sum += counts[d];
    }
    for (std::size_t i = 0; i < count; ++i)
        buffer[offsets[slotByte(slots[i], byte)]++] = slots[i];
    std::memcpy(slots, buffer, count * sizeof(Slot));
    std::size_t begin = 0;
    for (int d = 0; d < 256; ++d) {
        if (counts[d] > 1)
            radixSort(slots + begin, buffer + begin, counts[d], byte + 1, order);
        begin += counts[d];
    }
}

// The positions 0..count-1 in key order, each key once: of equal keys only the last position
// stays (a key written twice takes its later value). Fills slots; returns how many are kept.
template <typename KeyAt> std::size_t sortedPositions(std::size_t count, KeyAt keyAt, std::vector<Slot>& slots)
{
    slots.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        slots[i] = slotFor(keyAt(i), static_cast<std::uint32_t>(i));
    const Order<KeyAt> order{keyAt};
    if (count > radixThreshold) {
        std::vector<Slot> buffer(count);
        radixSort(slots.data(), buffer.data(), count, 0, order);
    } else {
        std::sort(slots.begin(), slots.end(), order);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + 1 < count && order.sameKey(slots[i], slots[i + 1]))
            continue;
        slots[kept++] = slots[i];
    }
    slots.resize(kept);
    return kept;
}

} // namespace ostrel::keysort
