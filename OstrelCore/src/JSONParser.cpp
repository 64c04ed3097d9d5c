// SPDX-License-Identifier: MIT
#include "UTF8.h"

#include <OstrelCore/JSONValue.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ostrel {

// A recursive-descent reader. Children are collected on scratch stacks shared by the whole
// parse and moved into exactly sized containers when their parent closes, so a document costs
// one allocation per container and per long string.
class JSONParser {
public:
    explicit JSONParser(std::string_view text)
        : m_begin(reinterpret_cast<const unsigned char*>(text.data())), m_p(m_begin), m_end(m_begin + text.size())
    {
    }

    Result<JSONValue> run(std::string_view text)
    {
        JSONValue value;
        skipSpace();
        if (parseValue(value, 0)) {
            skipSpace();
            if (m_p == m_end)
                return value;
            fail("unexpected text after the value");
        }
        // Nesting beyond the limit is what gets reported, whatever else is wrong with the text.
        if (m_tooDeep || JSONValue::nestingDepth(text) > JSONValue::maxDepth)
            return OstrelError::invalidValue("JSON nested more than 512 levels deep");
        return OstrelError::failed("JSON text is not valid: " + std::string(m_error) + " at byte "
                                       + std::to_string(m_errorAt - m_begin),
                                   false);
    }

private:
    bool fail(const char* message)
    {
        if (!m_error) {
            m_error = message;
            m_errorAt = m_p;
        }
        return false;
    }

    void skipSpace() noexcept
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool literal(const char* word, std::size_t length)
    {
        if (static_cast<std::size_t>(m_end - m_p) < length || std::memcmp(m_p, word, length) != 0)
            return fail("unexpected character");
        m_p += length;
        return true;
    }

    bool parseValue(JSONValue& out, int depth)
    {
        if (m_p == m_end)
            return fail("expected a value");
        switch (*m_p) {
        case '{':
            return parseObject(out, depth + 1);
        case '[':
            return parseArray(out, depth + 1);
        case '"': {
            std::string s;
            if (!parseString(s))
                return false;
            out.m_data = std::move(s);
            return true;
        }
        case 't':
            out.m_data = true;
            return literal("true", 4);
        case 'f':
            out.m_data = false;
            return literal("false", 5);
        case 'n':
            return literal("null", 4);
        default:
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))
                return parseNumber(out);
            return fail("expected a value");
        }
    }

    bool enter(int depth)
    {
        if (depth > JSONValue::maxDepth) {
            m_tooDeep = true;
            return fail("nested too deep");
        }
        ++m_p;
        skipSpace();
        return true;
    }

    bool parseArray(JSONValue& out, int depth)
    {
        if (!enter(depth))
            return false;
        const std::size_t base = m_elements.size();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            out.m_data = JSONArray();
            return true;
        }
        for (;;) {
            JSONValue element;
            if (!parseValue(element, depth))
                return unwindElements(base);
            m_elements.push_back(std::move(element));
            skipSpace();
            if (m_p == m_end)
                return unwindElements(base, "unterminated array");
            if (*m_p == ',') {
                ++m_p;
                skipSpace();
                continue;
            }
            if (*m_p == ']') {
                ++m_p;
                break;
            }
            return unwindElements(base, "expected ',' or ']'");
        }
        JSONArray array(std::make_move_iterator(m_elements.begin() + static_cast<std::ptrdiff_t>(base)),
                        std::make_move_iterator(m_elements.end()));
        m_elements.resize(base);
        out.m_data = std::move(array);
        return true;
    }

    bool unwindElements(std::size_t base, const char* message = nullptr)
    {
        m_elements.resize(base);
        return message ? fail(message) : false;
    }

    bool unwindMembers(std::size_t base, const char* message = nullptr)
    {
        m_members.resize(base);
        return message ? fail(message) : false;
    }

    bool parseObject(JSONValue& out, int depth)
    {
        if (!enter(depth))
            return false;
        const std::size_t base = m_members.size();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            out.m_data = JSONObject();
            return true;
        }
        for (;;) {
            if (m_p == m_end || *m_p != '"')
                return unwindMembers(base, "expected a key");
            std::string key;
            if (!parseString(key))
                return unwindMembers(base);
            skipSpace();
            if (m_p == m_end || *m_p != ':')
                return unwindMembers(base, "expected ':'");
            ++m_p;
            skipSpace();
            JSONValue value;
            if (!parseValue(value, depth))
                return unwindMembers(base);
            m_members.emplace_back(std::move(key), std::move(value));
            skipSpace();
            if (m_p == m_end)
                return unwindMembers(base, "unterminated object");
            if (*m_p == ',') {
                ++m_p;
                skipSpace();
                continue;
            }
            if (*m_p == '}') {
                ++m_p;
                break;
            }
            return unwindMembers(base, "expected ',' or '}'");
        }
        JSONObject object;
        object.m_members.assign(std::make_move_iterator(m_members.begin() + static_cast<std::ptrdiff_t>(base)),
                                std::make_move_iterator(m_members.end()));
        m_members.resize(base);
        object.normalize();
        out.m_data = std::move(object);
        return true;
    }

    static bool plain(unsigned char c) noexcept { return c >= 0x20 && c != '"' && c != '\\' && c < 0x80; }

    bool parseString(std::string& out)
    {
        ++m_p; // opening quote
        const unsigned char* start = m_p;
        while (m_p < m_end && plain(*m_p))
            ++m_p;
        if (m_p < m_end && *m_p == '"') {
            out.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(m_p - start));
            ++m_p;
            return true;
        }
        out.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(m_p - start));
        for (;;) {
            start = m_p;
            while (m_p < m_end && plain(*m_p))
                ++m_p;
            out.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(m_p - start));
            if (m_p == m_end)
                return fail("unterminated string");
            const unsigned char c = *m_p;
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c == '\\') {
                if (!parseEscape(out))
                    return false;
                continue;
            }
            if (c < 0x20)
                return fail("control character in string");
            const std::size_t n = utf8::sequenceLength(m_p, m_end);
            if (n == 0)
                return fail("invalid UTF-8");
            out.append(reinterpret_cast<const char*>(m_p), n);
            m_p += n;
        }
    }

    bool hex4(std::uint32_t& out)
    {
        if (m_end - m_p < 4)
            return fail("bad \\u escape");
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = m_p[i];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                return fail("bad \\u escape");
        }
        m_p += 4;
        out = v;
        return true;
    }

    bool parseEscape(std::string& out)
    {
        ++m_p; // backslash
        if (m_p == m_end)
            return fail("unterminated string");
        const unsigned char c = *m_p++;
        switch (c) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: --m_p; return fail("bad escape");
        }
        std::uint32_t cp = 0;
        if (!hex4(cp))
            return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            return fail("lone surrogate in \\u escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                return fail("lone surrogate in \\u escape");
            m_p += 2;
            if (!hex4(low))
                return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return fail("lone surrogate in \\u escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        utf8::appendCodePoint(out, cp);
        return true;
    }

    static bool digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

    bool parseNumber(JSONValue& out)
    {
        const unsigned char* start = m_p;
        const bool negative = *m_p == '-';
        if (negative)
            ++m_p;
        if (m_p == m_end || !digit(*m_p))
            return fail("bad number");
        if (*m_p == '0') {
            ++m_p;
        } else {
            while (m_p < m_end && digit(*m_p))
                ++m_p;
        }
        const unsigned char* intEnd = m_p;
        bool integral = true;
        if (m_p < m_end && *m_p == '.') {
            integral = false;
            ++m_p;
            if (m_p == m_end || !digit(*m_p))
                return fail("bad number");
            while (m_p < m_end && digit(*m_p))
                ++m_p;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            integral = false;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || !digit(*m_p))
                return fail("bad number");
            while (m_p < m_end && digit(*m_p))
                ++m_p;
        }
        if (integral && intEnd - start <= 20) {
            const unsigned char* d = start + (negative ? 1 : 0);
            std::uint64_t magnitude = 0;
            bool fits = true;
            for (; d < intEnd; ++d) {
                if (__builtin_mul_overflow(magnitude, 10u, &magnitude)
                    || __builtin_add_overflow(magnitude, static_cast<unsigned>(*d - '0'), &magnitude)) {
                    fits = false;
                    break;
                }
            }
            if (fits && magnitude <= static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0)) {
                out.m_data = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
                return true;
            }
        }
        double value = 0;
        const char* first = reinterpret_cast<const char*>(start);
        const char* last = reinterpret_cast<const char*>(m_p);
        const auto result = std::from_chars(first, last, value);
        if (result.ec == std::errc::result_out_of_range) {
            // from_chars leaves the value alone on overflow and underflow alike; strtod tells
            // them apart. Underflow reads as zero; overflow is refused rather than turned into
            // an infinity that would be written back as null.
            value = std::strtod(std::string(first, last).c_str(), nullptr);
            if (std::isinf(value)) {
                m_p = start;
                return fail("number out of range");
            }
        } else if (result.ec != std::errc() || result.ptr != last) {
            m_p = start;
            return fail("bad number");
        }
        out.m_data = value;
        return true;
    }

    const unsigned char* m_begin;
    const unsigned char* m_p;
    const unsigned char* m_end;
    const char* m_error = nullptr;
    const unsigned char* m_errorAt = nullptr;
    bool m_tooDeep = false;
    std::vector<JSONValue> m_elements;
    std::vector<JSONObject::Member> m_members;
};

Result<JSONValue> JSONValue::parse(std::string_view text)
{
    return JSONParser(text).run(text);
}

int JSONValue::nestingDepth(std::string_view text) noexcept
{
    int depth = 0;
    int greatest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char ch : text) {
        if (inString) {
            if (ch == '"' && !escaped)
                inString = false;
            escaped = ch == '\\' && !escaped;
            continue;
        }
        switch (ch) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > greatest)
                greatest = depth;
            break;
        case ']':
        case '}': --depth; break;
        default: break;
        }
    }
    return greatest;
}

} // namespace ostrel
