// SPDX-License-Identifier: MIT
#include "phonelink/RecordReader.h"

namespace pelmora {

RecordReader::RecordReader(const ostrel::JSONValue& value, std::string_view record)
    : m_object(value.asObject()), m_record(record) {
    if (!m_object)
        m_error = ostrel::OstrelError::invalidValue(m_record + " is not a JSON object");
}

void RecordReader::fail(std::string_view key, std::string_view problem) {
    if (!m_error)
        m_error = ostrel::OstrelError::invalidValue(m_record + ": \"" + std::string(key) + "\" " +
                                                    std::string(problem));
}

const ostrel::JSONValue* RecordReader::field(std::string_view key, bool required) {
    if (m_error)
        return nullptr;
    const auto* value = m_object->find(key);
    if (value && !value->isNull())
        return value;
    if (required)
        fail(key, "is missing");
    return nullptr;
}

std::string RecordReader::text(std::string_view key) {
    const auto* value = field(key, true);
    if (!value)
        return {};
    if (const auto* s = value->asString())
        return *s;
    fail(key, "is not a string");
    return {};
}

std::int64_t RecordReader::integer(std::string_view key) {
    const auto* value = field(key, true);
    if (!value)
        return 0;
    if (const auto i = value->asInt())
        return *i;
    fail(key, "is not an integer");
    return 0;
}

bool RecordReader::flag(std::string_view key) {
    const auto* value = field(key, true);
    if (!value)
        return false;
    if (const auto b = value->asBool())
        return *b;
    fail(key, "is not a Boolean");
    return false;
}

base::WallTime RecordReader::date(std::string_view key, DateReader read) {
    const auto* value = field(key, true);
    if (!value)
        return {};
    if (const auto date = read(*value))
        return *date;
    fail(key, "is not a date");
    return {};
}

double RecordReader::number(std::string_view key) {
    const auto* value = field(key, true);
    if (!value)
        return 0;
    if (const auto n = value->asNumber())
        return *n;
    fail(key, "is not a number");
    return 0;
}

const ostrel::JSONArray& RecordReader::array(std::string_view key) {
    static const ostrel::JSONArray empty;
    const auto* value = field(key, true);
    if (!value)
        return empty;
    if (const auto* list = value->asArray())
        return *list;
    fail(key, "is not an array");
    return empty;
}

std::optional<std::string> RecordReader::optionalText(std::string_view key) {
    const auto* value = field(key, false);
    if (!value)
        return std::nullopt;
    if (const auto* s = value->asString())
        return *s;
    fail(key, "is not a string");
    return std::nullopt;
}

std::optional<std::int64_t> RecordReader::optionalInteger(std::string_view key) {
    const auto* value = field(key, false);
    if (!value)
        return std::nullopt;
    if (const auto i = value->asInt())
        return i;
    fail(key, "is not an integer");
    return std::nullopt;
}

std::optional<bool> RecordReader::optionalFlag(std::string_view key) {
    const auto* value = field(key, false);
    if (!value)
        return std::nullopt;
    if (const auto b = value->asBool())
        return b;
    fail(key, "is not a Boolean");
    return std::nullopt;
}

std::optional<base::WallTime> RecordReader::optionalDate(std::string_view key, DateReader read) {
    const auto* value = field(key, false);
    if (!value)
        return std::nullopt;
    if (const auto date = read(*value))
        return date;
    fail(key, "is not a date");
    return std::nullopt;
}

std::optional<double> RecordReader::optionalNumber(std::string_view key) {
    const auto* value = field(key, false);
    if (!value)
        return std::nullopt;
    if (const auto n = value->asNumber())
        return n;
    fail(key, "is not a number");
    return std::nullopt;
}

std::vector<std::string> RecordReader::texts(std::string_view key) {
    std::vector<std::string> out;
    for (const auto& item : array(key)) {
        const auto* text = item.asString();
        if (!text) {
            fail(key, "holds an element that is not a string");
            return {};
        }
        out.push_back(*text);
    }
    return out;
}

std::vector<double> RecordReader::numbers(std::string_view key) {
    std::vector<double> out;
    for (const auto& item : array(key)) {
        const auto n = item.asNumber();
        if (!n) {
            fail(key, "holds an element that is not a number");
            return {};
        }
        out.push_back(*n);
    }
    return out;
}

std::optional<std::vector<double>> RecordReader::optionalNumbers(std::string_view key) {
    const auto* value = field(key, false);
    if (!value)
        return std::nullopt;
    if (!value->isArray()) {
        fail(key, "is not an array");
        return std::nullopt;
    }
    auto out = numbers(key);
    if (!ok())
        return std::nullopt;
    return out;
}

} // namespace pelmora
