// SPDX-License-Identifier: MIT
#include "Support.h"

#include <OstrelCore/JSONSchema.h>
#include <OstrelCore/Redactor.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace ostrel {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos; start = at + from.size()) {
        out.append(text.substr(start, at - start));
        out.append(to);
    }
    out.append(text.substr(start));
    return out;
}

std::string firstCharacters(std::string_view text, std::size_t count, bool* cut)
{
    const std::size_t end = characterPrefix(text, count);
    if (cut)
        *cut = end < text.size();
    return std::string(text.substr(0, end));
}

std::string_view trimHorizontal(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::vector<std::string> sentKeys(const base::HttpRequest& request)
{
    auto sameName = [](std::string_view a, std::string_view b) { return lower(a) == lower(b); };
    std::vector<std::string> keys;
    for (const auto& [name, value] : request.headers) {
        if (sameName(name, "x-api-key")) {
            keys.push_back(value);
        } else if (sameName(name, "authorization")) {
            if (lower(value).starts_with("bearer "))
                keys.push_back(std::string(trimHorizontal(std::string_view(value).substr(7))));
            else
                keys.push_back(value);
        }
    }
    std::erase_if(keys, [](const std::string& key) { return key.empty(); });
    // The longest first: one key may hold another.
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return keys;
}

std::string withoutKeys(std::string_view text, const std::vector<std::string>& keys)
{
    constexpr std::string_view mask = "[redacted api-key]";
    constexpr std::size_t shortestKey = 4;
    constexpr std::size_t shortestStart = 6;
    std::string out(text);
    for (const auto& key : keys) {
        if (key.size() < shortestKey) {
            if (out.find(key) != std::string::npos)
                return std::string(mask);
            continue;
        }
        out = replaceAll(out, key, mask);
        for (std::size_t length = std::min(key.size() - 1, out.size()); length >= shortestStart; --length)
            if (std::string_view(out).ends_with(std::string_view(key).substr(0, length))) {
                out.replace(out.size() - length, length, mask);
                break;
            }
    }
    return out;
}

std::string providerText(std::string_view text, const std::vector<std::string>& keys)
{
    return Redactor::redact(withoutKeys(text, keys));
}

std::string providerDetail(std::string_view text, const std::vector<std::string>& keys)
{
    if (text.find("Failed to parse tool call") != std::string_view::npos)
        return "the model wrote a tool call that isn't valid JSON";
    bool cut = false;
    std::string out = firstCharacters(providerText(text, keys), 300, &cut);
    if (cut)
        out += "\u2026";
    return out;
}

OstrelError withoutSentKey(OstrelError error, const base::HttpRequest& request)
{
    if (error.code() != OstrelError::Code::backend)
        return error;
    std::string message = error.text();
    for (const auto& key : sentKeys(request))
        if (key.size() >= 4) // a shorter one was dealt with where the provider's text came in
            message = replaceAll(message, key, "[redacted api-key]");
    if (message == error.text())
        return error;
    return OstrelError::backend(std::move(message), error.retryableFlag());
}

std::optional<Address> Address::parse(std::string_view url)
{
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos)
        return std::nullopt;
    Address a;
    a.scheme = lower(url.substr(0, colon));
    if (a.scheme != "http" && a.scheme != "https")
        return std::nullopt;
    const std::size_t authorityStart = colon + 3;
    std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos)
        authorityEnd = url.size();
    a.prefix = std::string(url.substr(0, authorityEnd));
    std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (authority.starts_with("[")) {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        a.host = lower(authority.substr(1, close - 1));
    } else {
        a.host = lower(authority.substr(0, authority.find(':')));
    }
    if (a.host.empty())
        return std::nullopt;
    std::string_view remainder = url.substr(authorityEnd);
    const std::size_t restStart = remainder.find_first_of("?#");
    a.path = std::string(remainder.substr(0, restStart));
    if (restStart != std::string_view::npos)
        a.rest = std::string(remainder.substr(restStart));
    return a;
}

bool Address::pathEndsWith(std::string_view suffix) const
{
    // A URL's path is read without its trailing slash: ".../messages/" ends in "/messages".
    std::string_view read(path);
    if (read.size() > 1 && read.ends_with('/'))
        read.remove_suffix(1);
    return read.ends_with(suffix);
}

Address Address::appending(std::string_view component) const
{
    Address out = *this;
    if (!out.path.ends_with('/'))
        out.path += '/';
    out.path += component;
    return out;
}

bool Address::isLoopback() const
{
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    return false;
}

std::optional<OstrelError> keyRefusal(const Address& address)
{
    if (address.scheme == "https" || address.isLoopback())
        return std::nullopt;
    return OstrelError::unavailable("an API key is sent only over https or to this computer, not to " +
                                    address.scheme + "://" + address.host);
}

} // namespace ostrel
