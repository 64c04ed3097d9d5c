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
// The same with only what `keep` lists built; the same texts are refused.
std::optional<ostrel::JSONValue> object(std::string_view data, const ostrel::JSONKeep& keep);

// Typed reads of one member; a missing member or one of another type gives none.
const std::string* text(const ostrel::JSONValue& object, std::string_view key);
std::optional<std::string> optionalText(const ostrel::JSONValue& object, std::string_view key);
std::optional<std::int64_t> integer(const ostrel::JSONValue& object, std::string_view key);
std::optional<bool> flag(const ostrel::JSONValue& object, std::string_view key);
const ostrel::JSONValue* child(const ostrel::JSONValue& object, std::string_view key); // an object member
const ostrel::JSONArray* array(const ostrel::JSONValue& object, std::string_view key);

// The whole content of a small regular file (a session or workspace description); none for a
// missing or unreadable file, for anything but a regular file (a pipe would block the reader,
// a device never ends) and for a file larger than maxBytes.
std::optional<std::string> smallFile(const std::string& path, std::size_t maxBytes = 1 << 20);

std::optional<double> number(const ostrel::JSONValue& value);
const std::string* text(const ostrel::JSONValue& value);

} // namespace pelmora::AgentLog
