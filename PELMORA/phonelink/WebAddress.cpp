// SPDX-License-Identifier: MIT
#include "phonelink/WebAddress.h"

#include <algorithm>
#include <cctype>

namespace pelmora {
namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Every character is allowed by `allowed` or starts a complete "%XX".
template <class Allowed>
bool wellFormed(std::string_view part, Allowed allowed) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '%') {
            if (i + 2 >= part.size() || !isHex(part[i + 1]) || !isHex(part[i + 2]))
                return false;
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

bool pathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/'; }
bool queryChar(char c) { return pathChar(c) || c == '?'; }
bool userChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }
bool hostChar(char c) { return isUnreserved(c) || isSubDelim(c); }

bool equalsLower(std::string_view text, std::string_view lowerCase) {
    return text.size() == lowerCase.size() &&
           std::equal(text.begin(), text.end(), lowerCase.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

bool readAuthority(std::string_view authority, WebAddress& out) {
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        out.hasUser = true;
        out.user = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        if (!wellFormed(out.user, userChar))
            return false;
    }
    std::string_view host = authority;
    std::string_view port;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = authority.substr(0, close + 1);
        const auto inner = host.substr(1, host.size() - 2);
        if (inner.empty() || !std::all_of(inner.begin(), inner.end(), [](char c) {
                return isHex(c) || c == ':' || c == '.';
            }))
            return false;
        const auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            hasPort = true;
            port = rest.substr(1);
        }
    } else {
        if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            hasPort = true;
        }
        if (!wellFormed(host, hostChar))
            return false;
    }
    if (!std::all_of(port.begin(), port.end(), isDigit))
        return false;
    out.host = host;
    out.port = port;
    out.hasPort = hasPort;
    return true;
}

} // namespace

std::optional<WebAddress> WebAddress::parse(std::string_view text) {
    WebAddress out;
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text.front()))
        return std::nullopt;
    const auto scheme = text.substr(0, colon);
    if (!std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
        }))
        return std::nullopt;
    out.scheme = scheme;
    std::string_view rest = text.substr(colon + 1);

    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        out.hasFragment = true;
        out.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
        if (!wellFormed(out.fragment, queryChar))
            return std::nullopt;
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        out.hasQuery = true;
        out.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
        if (!wellFormed(out.query, queryChar))
            return std::nullopt;
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        out.hasAuthority = true;
        if (!readAuthority(rest.substr(0, slash), out))
            return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    if (!wellFormed(rest, pathChar))
        return std::nullopt;
    out.path = rest;
    return out;
}

std::string WebAddress::text() const {
    std::string out = scheme + ":";
    if (hasAuthority) {
        out += "//";
        if (hasUser)
            out += user + "@";
        out += host;
        if (hasPort)
            out += ":" + port;
    }
    out += path;
    if (hasQuery)
        out += "?" + query;
    if (hasFragment)
        out += "#" + fragment;
    return out;
}

bool WebAddress::schemeIs(std::string_view lowerCase) const { return equalsLower(scheme, lowerCase); }

bool WebAddress::hostIs(std::string_view lowerCase) const { return equalsLower(host, lowerCase); }

bool WebAddress::isLoopback() const {
    if (hostIs("localhost") || hostIs("[::1]"))
        return true;
    // Dotted IPv4 with 127 as its first part.
    int parts = 0;
    std::size_t start = 0;
    while (start <= host.size()) {
        const auto dot = std::min(host.find('.', start), host.size());
        const auto piece = std::string_view(host).substr(start, dot - start);
        if (piece.empty() || piece.size() > 3 || !std::all_of(piece.begin(), piece.end(), isDigit) ||
            std::stoi(std::string(piece)) > 255)
            return false;
        if (parts == 0 && piece != "127")
            return false;
        ++parts;
        start = dot + 1;
    }
    return parts == 4;
}

std::string WebAddress::percentEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (isUnreserved(c)) {
            out += c;
        } else {
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

std::optional<std::string> WebAddress::percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
            return std::nullopt;
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return out;
}

} // namespace pelmora
