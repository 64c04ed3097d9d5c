// SPDX-License-Identifier: MIT
#pragma once

// Small helpers for the stored forms of plans: members that may be missing or null, and the
// hash mixing the value types share.

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/OstrelError.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::decoding {

// The member when it is present and not null.
inline const JSONValue* present(const JSONValue& json, std::string_view key)
{
    const JSONValue* value = json.find(key);
    return value && !value->isNull() ? value : nullptr;
}

inline OstrelError missing(std::string_view type, std::string_view key)
{
    return OstrelError::invalidValue(std::string(type) + " needs \"" + std::string(key) + "\"");
}

inline OstrelError mistyped(std::string_view type, std::string_view key, std::string_view kind)
{
    return OstrelError::invalidValue(std::string(type) + "'s \"" + std::string(key) + "\" must be " + std::string(kind));
}

inline void hashMix(std::size_t& seed, std::size_t value) noexcept
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace ostrel::decoding
