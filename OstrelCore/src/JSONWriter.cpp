// SPDX-License-Identifier: MIT
#include "UTF8.h"

#include <OstrelCore/JSONValue.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace ostrel {

// Writes through a raw pointer into the output string, growing it in large steps, so a token
// costs a bounds check and a copy rather than a call per character.
class JSONWriter {
public:
    JSONWriter(std::string& out, bool pretty) : m_out(&out), m_pretty(pretty)
    {
        const std::size_t used = out.size();
        out.resize(used + 256);
        m_p = out.data() + used;
        m_end = out.data() + out.size();
    }

    // Writes into a fixed block and hands it over whenever it fills: the text is never whole in
    // memory and no part of it is filled before it is written.
    JSONWriter(const std::function<void(std::string_view)>& sink, bool pretty)
        : m_sink(&sink), m_pretty(pretty)
    {
        m_block = std::make_unique_for_overwrite<char[]>(kBlock);
        m_p = m_block.get();
        m_end = m_p + kBlock;
    }

    ~JSONWriter()
    {
        if (m_out)
            m_out->resize(static_cast<std::size_t>(m_p - m_out->data()));
    }

    void flush()
    {
        if (m_sink && m_p != m_block.get())
            (*m_sink)(std::string_view(m_block.get(), static_cast<std::size_t>(m_p - m_block.get())));
        m_p = m_block.get();
    }

    void write(const JSONValue& value, int level)
    {
        switch (value.m_kind) {
        case JSONValue::Kind::null: raw("null", 4); break;
        case JSONValue::Kind::boolean: value.m_bool ? raw("true", 4) : raw("false", 5); break;
        case JSONValue::Kind::integer: writeInteger(value.m_int); break;
        case JSONValue::Kind::real: writeDouble(value.m_double); break;
        case JSONValue::Kind::string: writeString(value.m_string); break;
        case JSONValue::Kind::array: writeArray(value.m_array, level); break;
        default: writeObject(value.m_object, level); break;
        }
    }

private:
    static constexpr std::size_t kBlock = 16384;

    // Room for n more characters; in block mode n is at most a small token's worth.
    void reserve(std::size_t n)
    {
        if (static_cast<std::size_t>(m_end - m_p) >= n)
            return;
        if (m_sink) {
            flush();
            return;
        }
        const std::size_t used = static_cast<std::size_t>(m_p - m_out->data());
        m_out->resize(std::max(m_out->size() * 2, used + n));
        m_p = m_out->data() + used;
        m_end = m_out->data() + m_out->size();
    }

    // A run of characters of any length.
    void bulk(const void* data, std::size_t n)
    {
        const char* from = static_cast<const char*>(data);
        if (!m_sink) {
            reserve(n);
        } else {
            while (static_cast<std::size_t>(m_end - m_p) < n) {
                const std::size_t room = static_cast<std::size_t>(m_end - m_p);
                std::memcpy(m_p, from, room);
                m_p += room;
                from += room;
                n -= room;
                flush();
            }
        }
        std::memcpy(m_p, from, n);
        m_p += n;
    }

    void put(char c)
    {
        reserve(1);
        *m_p++ = c;
    }

    void raw(const char* text, std::size_t n) { bulk(text, n); }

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
        // In string mode one check makes room for the text as it is and its quotes; a byte that
        // needs more than itself asks for room for the rest when it is met.
        if (!m_sink)
            reserve(s.size() + 2);
        put('"');
        while (p < end) {
            const auto* start = p;
            p = utf8::skipPlainJSON(p, end);
            bulk(start, static_cast<std::size_t>(p - start));
            if (p == end)
                break;
            // Six characters for this byte at most, the rest as it is, and the closing quote.
            reserve(m_sink ? 6 : static_cast<std::size_t>(end - p) + 6 + 1);
            char* o = m_p;
            const unsigned char c = *p;
            if (c >= 0x80) {
                // Text made in the program may hold broken UTF-8; writing it through would make
                // a file our own reader refuses, so such bytes become U+FFFD.
                const std::size_t n = utf8::sequenceLength(p, end);
                if (n == 0) {
                    std::memcpy(o, utf8::replacementCharacter, 3);
                    m_p = o + 3;
                    ++p;
                } else {
                    m_p = o;
                    bulk(p, n);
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
            m_p = o;
        }
        put('"');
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

    std::string* m_out = nullptr;
    const std::function<void(std::string_view)>* m_sink = nullptr;
    std::unique_ptr<char[]> m_block;
    bool m_pretty;
    char* m_p = nullptr;
    char* m_end = nullptr;
};

void JSONValue::appendTo(std::string& out, bool pretty) const
{
    JSONWriter(out, pretty).write(*this, 0);
}

void JSONValue::writeInPieces(const std::function<void(std::string_view)>& sink, bool pretty) const
{
    JSONWriter writer(sink, pretty);
    writer.write(*this, 0);
    writer.flush();
}

std::string JSONValue::serialized(bool pretty) const
{
    std::string out;
    appendTo(out, pretty);
    return out;
}

} // namespace ostrel
