// SPDX-License-Identifier: MIT
#pragma once

#include "convert/FileConvert.h"

#include "OstrelEngine/JSON.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Structured data: JSON (and JSON5) and property lists in; JSON, YAML, XML property lists, CSV,
// TSV, HTML and Markdown tables out. In memory, no outside programs.
namespace pelmora::DataFile {

using Table = std::vector<std::vector<std::string>>;

Converted<void> convert(const std::filesystem::path& source, const std::filesystem::path& output, FileFormat format);

// A JSON or property-list file as a value; dates become ISO 8601 text, data Base64.
Converted<JSONValue> read(const std::filesystem::path& file);
// JSON5 (comments, trailing commas, single quotes, bare keys, hexadecimal, leading "+", ".5")
// read as JSON; NaN and the infinities read as null. None when it is not JSON5 either.
std::optional<JSONValue> json5(std::string_view text);
// A property list in XML, binary or old text form.
std::optional<JSONValue> plist(std::string_view bytes);

// Pretty, keys sorted, one line feed at the end.
std::string json(const JSONValue& value);
// An XML property list (version 1.0) of a value without nulls.
std::string xmlPlist(const JSONValue& value);
// Nulls removed at every depth; none when the whole value is null.
std::optional<JSONValue> plistSafe(const JSONValue& value);

// Records from a table whose first row is the header: integers, reals with a ".", Booleans,
// else the text.
JSONValue records(const Table& table);
// A list of objects (columns in the order first seen, keys ascending) or of lists; none otherwise.
std::optional<Table> rows(const JSONValue& value);

Table table(std::string_view text, char separator);
std::string delimited(const Table& table, char separator);
std::string htmlTable(const Table& table, std::string_view title);
std::string markdownTable(const Table& table);

std::string yaml(const JSONValue& value);
// The lines of one value at the indentation ("emit" is a Qt keyword).
void emitValue(const JSONValue& value, int indent, std::vector<std::string>& into);
std::string scalar(const JSONValue& value);

// The one style sheet of converted documents.
std::string_view style();

} // namespace pelmora::DataFile
