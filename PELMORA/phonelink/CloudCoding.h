// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>
#include <OstrelCore/JSONValue.h>

#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// The JSON form of everything that goes to the relay or into a sealed text: compact, object keys
// in ascending order at every depth, dates as seconds since 1970 with their fraction, absent
// optional fields left out. Both ends of the link write and read with these settings.
// Stateless: every call stands alone, so nothing one caller does is seen by the next.
struct CloudCoding {
    static std::string encode(const ostrel::JSONValue& value);
    static void encodeInto(const ostrel::JSONValue& value, std::string& out);
    // The reader's error passes on unchanged. White space around the value is skipped.
    static ostrel::Result<ostrel::JSONValue> decode(std::string_view text);

    static ostrel::JSONValue date(base::WallTime time);
    static std::optional<base::WallTime> readDate(const ostrel::JSONValue& value);
};

// The same dates counted from 2001-01-01T00:00:00Z, the form of the key set in the keychain.
struct ReferenceDate {
    static constexpr double offsetFrom1970 = 978'307'200.0;
    static ostrel::JSONValue date(base::WallTime time);
    static std::optional<base::WallTime> readDate(const ostrel::JSONValue& value);
};

} // namespace pelmora
