// SPDX-License-Identifier: MIT
#include "UTF8.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ostrel::utf8 {

#if defined(__x86_64__)

namespace {

__attribute__((target("avx2"), always_inline)) inline __m256i marks(__m256i v, __m256i quote, __m256i backslash,
                                                                     __m256i space)
{
    // Compared as signed bytes, everything from 0x80 up is below the space too.
    return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, backslash)),
                           _mm256_cmpgt_epi8(space, v));
}

__attribute__((target("avx2"))) const unsigned char* skipWide(const unsigned char* p, const unsigned char* end) noexcept
{
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    const __m256i space = _mm256_set1_epi8(0x20);
    while (end - p >= 64) {
        const __m256i a = marks(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), quote, backslash, space);
        const __m256i b = marks(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), quote, backslash, space);
        if (!_mm256_testz_si256(_mm256_or_si256(a, b), _mm256_or_si256(a, b))) {
            const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(a));
            if (low)
                return p + __builtin_ctz(low);
            return p + 32 + __builtin_ctz(static_cast<std::uint32_t>(_mm256_movemask_epi8(b)));
        }
        p += 64;
    }
    return p;
}

bool wideAvailable() noexcept
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

} // namespace

const unsigned char* skipLongPlainJSON(const unsigned char* p, const unsigned char* end) noexcept
{
    return wideAvailable() ? skipWide(p, end) : p;
}

#else

const unsigned char* skipLongPlainJSON(const unsigned char* p, const unsigned char*) noexcept { return p; }

#endif

} // namespace ostrel::utf8
