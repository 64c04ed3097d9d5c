// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// An absolute address split into its parts (scheme://user@host:port/path?query#fragment).
// Only text that is a well-formed address reads: no spaces, no characters outside the address
// alphabet, every "%" followed by two hexadecimal digits. Parts keep their percent-encoding.
struct WebAddress {
    std::string scheme;
    bool hasAuthority = false;
    std::string user; // with its ":password", when there is one
    bool hasUser = false;
    std::string host; // an IPv6 host keeps its brackets
    std::string port; // digits, or empty
    bool hasPort = false;
    std::string path;
    std::string query;
    bool hasQuery = false;
    std::string fragment;
    bool hasFragment = false;

    static std::optional<WebAddress> parse(std::string_view text);
    std::string text() const;

    bool schemeIs(std::string_view lowerCase) const;
    bool hostIs(std::string_view lowerCase) const;
    // 127.0.0.0/8, ::1 and "localhost".
    bool isLoopback() const;

    // Keeps "A"-"Z", "a"-"z", "0"-"9", "-", ".", "_" and "~"; every other byte becomes
    // "%XX" with upper-case digits.
    static std::string percentEncode(std::string_view text);
    // Nothing when a "%" is not followed by two hexadecimal digits.
    static std::optional<std::string> percentDecode(std::string_view text);
};

} // namespace pelmora
