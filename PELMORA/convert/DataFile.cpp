// SPDX-License-Identifier: MIT
#include "convert/DataFile.h"

#include "Base/Base64.h"
#include "Base/Files.h"
#include "Base/Markup.h"

#include <plist/plist.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <locale.h>

namespace pelmora::DataFile {
namespace {

namespace fs = std::filesystem;

// Whole text as a C-locale floating-point number (signs, exponents, hexadecimal, inf, nan).
bool readsAsNumber(const std::string& text, double* out = nullptr)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return false;
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, c);
    if (end != text.c_str() + text.size())
        return false;
    if (out)
        *out = value;
    return true;
}

std::optional<std::int64_t> wholeInteger(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    std::string_view digits = text;
    if (digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+')
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::string numberText(const JSONValue& value) { return value.text(); }

std::string isoDate(std::int64_t secondsSince1970)
{
    const std::time_t time = static_cast<std::time_t>(secondsSince1970);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// ---- Property lists ----

JSONValue fromPlist(plist_t node, int depth = 0)
{
    if (!node || depth > JSONValue::maxDepth)
        return nullptr;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value != 0;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return static_cast<std::int64_t>(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING: {
        // By pointer: a string holding a NUL stops libplist's copying getter at an assertion.
        // What its XML reader keeps past the NUL is not the file's, so the text ends there.
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return std::string(text ? text : "", text ? ::strnlen(text, length) : 0);
    }
    case PLIST_KEY: {
        char* value = nullptr;
        plist_get_key_val(node, &value);
        std::string text = value ? value : "";
        std::free(value);
        return text;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return isoDate(static_cast<std::int64_t>(sec) + 978307200);
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        std::string data(bytes ? bytes : "", bytes ? length : 0);
        std::free(bytes);
        return base::base64Encode(data);
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return static_cast<std::int64_t>(value);
    }
    case PLIST_ARRAY: {
        JSONArray out;
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
            out.push_back(fromPlist(plist_array_get_item(node, i), depth + 1));
        return out;
    }
    case PLIST_DICT: {
        JSONObject out;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!key)
                break;
            out.set(key, fromPlist(value, depth + 1));
            std::free(key);
        }
        std::free(it);
        return out;
    }
    default: return nullptr;
    }
}

// The old text form: { key = value; }, ( a, b ), "quoted" or bare strings, <hex data>.
class OldText {
public:
    explicit OldText(std::string_view text) : m_text(text) {}
    std::optional<JSONValue> document()
    {
        auto value = parse(0);
        skip();
        if (!value || m_at != m_text.size())
            return std::nullopt;
        return value;
    }

private:
    void skip()
    {
        while (m_at < m_text.size()) {
            if (std::isspace(static_cast<unsigned char>(m_text[m_at])))
                ++m_at;
            else if (m_text.substr(m_at, 2) == "//") {
                const auto end = m_text.find('\n', m_at);
                m_at = end == std::string_view::npos ? m_text.size() : end;
            } else if (m_text.substr(m_at, 2) == "/*") {
                const auto end = m_text.find("*/", m_at + 2);
                m_at = end == std::string_view::npos ? m_text.size() : end + 2;
            } else
                break;
        }
    }
    bool take(char c)
    {
        skip();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    static bool bare(char c)
    {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("_$+/:.-").find(c) != std::string_view::npos;
    }
    std::optional<std::string> string()
    {
        skip();
        if (m_at >= m_text.size())
            return std::nullopt;
        if (m_text[m_at] == '"') {
            std::string out;
            for (++m_at; m_at < m_text.size(); ++m_at) {
                char c = m_text[m_at];
                if (c == '"') {
                    ++m_at;
                    return out;
                }
                if (c == '\\' && m_at + 1 < m_text.size()) {
                    c = m_text[++m_at];
                    out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
                } else
                    out += c;
            }
            return std::nullopt;
        }
        const std::size_t start = m_at;
        while (m_at < m_text.size() && bare(m_text[m_at]))
            ++m_at;
        if (m_at == start)
            return std::nullopt;
        return std::string(m_text.substr(start, m_at - start));
    }
    std::optional<JSONValue> parse(int depth)
    {
        if (depth > JSONValue::maxDepth)
            return std::nullopt;
        if (take('{')) {
            JSONObject out;
            while (!take('}')) {
                auto key = string();
                if (!key || !take('='))
                    return std::nullopt;
                auto value = parse(depth + 1);
                if (!value || !take(';'))
                    return std::nullopt;
                out.set(*key, std::move(*value));
            }
            return out;
        }
        if (take('(')) {
            JSONArray out;
            if (take(')'))
                return out;
            for (;;) {
                auto value = parse(depth + 1);
                if (!value)
                    return std::nullopt;
                out.push_back(std::move(*value));
                if (take(')'))
                    return out;
                if (!take(','))
                    return std::nullopt;
                if (take(')'))
                    return out;
            }
        }
        if (take('<')) {
            std::string hex;
            while (m_at < m_text.size() && m_text[m_at] != '>') {
                if (std::isxdigit(static_cast<unsigned char>(m_text[m_at])))
                    hex += m_text[m_at];
                else if (!std::isspace(static_cast<unsigned char>(m_text[m_at])))
                    return std::nullopt;
                ++m_at;
            }
            if (!take('>') || hex.size() % 2)
                return std::nullopt;
            std::string bytes;
            for (std::size_t i = 0; i < hex.size(); i += 2)
                bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            return JSONValue(base::base64Encode(bytes));
        }
        auto text = string();
        if (!text)
            return std::nullopt;
        return JSONValue(*text);
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

void plistXML(const JSONValue& value, int depth, std::string& out)
{
    const std::string pad(static_cast<std::size_t>(depth), '\t');
    if (const auto* object = value.asObject()) {
        if (object->empty()) {
            out += pad + "<dict/>\n";
            return;
        }
        out += pad + "<dict>\n";
        for (const auto& [key, member] : *object) {
            out += pad + "\t<key>" + base::escapedMarkupText(key) + "</key>\n";
            plistXML(member, depth + 1, out);
        }
        out += pad + "</dict>\n";
    } else if (const auto* array = value.asArray()) {
        if (array->empty()) {
            out += pad + "<array/>\n";
            return;
        }
        out += pad + "<array>\n";
        for (const auto& element : *array)
            plistXML(element, depth + 1, out);
        out += pad + "</array>\n";
    } else if (const auto b = value.asBool())
        out += pad + (*b ? "<true/>\n" : "<false/>\n");
    else if (value.isNumber()) {
        const std::string text = numberText(value);
        const bool whole = text.find_first_of(".eEn") == std::string::npos;
        out += pad + (whole ? "<integer>" + text + "</integer>\n" : "<real>" + text + "</real>\n");
    } else if (const auto* s = value.asString())
        out += pad + "<string>" + base::escapedMarkupText(*s) + "</string>\n";
}

// ---- JSON5 ----

bool identifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool identifierPart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

std::optional<std::string> strictJSON(std::string_view in)
{
    std::string out;
    std::size_t i = 0;
    auto nextSignificant = [&](std::size_t from) {
        while (from < in.size() && std::isspace(static_cast<unsigned char>(in[from])))
            ++from;
        return from < in.size() ? in[from] : '\0';
    };
    auto dropTrailingComma = [&] {
        std::size_t end = out.size();
        while (end > 0 && std::isspace(static_cast<unsigned char>(out[end - 1])))
            --end;
        if (end > 0 && out[end - 1] == ',')
            out.erase(end - 1, 1);
    };
    while (i < in.size()) {
        const char c = in[i];
        if (c == '/' && i + 1 < in.size() && in[i + 1] == '/') {
            while (i < in.size() && in[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
            const auto end = in.find("*/", i + 2);
            if (end == std::string_view::npos)
                return std::nullopt;
            i = end + 2;
        } else if (c == '"' || c == '\'') {
            out += '"';
            for (++i; i < in.size() && in[i] != c; ++i) {
                if (in[i] == '\\' && i + 1 < in.size()) {
                    const char e = in[++i];
                    if (e == '\n')
                        continue; // a line continuation
                    if (e == '\'')
                        out += '\'';
                    else {
                        out += '\\';
                        out += e;
                    }
                } else if (in[i] == '"')
                    out += "\\\"";
                else if (in[i] == '\n')
                    return std::nullopt;
                else
                    out += in[i];
            }
            if (i >= in.size())
                return std::nullopt;
            out += '"';
            ++i;
        } else if (c == ']' || c == '}') {
            dropTrailingComma();
            out += c;
            ++i;
        } else if (identifierStart(c)) {
            std::size_t end = i;
            while (end < in.size() && identifierPart(in[end]))
                ++end;
            const std::string word(in.substr(i, end - i));
            if (nextSignificant(end) == ':')
                out += "\"" + word + "\"";
            else if (word == "true" || word == "false" || word == "null")
                out += word;
            else if (word == "Infinity" || word == "NaN")
                out += "null";
            else
                return std::nullopt;
            i = end;
        } else if (c == '+' || c == '-' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t end = i;
            std::string sign;
            if (in[end] == '+' || in[end] == '-') {
                if (in[end] == '-')
                    sign = "-";
                ++end;
            }
            if (in.substr(end, 8) == "Infinity" || in.substr(end, 3) == "NaN") {
                out += "null";
                i = end + (in[end] == 'I' ? 8 : 3);
                continue;
            }
            if (in.substr(end, 2) == "0x" || in.substr(end, 2) == "0X") {
                std::size_t hexEnd = end + 2;
                while (hexEnd < in.size() && std::isxdigit(static_cast<unsigned char>(in[hexEnd])))
                    ++hexEnd;
                std::uint64_t value = 0;
                auto [p, error] = std::from_chars(in.data() + end + 2, in.data() + hexEnd, value, 16);
                if (error != std::errc() || hexEnd == end + 2)
                    return std::nullopt;
                out += sign + std::to_string(value);
                i = hexEnd;
                continue;
            }
            std::size_t numberEnd = end;
            while (numberEnd < in.size()
                   && (std::isdigit(static_cast<unsigned char>(in[numberEnd])) || in[numberEnd] == '.'
                       || in[numberEnd] == 'e' || in[numberEnd] == 'E'
                       || ((in[numberEnd] == '+' || in[numberEnd] == '-')
                           && (in[numberEnd - 1] == 'e' || in[numberEnd - 1] == 'E'))))
                ++numberEnd;
            std::string number(in.substr(end, numberEnd - end));
            if (number.starts_with('.'))
                number = "0" + number;
            if (const auto dot = number.find('.');
                dot != std::string::npos && (dot + 1 == number.size() || !std::isdigit(static_cast<unsigned char>(number[dot + 1]))))
                number.insert(dot + 1, "0");
            out += sign + number;
            i = numberEnd;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

} // namespace

std::string_view style()
{
    static constexpr std::string_view text =
        "body { font-family: -apple-system, \"Helvetica Neue\", Helvetica, sans-serif; font-size: 12pt; line-height: 1.5; "
        "color: #1d1d1f; max-width: 46em; margin: 2em auto; padding: 0 1em; }\n"
        "h1 { font-size: 22pt; margin: 0.6em 0 0.3em; } h2 { font-size: 17pt; margin: 1em 0 0.3em; } h3 { font-size: "
        "14pt; margin: 1em 0 0.2em; }\n"
        "h4, h5, h6 { font-size: 12pt; margin: 1em 0 0.2em; }\n"
        "code { font-family: Menlo, monospace; font-size: 10pt; background: #f2f2f4; padding: 0 3px; }\n"
        "pre { font-family: Menlo, monospace; font-size: 10pt; background: #f5f5f7; padding: 8pt 10pt; white-space: "
        "pre-wrap; }\n"
        "blockquote { color: #555; border-left: 3px solid #d0d0d6; margin-left: 0; padding-left: 12pt; }\n"
        "table { border-collapse: collapse; margin: 0.6em 0; } th, td { border: 1px solid #c8c8ce; padding: 3pt 7pt; "
        "text-align: left; vertical-align: top; }\n"
        "th { background: #f2f2f4; } hr { border: 0; border-top: 1px solid #d8d8dc; } a { color: #0b63ce; }";
    return text;
}

std::optional<JSONValue> json5(std::string_view text)
{
    auto strict = strictJSON(text);
    if (!strict)
        return std::nullopt;
    auto parsed = JSONValue::parse(*strict);
    if (!parsed)
        return std::nullopt;
    return std::move(parsed).value();
}

std::optional<JSONValue> plist(std::string_view bytes)
{
    if (bytes.size() < UINT32_MAX) {
        plist_t root = nullptr;
        plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
        if (root) {
            JSONValue value = fromPlist(root);
            plist_free(root);
            return value;
        }
    }
    return OldText(bytes).document();
}

Converted<JSONValue> read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return base::Failure{ConvertError::of(FormatPhrases::unreadable)};
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (lowerExtension(file) == "plist") {
        auto value = plist(bytes);
        if (!value)
            return base::Failure{ConvertError::of(FormatPhrases::unreadable)};
        return std::move(*value);
    }
    auto strict = JSONValue::parse(bytes);
    if (strict)
        return std::move(strict).value();
    if (auto relaxed = json5(bytes))
        return std::move(*relaxed);
    return base::Failure{ConvertError::system(strict.error().text())};
}

std::string json(const JSONValue& value) { return value.serialized(true) + "\n"; }

std::optional<JSONValue> plistSafe(const JSONValue& value)
{
    if (value.isNull())
        return std::nullopt;
    if (const auto* object = value.asObject()) {
        JSONObject out;
        for (const auto& [key, member] : *object)
            if (auto safe = plistSafe(member))
                out.set(key, std::move(*safe));
        return out;
    }
    if (const auto* array = value.asArray()) {
        JSONArray out;
        for (const auto& element : *array)
            if (auto safe = plistSafe(element))
                out.push_back(std::move(*safe));
        return out;
    }
    return value;
}

std::string xmlPlist(const JSONValue& value)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n";
    plistXML(value, 0, out);
    out += "</plist>\n";
    return out;
}

JSONValue records(const Table& rowsIn)
{
    JSONArray out;
    if (rowsIn.empty())
        return out;
    const auto& header = rowsIn.front();
    for (std::size_t r = 1; r < rowsIn.size(); ++r) {
        JSONObject record;
        for (std::size_t c = 0; c < header.size(); ++c) {
            if (header[c].empty())
                continue;
            const std::string cell = c < rowsIn[r].size() ? rowsIn[r][c] : std::string();
            double real = 0;
            if (auto whole = wholeInteger(cell))
                record.set(header[c], *whole);
            else if (cell.find('.') != std::string::npos && readsAsNumber(cell, &real))
                record.set(header[c], real);
            else if (lowered(cell) == "true" || lowered(cell) == "false")
                record.set(header[c], lowered(cell) == "true");
            else
                record.set(header[c], cell);
        }
        out.push_back(std::move(record));
    }
    return out;
}

std::optional<Table> rows(const JSONValue& value)
{
    const auto* array = value.asArray();
    if (!array || array->empty())
        return std::nullopt;
    auto text = [](const JSONValue* cell) -> std::string {
        if (!cell || cell->isNull())
            return {};
        if (const auto b = cell->asBool())
            return *b ? "true" : "false";
        if (cell->isArray() || cell->isObject()) {
            std::string compact = cell->text();
            std::string out;
            for (char c : compact)
                out += c == '/' ? std::string("\\/") : std::string(1, c);
            return out;
        }
        if (const auto* s = cell->asString())
            return *s;
        return numberText(*cell);
    };
    if (std::all_of(array->begin(), array->end(), [](const JSONValue& v) { return v.isObject(); })) {
        std::vector<std::string> columns;
        for (const auto& element : *array)
            for (const auto& [key, member] : *element.asObject())
                if (std::find(columns.begin(), columns.end(), key) == columns.end())
                    columns.push_back(key);
        Table out{columns};
        for (const auto& element : *array) {
            std::vector<std::string> row;
            for (const auto& column : columns)
                row.push_back(text(element.find(column)));
            out.push_back(std::move(row));
        }
        return out;
    }
    if (std::all_of(array->begin(), array->end(), [](const JSONValue& v) { return v.isArray(); })) {
        Table out;
        for (const auto& element : *array) {
            std::vector<std::string> row;
            for (const auto& cell : *element.asArray())
                row.push_back(text(&cell));
            out.push_back(std::move(row));
        }
        return out;
    }
    return std::nullopt;
}

Table table(std::string_view text, char separator)
{
    Table out;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    auto endField = [&] {
        row.push_back(std::move(field));
        field.clear();
    };
    auto endRow = [&] {
        endField();
        if (!(row.size() == 1 && row.front().empty()))
            out.push_back(std::move(row));
        row.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') {
                field += c;
                continue;
            }
            if (i + 1 >= text.size())
                break;
            if (text[i + 1] == '"') {
                field += '"';
                ++i;
                continue;
            }
            quoted = false;
            continue; // the next character is read outside the quotes
        }
        if (c == '"' && field.empty())
            quoted = true;
        else if (c == separator)
            endField();
        else if (c == '\n')
            endRow();
        else if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            endRow();
        } else
            field += c;
    }
    if (!field.empty() || !row.empty())
        endRow();
    return out;
}

std::string delimited(const Table& rowsIn, char separator)
{
    std::string out;
    for (std::size_t r = 0; r < rowsIn.size(); ++r) {
        if (r)
            out += '\n';
        for (std::size_t c = 0; c < rowsIn[r].size(); ++c) {
            if (c)
                out += separator;
            const std::string& cell = rowsIn[r][c];
            if (cell.find_first_of(std::string{separator, '"', '\n', '\r'}) == std::string::npos) {
                out += cell;
                continue;
            }
            out += '"';
            for (char ch : cell)
                out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            out += '"';
        }
    }
    return out + "\n";
}

std::string htmlTable(const Table& rowsIn, std::string_view title)
{
    if (rowsIn.empty())
        return {};
    std::string header = "<tr>";
    for (const auto& cell : rowsIn.front())
        header += "<th>" + base::escapedMarkup(cell) + "</th>";
    header += "</tr>";
    std::string body;
    for (std::size_t r = 1; r < rowsIn.size(); ++r) {
        if (r > 1)
            body += '\n';
        body += "<tr>";
        for (const auto& cell : rowsIn[r])
            body += "<td>" + base::escapedMarkup(cell) + "</td>";
        body += "</tr>";
    }
    return "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" + base::escapedMarkup(title) + "</title>\n<style>\n"
           + std::string(style()) + "\n</style></head><body>\n<table>\n" + header + "\n" + body + "\n</table>\n</body></html>";
}

std::string markdownTable(const Table& rowsIn)
{
    if (rowsIn.empty())
        return {};
    std::size_t columns = 0;
    for (const auto& row : rowsIn)
        columns = std::max(columns, row.size());
    auto line = [&](const std::vector<std::string>& row) {
        std::string out = "| ";
        for (std::size_t c = 0; c < columns; ++c) {
            if (c)
                out += " | ";
            const std::string cell = c < row.size() ? row[c] : std::string();
            for (char ch : cell)
                out += ch == '|' ? std::string("\\|") : std::string(1, ch);
        }
        return out + " |";
    };
    std::string out = line(rowsIn.front()) + "\n|";
    for (std::size_t c = 0; c < columns; ++c)
        out += " --- |";
    for (std::size_t r = 1; r < rowsIn.size(); ++r)
        out += "\n" + line(rowsIn[r]);
    return out + "\n";
}

std::string scalar(const JSONValue& value)
{
    if (value.isNull())
        return "null";
    if (const auto b = value.asBool())
        return *b ? "true" : "false";
    if (value.isNumber())
        return numberText(value);
    const std::string text = value.asString() ? *value.asString() : value.text();
    static const std::set<std::string> words{"true", "false", "yes", "no", "on", "off", "null", "~"};
    const bool quote = text.empty() || words.contains(lowered(text)) || readsAsNumber(text) || text.front() == ' '
                       || text.back() == ' ' || text.find(": ") != std::string::npos
                       || text.find(" #") != std::string::npos || text.find_first_of("\n\"") != std::string::npos
                       || std::string_view("-?:,[]{}#&*!|>'%@`").find(text.front()) != std::string_view::npos;
    if (!quote)
        return text;
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

void emitValue(const JSONValue& value, int indent, std::vector<std::string>& into)
{
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    auto emptyText = [](const JSONValue& v) { return v.isObject() ? "{}" : "[]"; };
    auto isCollection = [](const JSONValue& v) { return v.isObject() || v.isArray(); };
    if (const auto* object = value.asObject()) {
        if (object->empty()) {
            into.push_back(pad + "{}");
            return;
        }
        for (const auto& [key, member] : *object) {
            const std::string name = scalar(JSONValue(key));
            if (isCollection(member) && member.size() > 0) {
                into.push_back(pad + name + ":");
                emitValue(member, indent + 2, into);
            } else if (isCollection(member))
                into.push_back(pad + name + ": " + emptyText(member));
            else
                into.push_back(pad + name + ": " + scalar(member));
        }
        return;
    }
    if (const auto* array = value.asArray()) {
        if (array->empty()) {
            into.push_back(pad + "[]");
            return;
        }
        for (const auto& element : *array) {
            if (isCollection(element) && element.size() > 0) {
                std::vector<std::string> fresh;
                emitValue(element, indent + 2, fresh);
                into.push_back(pad + "- " + fresh.front().substr(static_cast<std::size_t>(indent) + 2));
                into.insert(into.end(), fresh.begin() + 1, fresh.end());
            } else if (isCollection(element))
                into.push_back(pad + "- " + emptyText(element));
            else
                into.push_back(pad + "- " + scalar(element));
        }
        return;
    }
    into.push_back(pad + scalar(value));
}

std::string yaml(const JSONValue& value)
{
    std::vector<std::string> lines;
    emitValue(value, 0, lines);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out + "\n";
}

Converted<void> convert(const fs::path& source, const fs::path& output, FileFormat format)
{
    const std::string ext = lowerExtension(source);
    auto upperRaw = [&] {
        std::string raw(format.rawValue());
        std::transform(raw.begin(), raw.end(), raw.begin(), [](unsigned char c) { return std::toupper(c); });
        return raw;
    };
    std::string text;
    if (ext == "csv" || ext == "tsv") {
        std::ifstream in(source, std::ios::binary);
        if (!in)
            return base::Failure{ConvertError::of(FormatPhrases::unreadable)};
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        const Table parsed = table(bytes, ext == "tsv" ? '\t' : ',');
        switch (format.value()) {
        case FileFormat::html: text = htmlTable(parsed, source.stem().string()); break;
        case FileFormat::md: text = markdownTable(parsed); break;
        case FileFormat::json: text = json(records(parsed)); break;
        case FileFormat::yaml: text = yaml(records(parsed)); break;
        case FileFormat::csv: text = delimited(parsed, ','); break;
        case FileFormat::tsv: text = delimited(parsed, '\t'); break;
        default: return base::Failure{FormatPhrases::cantBecome(upperRaw())};
        }
    } else {
        auto value = read(source);
        if (!value)
            return base::Failure{value.error()};
        switch (format.value()) {
        case FileFormat::json: text = json(*value); break;
        case FileFormat::yaml: text = yaml(*value); break;
        case FileFormat::plist: text = xmlPlist(plistSafe(*value).value_or(JSONValue(JSONObject{}))); break;
        case FileFormat::csv:
        case FileFormat::tsv: {
            auto shaped = rows(*value);
            if (!shaped)
                return base::Failure{ConvertError::of(FormatPhrases::notATable)};
            text = delimited(*shaped, format == FileFormat::tsv ? '\t' : ',');
            break;
        }
        default: return base::Failure{FormatPhrases::cantBecome(upperRaw())};
        }
    }
    if (auto written = base::writeFileAtomically(output, text); !written)
        return base::Failure{ConvertError::system(written.error().description)};
    return {};
}

} // namespace pelmora::DataFile
