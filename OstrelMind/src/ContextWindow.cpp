// SPDX-License-Identifier: MIT
#include <OstrelMind/ContextWindow.h>

#include "MindText.h"

#include <OstrelCore/JSONSchema.h>

#include <algorithm>
#include <cmath>
#include <regex>

namespace ostrel {
namespace {

// Weights in thousandths of a token, so that sums are exact before the final rounding up.
constexpr std::int64_t latin = 148, accented = 500, digit = 1696, wordStart = 636, space = 53, lineBreak = 106,
                       ascii = 763, cyrillic = 520, cyrillicRussian = 360, cjk = 742, other = 2120;

bool isLetter(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F) || (c >= 0x400 && c <= 0x4FF);
}

std::string shortenedText(std::string_view text, std::size_t keep)
{
    return std::string(text.substr(0, characterPrefix(text, keep))) + "\n\u2026(shortened)";
}

constexpr std::string_view marker = "\n\u2026(shortened)";

} // namespace

std::int64_t ContextWindow::tokens(std::string_view text)
{
    if (text.empty())
        return 0;
    const std::vector<char32_t> all = scalars(text);
    bool russian = false, ukrainian = false;
    for (char32_t c : all) {
        if (c == 0x42B || c == 0x42D || c == 0x44B || c == 0x44D)
            russian = true;
        if (c == 0x404 || c == 0x406 || c == 0x407 || c == 0x454 || c == 0x456 || c == 0x457 || c == 0x490 || c == 0x491)
            ukrainian = true;
    }
    const std::int64_t cyrillicWeight = russian && !ukrainian ? cyrillicRussian : cyrillic;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < all.size();) {
        const char32_t c = all[i];
        if (c == ' ' || c == '\t') {
            std::size_t end = i;
            while (end < all.size() && (all[end] == ' ' || all[end] == '\t'))
                ++end;
            const auto run = static_cast<std::int64_t>(end - i);
            if (end < all.size() && isLetter(all[end]))
                sum += wordStart + (run - 1) * space;
            else
                sum += run * space;
            i = end;
            continue;
        }
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            sum += latin;
        else if (c >= '0' && c <= '9')
            sum += digit;
        else if (c == '\n' || c == '\r')
            sum += lineBreak;
        else if (c < 0x80)
            sum += ascii;
        else if (c >= 0xC0 && c <= 0x24F)
            sum += accented;
        else if (c >= 0x400 && c <= 0x4FF)
            sum += cyrillicWeight;
        else if ((c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF))
            sum += cjk;
        else
            sum += other;
        ++i;
    }
    return (sum + 999) / 1000;
}

std::int64_t ContextWindow::tokens(const ChatMessage& message)
{
    std::int64_t cost = tokens(message.text) + 5 + ChatImage::estimatedTokens * static_cast<std::int64_t>(message.images.size());
    for (const auto& call : message.toolCalls)
        cost += tokens(call.name) + tokens(call.arguments) + 8;
    return cost;
}

namespace {
std::int64_t toolCost(const std::vector<ToolDescription>& tools)
{
    std::int64_t cost = 0;
    for (const auto& tool : tools)
        cost += ContextWindow::tokens(tool.name) + ContextWindow::tokens(tool.summary)
                + ContextWindow::tokens(tool.parameters.text()) + 10;
    return cost;
}
} // namespace

std::int64_t ContextWindow::tokens(const std::vector<ChatMessage>& messages, const std::vector<ToolDescription>& tools)
{
    std::int64_t cost = toolCost(tools);
    for (const auto& message : messages)
        cost += tokens(message);
    return cost;
}

std::vector<ChatMessage> ContextWindow::fit(std::vector<ChatMessage> messages, std::int64_t limit,
                                            const std::vector<ToolDescription>& tools, double scale)
{
    std::vector<std::int64_t> costs;
    costs.reserve(messages.size());
    for (const auto& message : messages)
        costs.push_back(tokens(message));
    const std::int64_t fixed = toolCost(tools);
    auto total = [&](std::int64_t extra) {
        std::int64_t sum = fixed + extra;
        for (std::int64_t cost : costs)
            sum += cost;
        return static_cast<std::int64_t>(std::ceil(static_cast<double>(sum) * scale));
    };
    const std::int64_t reserve = std::max<std::int64_t>(std::min<std::int64_t>(limit / 20, 400), 60);
    auto shorten = [&](std::size_t i) {
        std::string text = shortenedText(messages[i].text, 600);
        if (text.find("<data source=\"") != std::string::npos && text.find("\n</data>") == std::string::npos)
            text += "\n</data>";
        messages[i].text = std::move(text);
        costs[i] = tokens(messages[i]);
    };
    auto lastUser = [&]() -> std::optional<std::size_t> {
        for (std::size_t i = messages.size(); i-- > 0;)
            if (messages[i].role == ChatMessage::Role::user)
                return i;
        return std::nullopt;
    };
    auto longer = [](const std::string& text) { return characterCount(text) > 700; };

    if (total(0) <= limit)
        return messages;

    const std::size_t u = lastUser().value_or(messages.empty() ? 0 : messages.size() - 1);
    for (std::size_t i = 0; i < u; ++i)
        if (messages[i].role == ChatMessage::Role::tool && longer(messages[i].text))
            shorten(i);

    std::vector<ChatMessage> dropped;
    auto firstOther = [&]() -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (messages[i].role != ChatMessage::Role::system)
                return i;
        return std::nullopt;
    };
    auto drop = [&](std::size_t i) {
        dropped.push_back(std::move(messages[i]));
        messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(i));
        costs.erase(costs.begin() + static_cast<std::ptrdiff_t>(i));
    };
    while (total(dropped.empty() ? 0 : reserve) > limit) {
        auto first = firstOther();
        if (!first)
            break;
        auto user = lastUser();
        if (!user || *first >= *user)
            break;
        drop(*first);
        while (auto next = firstOther()) {
            if (messages[*next].role != ChatMessage::Role::tool)
                break;
            drop(*next);
        }
    }

    if (!dropped.empty() && total(reserve) <= limit) {
        std::size_t at = firstOther().value_or(messages.size());
        ChatMessage summary = ChatMessage::system(earlier(dropped, reserve));
        costs.insert(costs.begin() + static_cast<std::ptrdiff_t>(at), tokens(summary));
        messages.insert(messages.begin() + static_cast<std::ptrdiff_t>(at), std::move(summary));
    }

    std::size_t r = messages.size();
    if (!messages.empty() && messages.back().role == ChatMessage::Role::tool) {
        r = messages.size() - 1;
        while (r > 0 && messages[r - 1].role == ChatMessage::Role::tool)
            --r;
    }
    for (int pass = 0; pass < 2; ++pass) {
        const std::size_t end = pass == 0 ? r : messages.size();
        for (std::size_t i = 0; i < end; ++i) {
            if (messages[i].role != ChatMessage::Role::tool || !longer(messages[i].text))
                continue;
            if (total(0) <= limit)
                break;
            shorten(i);
        }
    }

    if (total(0) > limit) {
        if (auto user = lastUser()) {
            const double over = static_cast<double>(total(0) - limit);
            const double cost = static_cast<double>(std::max<std::int64_t>(costs[*user], 1));
            const double keep = std::max(0.0, 1.0 - (over / scale + 20) / cost);
            const auto count = static_cast<double>(characterCount(messages[*user].text));
            const auto characters = std::max<std::int64_t>(static_cast<std::int64_t>(keep * count), 200);
            messages[*user].text = shortenedText(messages[*user].text, static_cast<std::size_t>(characters));
            costs[*user] = tokens(messages[*user]);
        }
    }
    return messages;
}

std::string ContextWindow::earlier(const std::vector<ChatMessage>& dropped, std::int64_t room)
{
    std::vector<std::string> lines{"Earlier in this conversation, left out to fit your context window:"};
    std::int64_t used = tokens(lines.front());
    std::int64_t results = 0;
    for (const auto& message : dropped) {
        std::string label;
        if (message.role == ChatMessage::Role::tool) {
            ++results;
            continue;
        }
        if (message.role == ChatMessage::Role::user)
            label = "The person asked";
        else if (message.role == ChatMessage::Role::assistant && !message.text.empty())
            label = "You answered";
        else
            continue;
        std::string_view text = message.text;
        if (auto data = text.find("<data"); data != std::string_view::npos)
            text = text.substr(0, data);
        std::string flat(text);
        std::replace(flat.begin(), flat.end(), '\n', ' ');
        const auto start = flat.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        flat = flat.substr(start, flat.find_last_not_of(" \t") - start + 1);
        if (characterCount(flat) > 160)
            flat = flat.substr(0, characterPrefix(flat, 160)) + "\u2026";
        std::string line = "- " + label + ": " + flat;
        const std::int64_t cost = tokens(line);
        if (used + cost + 1 > room - 20)
            break;
        lines.push_back(std::move(line));
        used += cost + 1;
    }
    if (results > 0)
        lines.push_back("- and " + std::to_string(results) + " tool result" + (results == 1 ? "" : "s")
                        + ", not repeated here.");
    return joined(lines, "\n");
}

std::optional<ContextFault::Overflow> ContextFault::overflow(const OstrelError& error)
{
    if (error.code() != OstrelError::Code::backend)
        return std::nullopt;
    const std::string& message = error.text();
    const std::string lower = lowered(message);
    static constexpr std::string_view phrases[] = {
        "context size",       "context length",           "context window",      "context_length",
        "prompt is too long", "too large for model",      "maximum number of tokens", "exceed_context_size",
        "exceeds the configured limit",
    };
    if (std::none_of(std::begin(phrases), std::end(phrases),
                     [&](std::string_view phrase) { return lower.find(phrase) != std::string::npos; }))
        return std::nullopt;
    struct Pattern {
        const char* text;
        bool sentFirst;
    };
    // "." must also cross line breaks, so any character is written [\s\S].
    static const Pattern patterns[] = {
        {R"(request \((\d+) tokens\) exceeds the available context size \((\d+) tokens\))", true},
        {R"(maximum context length is (\d+) tokens[\s\S]*?\((\d+) in the messages)", false},
        {R"(maximum context length is (\d+) tokens[\s\S]*?(?:resulted in|requested) (\d+) tokens)", false},
        {R"(configured limit of (\d+) tokens[\s\S]*?resulted in (\d+) tokens)", false},
        {R"(prompt is too long: (\d+) tokens > (\d+))", true},
        {R"(input token count \((\d+)\) exceeds the maximum number of tokens allowed \((\d+)\))", true},
        {R"(prompt contains (\d+) tokens[\s\S]*?model with (\d+) maximum context length)", true},
    };
    for (const auto& pattern : patterns) {
        std::regex expression;
        try {
            expression = std::regex(pattern.text, std::regex::ECMAScript | std::regex::icase);
        } catch (const std::regex_error&) {
            continue;
        }
        std::smatch match;
        if (!std::regex_search(message, match, expression) || match.size() < 3)
            continue;
        std::int64_t first = 0, second = 0;
        try {
            std::size_t used1 = 0, used2 = 0;
            first = std::stoll(match[1].str(), &used1);
            second = std::stoll(match[2].str(), &used2);
            if (used1 != match[1].str().size() || used2 != match[2].str().size())
                continue;
        } catch (const std::exception&) {
            continue;
        }
        return pattern.sentFirst ? Overflow{first, second} : Overflow{second, first};
    }
    return Overflow{};
}

} // namespace ostrel
