// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How the code index turns text into terms and files into chunks. Shared by the public parse,
// the search's query and the index's parallel readers, so all three agree term for term.
namespace ostrel {
class RootFolder;
}

namespace ostrel::codeterms {

// A file's text as the index reads it: nothing when it cannot be read, is empty, is over the
// index's file limit or holds a zero byte in its first 8,192 bytes; bad UTF-8 replaced.
std::optional<std::string> readSource(const RootFolder& root, std::string_view path);

bool isStopWord(std::string_view term);
bool declares(std::string_view line);
// Whether the line holds nothing but white space.
bool isBlankLine(std::string_view line);

// Properties of one scalar above ASCII, from ICU.
struct ScalarTraits {
    bool word = false; // alphabetic, numeric or a non-spacing mark
    bool lower = false;
    bool upper = false;
    bool letter = false;
    bool numeric = false;
};
ScalarTraits traitsOf(std::uint32_t scalar);
void appendLowercased(std::string& out, std::uint32_t scalar);

// The scalar at p (its length in `length`), or -1 with length 1 for a byte that does not start
// a well-formed sequence.
std::int32_t decode(const unsigned char* p, const unsigned char* end, std::size_t& length);

// Cuts text into terms. Keeps its scratch space between calls: one per thread.
class Tokenizer {
public:
    // Calls emit(std::string_view term) for every term occurrence, in order.
    template <typename Emit>
    void run(std::string_view text, Emit&& emit)
    {
        const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = begin + text.size();
        const unsigned char* p = begin;
        const unsigned char* tokenStart = nullptr;
        std::size_t scalars = 0;
        bool ascii = true;
        while (p < end) {
            const unsigned char c = *p;
            bool word;
            std::size_t length = 1;
            if (c < 0x80) {
                word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            } else {
                const std::int32_t scalar = decode(p, end, length);
                word = scalar >= 0 && traitsOf(static_cast<std::uint32_t>(scalar)).word;
            }
            if (word) {
                if (scalars == 0)
                    tokenStart = p;
                ++scalars;
                ascii = ascii && c < 0x80;
            } else if (scalars) {
                flush(std::string_view(reinterpret_cast<const char*>(tokenStart), static_cast<std::size_t>(p - tokenStart)),
                      scalars, ascii, emit);
                scalars = 0;
                ascii = true;
            }
            p += length;
        }
        if (scalars)
            flush(std::string_view(reinterpret_cast<const char*>(tokenStart), static_cast<std::size_t>(p - tokenStart)),
                  scalars, ascii, emit);
    }

    // Splits one identifier into lower-cased parts: the first partCount() entries of the
    // result, valid until the next call.
    const std::vector<std::string>& split(std::string_view identifier, bool ascii);
    std::size_t partCount() const { return m_used; }

    // Plural endings of an ASCII part of more than 3 characters: "ies" → "y", a final "s" off
    // unless it ends "ss", "us" or "is".
    static void stemInPlace(std::string& part);

private:
    template <typename Emit>
    void flush(std::string_view token, std::size_t scalars, bool ascii, Emit& emit)
    {
        if (scalars < 2)
            return;
        split(token, ascii);
        for (std::size_t i = 0; i < m_used; ++i) {
            std::string& part = m_parts[i];
            stemInPlace(part);
            if (scalarCount(part) >= 2 && !isStopWord(part))
                emit(std::string_view(part));
        }
        if (m_used >= 2 && scalars <= 48) {
            lowercaseWhole(token, ascii);
            if (!isStopWord(m_whole))
                emit(std::string_view(m_whole));
        }
    }

    static std::size_t scalarCount(std::string_view text)
    {
        std::size_t count = 0;
        for (unsigned char c : text)
            count += (c & 0xC0) != 0x80;
        return count;
    }
    void lowercaseWhole(std::string_view token, bool ascii);
    std::string& nextPart();

    std::vector<std::string> m_parts;
    std::size_t m_used = 0;
    std::string m_whole;
    std::vector<std::uint32_t> m_scalars;
};

// Walks a file's lines into chunks. The sink receives add(term, weight) for the current chunk
// and close(start, end) (1-based, inclusive) when a chunk that holds words ends; it tells
// whether the current chunk holds anything through empty().
template <typename Sink>
void chunkText(std::string_view text, std::string_view path, Tokenizer& tokenizer, Sink& sink)
{
    // The path's own terms, once, with their summed weights.
    std::string spaced(path);
    for (char& c : spaced)
        if (c == '/' || c == '.')
            c = ' ';
    std::vector<std::pair<std::string, float>> pathTerms;
    tokenizer.run(spaced, [&](std::string_view term) {
        for (auto& [known, weight] : pathTerms) {
            if (known == term) {
                weight += 2;
                return;
            }
        }
        pathTerms.emplace_back(std::string(term), 2.0f);
    });

    long start = 0;
    auto close = [&](long last) {
        if (last < start)
            return;
        for (const auto& [term, weight] : pathTerms)
            sink.add(term, weight);
        if (!sink.empty())
            sink.close(static_cast<int>(start + 1), static_cast<int>(last + 1));
        start = last + 1;
    };

    long index = 0;
    std::size_t position = 0;
    while (true) {
        const char* feed = static_cast<const char*>(std::memchr(text.data() + position, '\n', text.size() - position));
        const std::size_t lineEnd = feed ? static_cast<std::size_t>(feed - text.data()) : text.size();
        std::string_view line = text.substr(position, lineEnd - position);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        const long held = index - start;
        const bool blank = isBlankLine(line);
        const bool declaring = !blank && declares(line);
        if (held >= 1
            && (held >= 80 || (held >= 25 && blank)
                || (held >= 15 && declaring && line.front() != ' ' && line.front() != '\t')))
            close(index - 1);
        if (!blank) {
            const float weight = declaring ? 3.0f : 1.0f;
            tokenizer.run(line, [&](std::string_view term) { sink.add(term, weight); });
        }
        ++index;
        if (!feed)
            break;
        position = lineEnd + 1;
    }
    close(index - 1);
}

} // namespace ostrel::codeterms
