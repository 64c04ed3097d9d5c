// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>
#include <OstrelCore/JSONValue.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// Reads the fields of one JSON object into a record, strictly: a required field that is
// missing, null or of another kind fails the whole record (1 is not a Boolean, 3.5 not an
// integer); an optional field may be missing or null but not of another kind; unknown keys
// are ignored. The first problem is kept; later reads give empty values.
class RecordReader {
public:
    using DateReader = std::optional<base::WallTime> (*)(const ostrel::JSONValue&);

    RecordReader(const ostrel::JSONValue& value, std::string_view record);

    std::string text(std::string_view key);
    std::int64_t integer(std::string_view key);
    bool flag(std::string_view key);
    base::WallTime date(std::string_view key, DateReader read);
    const ostrel::JSONArray& array(std::string_view key);

    std::optional<std::string> optionalText(std::string_view key);
    std::optional<std::int64_t> optionalInteger(std::string_view key);
    std::optional<bool> optionalFlag(std::string_view key);
    std::optional<base::WallTime> optionalDate(std::string_view key, DateReader read);

    bool ok() const { return !m_error; }
    const ostrel::OstrelError& error() const { return *m_error; }
    void fail(std::string_view key, std::string_view problem);

private:
    const ostrel::JSONValue* field(std::string_view key, bool required);

    const ostrel::JSONObject* m_object = nullptr;
    std::string m_record;
    std::optional<ostrel::OstrelError> m_error;
};

} // namespace pelmora
