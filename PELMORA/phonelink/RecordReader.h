// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>
#include <OstrelCore/JSONValue.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    double number(std::string_view key);
    const ostrel::JSONArray& array(std::string_view key);

    std::optional<std::string> optionalText(std::string_view key);
    std::optional<std::int64_t> optionalInteger(std::string_view key);
    std::optional<bool> optionalFlag(std::string_view key);
    std::optional<base::WallTime> optionalDate(std::string_view key, DateReader read);
    std::optional<double> optionalNumber(std::string_view key);

    // Nested records, each read by `R::fromJSON`; a nested failure fails the whole record.
    template <class R> R record(std::string_view key) {
        const auto* value = field(key, true);
        return value ? nested<R>(key, *value).value_or(R{}) : R{};
    }
    template <class R> std::optional<R> optionalRecord(std::string_view key) {
        const auto* value = field(key, false);
        return value ? nested<R>(key, *value) : std::nullopt;
    }
    template <class R> std::vector<R> records(std::string_view key) {
        std::vector<R> out;
        const auto& list = array(key);
        out.reserve(list.size());
        for (const auto& item : list) {
            auto one = nested<R>(key, item);
            if (!one)
                return {};
            out.push_back(std::move(*one));
        }
        return out;
    }
    template <class R> std::optional<std::vector<R>> optionalRecords(std::string_view key) {
        const auto* value = field(key, false);
        if (!value)
            return std::nullopt;
        if (!value->isArray()) {
            fail(key, "is not an array");
            return std::nullopt;
        }
        return records<R>(key);
    }
    // A list of texts; any other element fails the record.
    std::vector<std::string> texts(std::string_view key);
    // Lists of numbers; any other element fails the record.
    std::vector<double> numbers(std::string_view key);
    std::optional<std::vector<double>> optionalNumbers(std::string_view key);

    bool ok() const { return !m_error; }
    const ostrel::OstrelError& error() const { return *m_error; }
    void fail(std::string_view key, std::string_view problem);

private:
    template <class R> std::optional<R> nested(std::string_view key, const ostrel::JSONValue& value) {
        if (m_error)
            return std::nullopt;
        auto read = R::fromJSON(value);
        if (!read) {
            fail(key, "is not valid (" + read.error().description() + ")");
            return std::nullopt;
        }
        return std::move(*read);
    }

    const ostrel::JSONValue* field(std::string_view key, bool required);

    const ostrel::JSONObject* m_object = nullptr;
    std::string m_record;
    std::optional<ostrel::OstrelError> m_error;
};

} // namespace pelmora
