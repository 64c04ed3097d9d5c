// SPDX-License-Identifier: MIT
#include "UTF8.h"

#include <OstrelCore/JSONValue.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace ostrel {

// Writes through a raw pointer into the output string, growing it in large steps, so a token
// costs a bounds check and a copy rather than a call per character.
class JSONWriter {
public:
    JSONWriter(std::string& out, bool pretty) : m_out(out), m_pretty(pretty)
    {
        const std::size_t used = m_out.size();
        m_out.resize(used + 256);
        m_p = m_out.data() + used;
        m_end = m_out.data() + m_out.size();
    }

    ~JSONWriter() { m_out.resize(static_cast<std::size_t>(m_p - m_out.data())); }

    void write(const JSONValue& value, int level)
    {
        switch (value.m_data.index()) {
        case 0: raw("null", 4); break;
        case 1: *std::get_if<1>(&value.m_data) ? raw("true", 4) : raw("false", 5); break;
        case 2: writeInteger(*std::get_if<2>(&value.m_data)); break;
        case 3: writeDouble(*std::get_if<3>(&value.m_data)); break;
        case 4: writeString(*std::get_if<4>(&value.m_data)); break;
        case 5: writeArray(*std::get_if<5>(&value.m_data), level); break;
        default: writeObject(*std::get_if<6>(&value.m_data), level); break;
        }
    }

private:
    void reserve(std::size_t n)
    {
        if (static_cast<std::size_t>(m_end - m_p) >= n)
            return;
        const std::size_t used = static_cast<std::size_t>(m_p - m_out.data());
        m_out.resize(std::max(m_out.size() * 2, used + n));
        m_p = m_out.data() + used;
        m_end = m_out.data() + m_out.size();
    }

    void put(char c)
    {
        reserve(1);
        *m_p++ = c;
    }

    void raw(const char* text, std::size_t n)
    {
        reserve(n);
        std::memcpy(m_p, text, n);
        m_p += n;
    }

    void writeInteger(std::int64_t v)
    {
        reserve(24);
        m_p = std::to_chars(m_p, m_end, v).ptr;
    }

    void writeDouble(double v)
    {
        if (!std::isfinite(v)) {
            raw("null", 4);
            return;
        }
        if (v == std::trunc(v) && std::fabs(v) < 9e15) {
            writeInteger(static_cast<std::int64_t>(v)); // also turns -0 into 0
            return;
        }
        reserve(32);
        m_p = std::to_chars(m_p, m_end, v).ptr;
    }

    void writeString(const std::string& s)
    {
        static constexpr char hex[] = "0123456789abcdef";
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const auto* end = p + s.size();
        // Room for the worst case: every byte as a six-character escape or U+FFFD, and quotes.
        reserve(s.size() * 6 + 2);
        char* o = m_p;
        *o++ = '"';
        while (p < end) {
            const auto* start = p;
            p = utf8::skipPlainJSON(p, end);
            std::memcpy(o, start, static_cast<std::size_t>(p - start));
            o += p - start;
            if (p == end)
                break;
            const unsigned char c = *p;
            if (c >= 0x80) {
                // Text made in the program may hold broken UTF-8; writing it through would make
                // a file our own reader refuses, so such bytes become U+FFFD.
                const std::size_t n = utf8::sequenceLength(p, end);
                if (n == 0) {
                    std::memcpy(o, utf8::replacementCharacter, 3);
                    o += 3;
                    ++p;
                } else {
                    std::memcpy(o, p, n);
                    o += n;
                    p += n;
                }
                continue;
            }
            ++p;
            *o++ = '\\';
            switch (c) {
            case '"': *o++ = '"'; break;
            case '\\': *o++ = '\\'; break;
            case '\n': *o++ = 'n'; break;
            case '\r': *o++ = 'r'; break;
            case '\t': *o++ = 't'; break;
            case '\b': *o++ = 'b'; break;
            case '\f': *o++ = 'f'; break;
            default:
                *o++ = 'u';
                *o++ = '0';
                *o++ = '0';
                *o++ = hex[c >> 4];
                *o++ = hex[c & 0xF];
                break;
            }
        }
        *o++ = '"';
        m_p = o;
    }

    void newline(int level)
    {
        const std::size_t indent = static_cast<std::size_t>(level) * 2;
        reserve(indent + 1);
        *m_p++ = '\n';
        std::memset(m_p, ' ', indent);
        m_p += indent;
    }

    void writeArray(const JSONArray& array, int level)
    {
        put('[');
        bool first = true;
        for (const auto& element : array) {
            if (!first)
                put(',');
            first = false;
            if (m_pretty)
                newline(level + 1);
            write(element, level + 1);
        }
        if (m_pretty && !array.empty())
            newline(level);
        put(']');
    }

    void writeObject(const JSONObject& object, int level)
    {
        put('{');
        bool first = true;
        for (const auto& [key, value] : object) {
            if (!first)
                put(',');
            first = false;
            if (m_pretty)
                newline(level + 1);
            writeString(key);
            if (m_pretty)
                raw(": ", 2);
            else
                put(':');
            write(value, level + 1);
        }
        if (m_pretty && !object.empty())
            newline(level);
        put('}');
    }

    std::string& m_out;
    bool m_pretty;
    char* m_p = nullptr;
    char* m_end = nullptr;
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
