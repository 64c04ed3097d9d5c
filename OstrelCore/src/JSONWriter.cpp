// SPDX-License-Identifier: MIT
#include "UTF8.h"

#include <OstrelCore/JSONValue.h>

#include <charconv>
#include <cmath>

namespace ostrel {

class JSONWriter {
public:
    JSONWriter(std::string& out, bool pretty) : m_out(out), m_pretty(pretty) {}

    void write(const JSONValue& value, int level)
    {
        switch (value.m_data.index()) {
        case 0: m_out += "null"; break;
        case 1: m_out += *std::get_if<1>(&value.m_data) ? "true" : "false"; break;
        case 2: writeInteger(*std::get_if<2>(&value.m_data)); break;
        case 3: writeDouble(*std::get_if<3>(&value.m_data)); break;
        case 4: writeString(*std::get_if<4>(&value.m_data)); break;
        case 5: writeArray(*std::get_if<5>(&value.m_data), level); break;
        default: writeObject(*std::get_if<6>(&value.m_data), level); break;
        }
    }

private:
    void writeInteger(std::int64_t v)
    {
        char buffer[24];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
        m_out.append(buffer, end);
    }

    void writeDouble(double v)
    {
        if (!std::isfinite(v)) {
            m_out += "null";
            return;
        }
        if (v == std::trunc(v) && std::fabs(v) < 9e15) {
            writeInteger(static_cast<std::int64_t>(v)); // also turns -0 into 0
            return;
        }
        char buffer[32];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
        m_out.append(buffer, end);
    }

    static bool plain(unsigned char c) noexcept { return c >= 0x20 && c != '"' && c != '\\' && c < 0x80; }

    void writeString(const std::string& s)
    {
        static constexpr char hex[] = "0123456789abcdef";
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const auto* end = p + s.size();
        m_out += '"';
        while (p < end) {
            const auto* start = p;
            while (p < end && plain(*p))
                ++p;
            m_out.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
            if (p == end)
                break;
            const unsigned char c = *p;
            if (c >= 0x80) {
                // Text made in the program may hold broken UTF-8; writing it through would make
                // a file our own reader refuses, so such bytes become U+FFFD.
                const std::size_t n = utf8::sequenceLength(p, end);
                if (n == 0) {
                    m_out += utf8::replacementCharacter;
                    ++p;
                } else {
                    m_out.append(reinterpret_cast<const char*>(p), n);
                    p += n;
                }
                continue;
            }
            ++p;
            switch (c) {
            case '"': m_out += "\\\""; break;
            case '\\': m_out += "\\\\"; break;
            case '\n': m_out += "\\n"; break;
            case '\r': m_out += "\\r"; break;
            case '\t': m_out += "\\t"; break;
            case '\b': m_out += "\\b"; break;
            case '\f': m_out += "\\f"; break;
            default:
                m_out += "\\u00";
                m_out += hex[c >> 4];
                m_out += hex[c & 0xF];
                break;
            }
        }
        m_out += '"';
    }

    void newline(int level)
    {
        m_out += '\n';
        m_out.append(static_cast<std::size_t>(level) * 2, ' ');
    }

    void writeArray(const JSONArray& array, int level)
    {
        m_out += '[';
        bool first = true;
        for (const auto& element : array) {
            if (!first)
                m_out += ',';
            first = false;
            if (m_pretty)
                newline(level + 1);
            write(element, level + 1);
        }
        if (m_pretty && !array.empty())
            newline(level);
        m_out += ']';
    }

    void writeObject(const JSONObject& object, int level)
    {
        m_out += '{';
        bool first = true;
        for (const auto& [key, value] : object) {
            if (!first)
                m_out += ',';
            first = false;
            if (m_pretty)
                newline(level + 1);
            writeString(key);
            m_out += m_pretty ? ": " : ":";
            write(value, level + 1);
        }
        if (m_pretty && !object.empty())
            newline(level);
        m_out += '}';
    }

    std::string& m_out;
    bool m_pretty;
};

void JSONValue::appendTo(std::string& out, bool pretty) const
{
    JSONWriter(out, pretty).write(*this, 0);
}

std::string JSONValue::serialized(bool pretty) const
{
    std::string out;
    appendTo(out, pretty);
    return out;
}

} // namespace ostrel
