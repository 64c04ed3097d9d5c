// SPDX-License-Identifier: MIT
#include <OstrelCore/JSONValue.h>
#include <OstrelCore/URL.h>

#include <functional>

namespace ostrel {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = lower(c);
    return out;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Characters a path may hold unescaped in the absolute text.
bool keptInPath(unsigned char c)
{
    if (isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c)))
        return true;
    return std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string percentEncoded(std::string_view path)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        if (keptInPath(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

} // namespace

URL URL::fileURL(std::string path)
{
    URL url;
    url.m_text = "file://" + percentEncoded(path);
    url.m_scheme = "file";
    url.m_path = std::move(path);
    return url;
}

std::optional<URL> URL::parse(std::string_view text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return std::nullopt;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0]))
        return std::nullopt;
    for (char c : text.substr(0, colon))
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;

    URL url;
    url.m_text = std::string(text);
    url.m_scheme = lowered(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        if (!authority.starts_with('[')) {
            if (const std::size_t port = authority.find(':'); port != std::string_view::npos)
                authority = authority.substr(0, port);
        }
        auto host = percentDecoded(authority);
        if (!host)
            return std::nullopt;
        url.m_host = lowered(*host);
    }
    auto path = percentDecoded(rest);
    if (!path)
        return std::nullopt;
    url.m_path = std::move(*path);
    return url;
}

bool URL::isFileURL() const { return m_scheme == "file" && (m_host.empty() || m_host == "localhost"); }

JSONValue URL::toJSON() const { return m_text; }

Result<URL> URL::fromJSON(const JSONValue& json)
{
    const std::string* text = json.asString();
    if (!text)
        return OstrelError::invalidValue("a URL must be a text");
    if (auto url = parse(*text))
        return *url;
    return OstrelError::invalidValue("invalid URL " + json.text());
}

std::size_t URL::hash() const { return std::hash<std::string>{}(m_text); }

} // namespace ostrel
