// SPDX-License-Identifier: MIT
#include "CodeTerms.h"

#include "LinePattern.h"
#include "TextLines.h"

#include <Base/Utf8.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <unordered_set>

namespace ostrel::codeterms {
namespace {

const std::unordered_set<std::string_view>& stopWords()
{
    static const std::unordered_set<std::string_view> words{
        "the", "a", "an", "of", "to", "in", "is", "are", "and", "or", "for", "on", "with", "it", "this",
        "that", "be", "as", "at", "by", "if", "else", "return", "let", "var", "func", "def", "class",
        "struct", "import", "from", "public", "private", "static", "const", "new", "self", "true",
        "false", "nil", "null", "none", "void", "int", "string", "where", "how", "what", "which", "do",
        "does", "we", "i", "you", "my", "our", "can", "all", "not", "no", "get", "set", "has", "have",
        "was", "will", "when", "then", "into", "fileprivate", "internal", "final", "override", "export",
        "default", "async", "await", "try", "throws", "guard",
        "\u0433\u0434\u0435", "\u043a\u0430\u043a", "\u0447\u0442\u043e", "\u044d\u0442\u043e", "\u0438",
        "\u0432", "\u043d\u0430", "\u0441", "\u043f\u043e", "\u0434\u043b\u044f", "\u043d\u0435",
        "\u0438\u0437"};
    return words;
}

const std::unordered_set<std::string_view>& declarationStarts()
{
    static const std::unordered_set<std::string_view> words{
        "public", "private", "internal", "fileprivate", "open", "export", "default", "async",
        "static", "final", "override", "abstract", "pub", "unsafe", "func", "class", "struct",
        "enum", "protocol", "extension", "actor", "def", "function", "interface", "type", "fn",
        "impl", "trait", "module", "object", "record", "namespace"};
    return words;
}

const LinePattern* declaration()
{
    static const auto pattern = LinePattern::compile(
        R"(^\s*(?:@\w+\s+)*(?:(?:public|private|internal|fileprivate|open|export|default|async|static|final|override|abstract|pub|unsafe)\s+)*(?:func|class|struct|enum|protocol|extension|actor|def|function|interface|type|fn|impl|trait|module|object|record|namespace)\b)",
        true);
    return pattern.get();
}

bool asciiLower(std::uint32_t c) { return c >= 'a' && c <= 'z'; }
bool asciiUpper(std::uint32_t c) { return c >= 'A' && c <= 'Z'; }
bool asciiDigit(std::uint32_t c) { return c >= '0' && c <= '9'; }

} // namespace

bool isStopWord(std::string_view term)
{
    return stopWords().contains(term);
}

bool declares(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (i == line.size())
        return false;
    if (line[i] != '@') {
        std::size_t j = i;
        while (j < line.size() && line[j] >= 'a' && line[j] <= 'z')
            ++j;
        if (!declarationStarts().contains(line.substr(i, j - i)))
            return false;
    }
    const LinePattern* pattern = declaration();
    return pattern && pattern->find(line);
}

bool isBlankLine(std::string_view line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
            continue;
        if (c < 0x80)
            return false;
        return textlines::isBlank(line.substr(i));
    }
    return true;
}

ScalarTraits traitsOf(std::uint32_t scalar)
{
    const auto c = static_cast<UChar32>(scalar);
    ScalarTraits traits;
    traits.letter = u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
    traits.numeric = u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    traits.lower = u_hasBinaryProperty(c, UCHAR_LOWERCASE);
    traits.upper = u_hasBinaryProperty(c, UCHAR_UPPERCASE);
    traits.word = traits.letter || traits.numeric || u_charType(c) == U_NON_SPACING_MARK;
    return traits;
}

void appendLowercased(std::string& out, std::uint32_t scalar)
{
    base::appendUtf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(scalar))));
}

std::int32_t decode(const unsigned char* p, const unsigned char* end, std::size_t& length)
{
    length = 1;
    const unsigned char c = *p;
    if (c < 0x80)
        return c;
    const std::size_t left = static_cast<std::size_t>(end - p);
    auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF && cont(1)) {
        length = 2;
        return ((c & 0x1F) << 6) | (p[1] & 0x3F);
    }
    if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0))
            return -1;
        length = 3;
        return ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    }
    if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90))
            return -1;
        length = 4;
        return ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
    return -1;
}

std::string& Tokenizer::nextPart()
{
    if (m_used == m_parts.size())
        m_parts.emplace_back();
    std::string& part = m_parts[m_used++];
    part.clear();
    return part;
}

const std::vector<std::string>& Tokenizer::split(std::string_view identifier, bool ascii)
{
    m_used = 0;
    // Scalars with their traits; ASCII ones answer from their byte.
    m_scalars.clear();
    if (ascii) {
        for (unsigned char c : identifier)
            m_scalars.push_back(c);
    } else {
        const auto* p = reinterpret_cast<const unsigned char*>(identifier.data());
        const auto* end = p + identifier.size();
        while (p < end) {
            std::size_t length = 1;
            const std::int32_t scalar = decode(p, end, length);
            m_scalars.push_back(scalar < 0 ? 0xFFFD : static_cast<std::uint32_t>(scalar));
            p += length;
        }
    }
    auto traits = [](std::uint32_t c) {
        if (c < 0x80) {
            ScalarTraits t;
            t.lower = asciiLower(c);
            t.upper = asciiUpper(c);
            t.letter = t.lower || t.upper;
            t.numeric = asciiDigit(c);
            t.word = t.letter || t.numeric || c == '_';
            return t;
        }
        return traitsOf(c);
    };

    std::string* current = nullptr;
    ScalarTraits previous;
    const std::size_t count = m_scalars.size();
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t c = m_scalars[k];
        if (c == '_') {
            current = nullptr;
            continue;
        }
        const ScalarTraits here = traits(c);
        if (current) {
            const bool nextLower = k + 1 < count && traits(m_scalars[k + 1]).lower;
            const bool boundary = (previous.lower && here.upper) || (previous.letter && here.numeric)
                                  || (previous.numeric && here.letter) || (previous.upper && here.upper && nextLower);
            if (boundary)
                current = nullptr;
        }
        if (!current)
            current = &nextPart();
        if (c < 0x80)
            *current += static_cast<char>(asciiUpper(c) ? c - 'A' + 'a' : c);
        else
            appendLowercased(*current, c);
        previous = here;
    }
    // Parts are never empty: one starts only with a scalar appended to it.
    return m_parts;
}

void Tokenizer::lowercaseWhole(std::string_view token, bool ascii)
{
    m_whole.clear();
    if (ascii) {
        m_whole.reserve(token.size());
        for (unsigned char c : token)
            m_whole += static_cast<char>(asciiUpper(c) ? c - 'A' + 'a' : c);
        return;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(token.data());
    const auto* end = p + token.size();
    while (p < end) {
        std::size_t length = 1;
        const std::int32_t scalar = decode(p, end, length);
        appendLowercased(m_whole, scalar < 0 ? 0xFFFD : static_cast<std::uint32_t>(scalar));
        p += length;
    }
}

void Tokenizer::stemInPlace(std::string& part)
{
    if (part.size() <= 3 || !std::all_of(part.begin(), part.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return;
    if (part.ends_with("ies")) {
        part.resize(part.size() - 3);
        part += 'y';
    } else if (part.ends_with('s') && !part.ends_with("ss") && !part.ends_with("us") && !part.ends_with("is")) {
        part.pop_back();
    }
}

} // namespace ostrel::codeterms
