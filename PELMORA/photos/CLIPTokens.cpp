// SPDX-License-Identifier: MIT
#include "photos/CLIPTokens.h"

#include "Base/Files.h"
#include "Base/Utf8.h"

#include <OstrelCore/JSONValue.h>

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <limits>

namespace pelmora {

namespace {

// Bytes that print as themselves keep their code point; the other 68 take 256, 257, … in order.
std::array<std::string, 256> byteLetters() {
    std::array<std::string, 256> out;
    char32_t next = 256;
    for (int byte = 0; byte < 256; ++byte) {
        const bool printable = (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || byte >= 174;
        base::appendUtf8(out[byte], printable ? static_cast<char32_t>(byte) : next++);
    }
    return out;
}

// Lower case, whitespace runs as one space, the ends trimmed.
icu::UnicodeString collapsedLowerCase(std::string_view text) {
    icu::UnicodeString lower = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    lower.toLower(icu::Locale::getRoot());
    icu::UnicodeString out;
    bool pendingSpace = false;
    for (int32_t i = 0; i < lower.length(); i = lower.moveIndex32(i, 1)) {
        const UChar32 c = lower.char32At(i);
        if (u_isUWhiteSpace(c)) {
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace)
            out.append(static_cast<UChar>(' '));
        pendingSpace = false;
        out.append(c);
    }
    return out;
}

} // namespace

base::Result<CLIPTokens, CLIPTokens::Error> CLIPTokens::load(const std::filesystem::path& vocabulary,
                                                             const std::filesystem::path& merges) {
    const auto vocabularyText = base::readRegularFile(vocabulary);
    if (!vocabularyText)
        return base::Failure{Error{"cannot read " + vocabulary.string()}};
    const auto mergesText = base::readRegularFile(merges);
    if (!mergesText)
        return base::Failure{Error{"cannot read " + merges.string()}};
    return make(*vocabularyText, *mergesText);
}

base::Result<CLIPTokens, CLIPTokens::Error> CLIPTokens::make(std::string_view vocabularyJson, std::string_view mergesText) {
    CLIPTokens tokens;
    auto parsed = ostrel::JSONValue::parse(vocabularyJson);
    if (!parsed)
        return base::Failure{Error{"the vocabulary is not JSON"}};
    const ostrel::JSONObject* object = parsed->asObject();
    if (!object)
        return base::Failure{Error{"the vocabulary is damaged"}};
    for (const auto& [text, value] : *object) {
        const auto id = value.asInt();
        if (!id || *id < std::numeric_limits<std::int32_t>::min() || *id > std::numeric_limits<std::int32_t>::max())
            return base::Failure{Error{"the vocabulary is damaged"}};
        tokens.m_vocabulary[text] = static_cast<std::int32_t>(*id);
    }

    if (!base::isValidUtf8(mergesText))
        return base::Failure{Error{"the merges are not UTF-8 text"}};
    bool header = true;
    std::int64_t position = 0;
    for (std::size_t at = 0; at < mergesText.size();) {
        std::size_t lineEnd = mergesText.find('\n', at);
        if (lineEnd == std::string_view::npos)
            lineEnd = mergesText.size();
        const std::string_view line = mergesText.substr(at, lineEnd - at);
        at = lineEnd + 1;
        if (line.empty())
            continue;
        if (header) {
            header = false;
            continue;
        }
        if (line.find(' ') != std::string_view::npos)
            tokens.m_ranks.emplace(std::string(line), position);
        ++position;
    }

    tokens.m_letters = byteLetters();
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    std::shared_ptr<const icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString(u"'s|'t|'re|'ve|'m|'ll|'d|[\\p{L}]+|[\\p{N}]|[^\\s\\p{L}\\p{N}]+"), UREGEX_CASE_INSENSITIVE, where, status));
    if (U_FAILURE(status) || !pattern)
        return base::Failure{Error{"the word pattern does not compile"}};
    tokens.m_pattern = std::move(pattern);
    return tokens;
}

std::vector<std::string> CLIPTokens::merged(std::vector<std::string> symbols) const {
    while (symbols.size() >= 2) {
        std::size_t best = symbols.size();
        std::int64_t bestRank = std::numeric_limits<std::int64_t>::max();
        for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
            const auto rule = m_ranks.find(symbols[i] + " " + symbols[i + 1]);
            if (rule != m_ranks.end() && rule->second < bestRank) {
                best = i;
                bestRank = rule->second;
            }
        }
        if (best == symbols.size())
            break;
        const std::string left = symbols[best];
        const std::string right = symbols[best + 1];
        std::vector<std::string> next;
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            if (i + 1 < symbols.size() && symbols[i] == left && symbols[i + 1] == right) {
                next.push_back(left + right);
                ++i;
            } else {
                next.push_back(symbols[i]);
            }
        }
        symbols = std::move(next);
    }
    return symbols;
}

CLIPTokens::Ids CLIPTokens::encode(std::string_view text) const {
    std::vector<std::int32_t> ids{start};
    const icu::UnicodeString joined = collapsedLowerCase(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern ? m_pattern->matcher(joined, status) : nullptr);
    while (matcher && U_SUCCESS(status) && ids.size() <= length - 1 && matcher->find(status) && U_SUCCESS(status)) {
        std::string word;
        matcher->group(status).toUTF8String(word);
        std::vector<std::string> symbols;
        for (const unsigned char byte : word)
            symbols.push_back(m_letters[byte]);
        if (symbols.empty())
            continue;
        symbols.back() += "</w>";
        for (const std::string& symbol : merged(std::move(symbols)))
            if (const auto id = m_vocabulary.find(symbol); id != m_vocabulary.end())
                ids.push_back(id->second);
    }
    Ids out{};
    const std::size_t kept = std::min<std::size_t>(ids.size(), length - 1);
    std::copy(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(kept), out.begin());
    out[kept] = end;
    return out;
}

} // namespace pelmora
