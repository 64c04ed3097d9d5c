// SPDX-License-Identifier: MIT
#include "phonelink/CloudBase64Wide.h"

#include <cstdint>
#include <immintrin.h>

namespace pelmora {
namespace {

// Spreads 24 input bytes, already placed 12 in each 128-bit half, over the eight 32-bit lanes,
// four 6-bit indices per lane, then maps the indices to characters with one table look-up keyed
// by the index's range. `at` is where the 12 bytes start in each half.
__attribute__((target("avx2"), always_inline)) inline __m256i encodeHalves(__m256i in,
                                                                           __m256i spread) {
    in = _mm256_shuffle_epi8(in, spread);
    const __m256i t0 = _mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00));
    const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
    const __m256i t2 = _mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0));
    const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
    const __m256i indices = _mm256_or_si256(t1, t3);

    // Slot 0 for capitals, 1 for small letters, 2 to 11 for digits, 12 and 13 for "-" and "_".
    __m256i range = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
    range = _mm256_sub_epi8(range, _mm256_cmpgt_epi8(indices, _mm256_set1_epi8(25)));
    const __m256i shift = _mm256_setr_epi8(
        'A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '0' - 52, '0' - 52, '0' - 52, '-' - 62, '_' - 63, 0, 0, //
        'A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '0' - 52, '0' - 52, '0' - 52, '-' - 62, '_' - 63, 0, 0);
    return _mm256_add_epi8(_mm256_shuffle_epi8(shift, range), indices);
}

__attribute__((target("avx2"))) std::size_t encodeWide(const std::uint8_t* src, std::size_t size,
                                                       char* dst) {
    if (size < 28)
        return 0;
    // The first block reads its halves apart; every later one reads 32 bytes from 4 before
    // it, which puts its second half in place with a single load.
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12));
    const __m256i spreadAt0 = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,
                                               1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                        encodeHalves(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1),
                                     spreadAt0));
    const __m256i spreadAt4 = _mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15,
                                               14, 1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11,
                                               10);
    std::size_t done = 24;
    dst += 32;
    while (done + 28 <= size) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + done - 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), encodeHalves(in, spreadAt4));
        done += 24;
        dst += 32;
    }
    return done;
}

// Every constant is set up before the loop: the compiler does not lift all of them out itself.
__attribute__((target("avx2"))) std::size_t decodeWide(const char* src, std::size_t size,
                                                       std::uint8_t* dst, std::size_t room) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    // Each high nibble has a bit (rows 0, 1 and 8 to 15 share one); the low nibble's entry holds
    // the bits of the rows where that character is foreign, so a valid block has no bit in
    // common anywhere. Bytes of 0x80 and above fall in the shared row.
    const __m256i rowBit = _mm256_setr_epi8(0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40,
                                            0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
                                            0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40,
                                            0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01);
    const __m256i foreignRows = _mm256_setr_epi8(
        0x2B, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x07, 0x55, 0x57, 0x55, 0x57, 0x45,
        0x2B, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x07, 0x55, 0x57, 0x55, 0x57, 0x45);
    // What to add to a character to get its value, found by its high nibble plus a bump for
    // low nibbles D and F: that moves "-", "/", "_", "M", "O", "m" and "o" to slots of their
    // own, so every slot holds one shift.
    const __m256i bump = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 9,
                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 9);
    const __m256i shiftOfSlot = _mm256_setr_epi8(
        0, 0, 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 62 - '-', 0,
        -'A', 63 - '/', 26 - 'a', -'A', 63 - '_', 26 - 'a', //
        0, 0, 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 62 - '-', 0, -'A', 63 - '/',
        26 - 'a', -'A', 63 - '_', 26 - 'a');
    const __m256i merge6 = _mm256_set1_epi32(0x01400140);
    const __m256i merge12 = _mm256_set1_epi32(0x00011000);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);

    std::size_t done = 0;
    std::size_t written = 0;
    while (done + 32 <= size && written + 32 <= room) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + done));
        const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(c, 4), nibble);
        const __m256i loNibbles = _mm256_and_si256(c, nibble);
        if (!_mm256_testz_si256(_mm256_shuffle_epi8(rowBit, hiNibbles),
                                _mm256_shuffle_epi8(foreignRows, loNibbles)))
            return SIZE_MAX;
        const __m256i slot = _mm256_add_epi8(hiNibbles, _mm256_shuffle_epi8(bump, loNibbles));
        const __m256i values = _mm256_add_epi8(c, _mm256_shuffle_epi8(shiftOfSlot, slot));

        const __m256i pairs = _mm256_maddubs_epi16(values, merge6);
        __m256i packed = _mm256_madd_epi16(pairs, merge12);
        packed = _mm256_shuffle_epi8(packed, order);
        packed = _mm256_permutevar8x32_epi32(packed, join);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + written), packed);
        done += 32;
        written += 24;
    }
    return done;
}

} // namespace

bool CloudBase64Wide::available() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

std::size_t CloudBase64Wide::encode(const std::uint8_t* src, std::size_t size, char* dst) {
    return available() ? encodeWide(src, size, dst) : 0;
}

std::size_t CloudBase64Wide::decode(const char* src, std::size_t size, std::uint8_t* dst,
                                    std::size_t room) {
    return available() ? decodeWide(src, size, dst, room) : 0;
}

} // namespace pelmora
