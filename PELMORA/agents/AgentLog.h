// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora::AgentLog {

// One JSON text whose top level is an object; none for anything else.
std::optional<ostrel::JSONValue> object(std::string_view data);

// Typed reads of one member; a missing member or one of another type gives none.
const std::string* text(const ostrel::JSONValue& object, std::string_view key);
std::optional<std::string> optionalText(const ostrel::JSONValue& object, std::string_view key);
std::optional<std::int64_t> integer(const ostrel::JSONValue& object, std::string_view key);
std::optional<bool> flag(const ostrel::JSONValue& object, std::string_view key);
const ostrel::JSONValue* child(const ostrel::JSONValue& object, std::string_view key); // an object member
const ostrel::JSONArray* array(const ostrel::JSONValue& object, std::string_view key);

std::optional<double> number(const ostrel::JSONValue& value);
const std::string* text(const ostrel::JSONValue& value);

} // namespace pelmora::AgentLog
