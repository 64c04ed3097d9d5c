// SPDX-License-Identifier: MIT
#include "agents/AgentLog.h"

#include "agents/AgentTime.h"

namespace pelmora {

namespace AgentLog {

std::optional<ostrel::JSONValue> object(std::string_view data) {
    auto parsed = ostrel::JSONValue::parse(data);
    if (!parsed.ok() || !parsed.value().isObject())
        return std::nullopt;
    return std::move(parsed).value();
}

const std::string* text(const ostrel::JSONValue& object, std::string_view key) {
    const ostrel::JSONValue* value = object.find(key);
    return value ? value->asString() : nullptr;
}

std::optional<std::string> optionalText(const ostrel::JSONValue& object, std::string_view key) {
    if (const std::string* value = text(object, key))
        return *value;
    return std::nullopt;
}

std::optional<std::int64_t> integer(const ostrel::JSONValue& object, std::string_view key) {
    const ostrel::JSONValue* value = object.find(key);
    return value ? value->asInt() : std::nullopt;
}

std::optional<bool> flag(const ostrel::JSONValue& object, std::string_view key) {
    const ostrel::JSONValue* value = object.find(key);
    return value ? value->asBool() : std::nullopt;
}

const ostrel::JSONValue* child(const ostrel::JSONValue& object, std::string_view key) {
    const ostrel::JSONValue* value = object.find(key);
    return value && value->isObject() ? value : nullptr;
}

const ostrel::JSONArray* array(const ostrel::JSONValue& object, std::string_view key) {
    const ostrel::JSONValue* value = object.find(key);
    return value ? value->asArray() : nullptr;
}

std::optional<double> number(const ostrel::JSONValue& value) { return value.asNumber(); }

const std::string* text(const ostrel::JSONValue& value) { return value.asString(); }

} // namespace AgentLog

std::optional<AgentDate> AgentTime::parse(const ostrel::JSONValue* value) {
    if (!value)
        return std::nullopt;
    if (auto seconds = value->asNumber())
        return parseNumber(*seconds);
    if (const std::string* text = value->asString())
        return parseText(*text);
    return std::nullopt;
}

} // namespace pelmora
