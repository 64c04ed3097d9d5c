// SPDX-License-Identifier: MIT
#include "TextLines.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace ostrel::textlines {
namespace {

bool isLineEnd(UChar32 c)
{
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isSpace(UChar32 c, bool lineEnds)
{
    if (c == ' ' || c == '\t')
        return true;
    if (isLineEnd(c))
        return lineEnds;
    return c >= 0x80 && u_isUWhiteSpace(c);
}

} // namespace

std::vector<std::string_view> split(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t feed = text.find('\n', start);
        std::string_view line = text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out.push_back(line);
        if (feed == std::string_view::npos)
            return out;
        start = feed + 1;
    }
}

std::string_view trimmed(std::string_view text, bool lineEnds)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isSpace(c, lineEnds))
            break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !isSpace(c, lineEnds))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool isBlank(std::string_view text)
{
    return trimmed(text, true).empty();
}

std::string asciiLowercased(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace ostrel::textlines
