// SPDX-License-Identifier: MIT
#include <OstrelGraph/TextOrder.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

bool ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string composed(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString result = nfc->normalize(source, status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string out;
    result.toUTF8String(out);
    return out;
}

// 2001-01-01 00:00:00 UTC in Unix seconds.
constexpr double referenceEpoch = 978'307'200.0;

} // namespace

bool textLess(std::string_view a, std::string_view b)
{
    // UTF-8 byte order is scalar order.
    if (ascii(a) && ascii(b))
        return a < b;
    return composed(a) < composed(b);
}

double referenceSeconds(base::WallTime time)
{
    const auto since1970 = std::chrono::duration_cast<std::chrono::duration<double>>(time.time_since_epoch());
    return since1970.count() - referenceEpoch;
}

std::optional<base::WallTime> fromReferenceSeconds(double seconds)
{
    // The clock counts nanoseconds in 64 bits: about 292 years either side of 1970.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 8.0e9)
        return std::nullopt;
    // Whole seconds and the fraction apart, so whole times come back exactly.
    const double whole = std::floor(seconds);
    const auto wholeSince1970 = static_cast<std::int64_t>(whole) + static_cast<std::int64_t>(referenceEpoch);
    const auto nanoseconds = std::chrono::seconds(wholeSince1970)
                           + std::chrono::nanoseconds(std::llround((seconds - whole) * 1e9));
    return base::WallTime(std::chrono::duration_cast<base::WallTime::duration>(nanoseconds));
}

} // namespace ostrel
