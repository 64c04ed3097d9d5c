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
// words compares the bytes, and its length (compared only when the words are equal, where it
// tells a key that ends within them from a longer one; capped at 17, or for wide objects at 32
// bits, where it then only says the key is long).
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

inline std::uint32_t bigEndianHalf(const unsigned char* bytes) noexcept
{
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);
    if constexpr (std::endian::native == std::endian::little)
        value = __builtin_bswap32(value);
    return value;
}

// The first n bytes (n below 8) as the top of a big-endian word, zeros after. Read as whole
// words that overlap rather than byte by byte into a buffer: loading a word just stored in
// pieces stalls the processor, and this runs once per key.
inline std::uint64_t shortWord(const unsigned char* p, std::size_t n) noexcept
{
    if (n >= 4) {
        const std::uint64_t head = bigEndianHalf(p);
        const std::uint64_t tail = bigEndianHalf(p + n - 4);
        return head << 32 | tail << (64 - 8 * n);
    }
    if (n == 0)
        return 0;
    return std::uint64_t{p[0]} << 56 | std::uint64_t{p[n / 2]} << (56 - 8 * (n / 2))
           | std::uint64_t{p[n - 1]} << (56 - 8 * (n - 1));
}

// A key's slot for a wide object, read without going through a buffer (this runs once per key).
inline Slot wideSlotFor(std::string_view key, std::uint32_t index) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(key.data());
    const std::size_t n = key.size();
    std::uint64_t high;
    std::uint64_t low;
    if (n >= 16) {
        high = bigEndianWord(p);
        low = bigEndianWord(p + 8);
    } else if (n >= 8) {
        high = bigEndianWord(p);
        low = shortWord(p + 8, n - 8);
    } else {
        high = shortWord(p, n);
        low = 0;
    }
    return {high, low, index, static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX))};
}

// The same with the length capped at 17, for objects of few members. Built as wideSlotFor is:
// copying a short key into a zeroed buffer and loading it as words stalled on every key.
inline Slot slotFor(std::string_view key, std::uint32_t index) noexcept
{
    Slot slot = wideSlotFor(key, index);
    slot.length = std::min<std::uint32_t>(slot.length, 17);
    return slot;
}

// The slot's sixteen bytes as they were in the key (zeros past its end).
inline void writeSlotBytes(const Slot& slot, char* out) noexcept
{
    std::uint64_t words[2] = {slot.high, slot.low};
    if constexpr (std::endian::native == std::endian::little) {
        words[0] = __builtin_bswap64(words[0]);
        words[1] = __builtin_bswap64(words[1]);
    }
    std::memcpy(out, words, 16);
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

// The order of two slots of a wide object: the words decide nearly every pair, so they are
// compared here and the full order is asked only when both are equal.
template <typename O> inline bool wideBefore(const Slot& a, const Slot& b, const O& order) noexcept
{
    if (a.high != b.high)
        return a.high < b.high;
    if (a.low != b.low)
        return a.low < b.low;
    return order(a, b);
}

// The small buckets of wide objects, sorted by insertion from `from` into `to` (which may be
// the same place).
template <typename O> void insertionSortWide(const Slot* from, Slot* to, std::size_t count, const O& order)
{
    for (std::size_t i = 0; i < count; ++i) {
        const Slot slot = from[i];
        std::size_t j = i;
        for (; j > 0 && wideBefore(slot, to[j - 1], order); --j)
            to[j] = to[j - 1];
        to[j] = slot;
    }
}

// As radixSort, for wide objects: the first byte is counted while its keys are compared,
// nothing is distributed past the sixteenth byte, and each pass distributes from one array into
// the other rather than copying back, the buckets then sorted where they landed. The count
// slots are at `from` and `other` has as many; the sorted slots end at `from` when toFrom is
// set, else at `other`.
template <typename O>
void radixSortWide(Slot* from, Slot* other, std::size_t count, int byte, bool toFrom, const O& order)
{
    Slot* const home = toFrom ? from : other;
    if (count <= radixThreshold) {
        insertionSortWide(from, home, count, order);
        return;
    }
    // Past the sixteenth byte the slots hold nothing more to distribute on.
    if (byte >= 16) {
        std::sort(from, from + count, order);
        if (!toFrom)
            std::memcpy(other, from, count * sizeof(Slot));
        return;
    }
    // The byte is counted while looking for the first one that differs: usually it is that one,
    // and otherwise the keys share it and are counted again further on. Keys seldom use all
    // 256 values of a byte, so only the range between the least and the greatest is walked.
    std::uint64_t highDiff = 0;
    std::uint64_t lowDiff = 0;
    std::uint32_t counts[256] = {};
    unsigned least = 255;
    unsigned greatest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        highDiff |= from[i].high ^ from[0].high;
        lowDiff |= from[i].low ^ from[0].low;
        const unsigned d = slotByte(from[i], byte);
        ++counts[d];
        least = std::min(least, d);
        greatest = std::max(greatest, d);
    }
    const int firstDiffering = highDiff ? __builtin_clzll(highDiff) / 8
                               : lowDiff ? 8 + __builtin_clzll(lowDiff) / 8
                                         : 16;
    if (firstDiffering > byte) {
        byte = firstDiffering;
        if (byte >= 16) {
            std::sort(from, from + count, order);
            if (!toFrom)
                std::memcpy(other, from, count * sizeof(Slot));
            return;
        }
        std::fill(std::begin(counts), std::end(counts), std::uint32_t{0});
        least = 255;
        greatest = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned d = slotByte(from[i], byte);
            ++counts[d];
            least = std::min(least, d);
            greatest = std::max(greatest, d);
        }
    }
    std::uint32_t offsets[256];
    std::uint32_t sum = 0;
    for (unsigned d = least; d <= greatest; ++d) {
        offsets[d] = sum;
        sum += counts[d];
    }
    for (std::size_t i = 0; i < count; ++i)
        other[offsets[slotByte(from[i], byte)]++] = from[i];
    std::size_t begin = 0;
    for (unsigned d = least; d <= greatest; ++d) {
        const std::size_t n = counts[d];
        if (n == 1)
            home[begin] = other[begin];
        else if (n > 1)
            radixSortWide(other + begin, from + begin, n, byte + 1, !toFrom, order);
        begin += n;
    }
}

// Of sorted slots, keeps only the last of each run of equal keys; returns how many are kept.
template <typename O, typename Slots> std::size_t keepLastOfEqual(Slots& slots, const O& order)
{
    const std::size_t count = slots.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + 1 < count && order.sameKey(slots[i], slots[i + 1]))
            continue;
        slots[kept++] = slots[i];
    }
    slots.resize(kept);
    return kept;
}

// The positions 0..count-1 in key order, each key once: of equal keys only the last position
// stays (a key written twice takes its later value). Fills slots; returns how many are kept.
template <typename KeyAt, typename Slots> std::size_t sortedPositions(std::size_t count, KeyAt keyAt, Slots& slots)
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
    return keepLastOfEqual(slots, order);
}

// As sortedPositions, for objects of many members. Out of line: it runs once per wide object,
// and compiled into its caller it would take room from the inlining of the common paths.
// The buffer, as large as the slots, is kept between parses.
template <typename KeyAt, typename Slots>
[[gnu::noinline]] std::size_t sortedPositionsWide(std::size_t count, KeyAt keyAt, Slots& slots, Slots& buffer)
{
    slots.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        slots[i] = wideSlotFor(keyAt(i), static_cast<std::uint32_t>(i));
    const Order<KeyAt> order{keyAt};
    if (count > radixThreshold) {
        if (buffer.size() < count)
            buffer.resize(count);
        radixSortWide(slots.data(), buffer.data(), count, 0, true, order);
    } else {
        std::sort(slots.begin(), slots.end(), order);
    }
    return keepLastOfEqual(slots, order);
}

} // namespace ostrel::keysort
