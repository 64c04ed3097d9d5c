// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/OstrelError.h>

#include <Base/HttpClient.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Folds one more hash into a running one; order matters.
inline void hashMix(std::size_t& seed, std::size_t value) noexcept
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// The first `count` characters as a person counts them (a base with its marks is one); sets
// `cut` when the text had more.
std::string firstCharacters(std::string_view text, std::size_t count, bool* cut = nullptr);

// Spaces and tabs removed at both ends.
std::string_view trimHorizontal(std::string_view text);

// The secrets a request carries: the x-api-key value, and the bearer token (or the whole value)
// of the authorization field.
std::vector<std::string> sentKeys(const base::HttpRequest& request);

// A provider's text with every key the request sent masked, whatever form the key has: the key
// wherever it stands whole, and its start (6 characters or more) where it ends the text, as an
// echo cut short leaves it. A key under 4 characters cannot be told from ordinary words, so a
// text that holds one is masked whole.
std::string withoutKeys(std::string_view text, const std::vector<std::string>& keys);

// A provider's own text made safe for a message: the sent keys masked, then the redactor's
// secrets. Nothing is cut.
std::string providerText(std::string_view text, const std::vector<std::string>& keys);

// A provider's own text made fit for a message: masked as providerText does, then cut to 300
// characters followed by "…", or replaced by the fixed sentence when it speaks of a broken tool
// call. Masking comes first, so a key cannot straddle the cut.
std::string providerDetail(std::string_view text, const std::vector<std::string>& keys = {});

// The backend error with the key the request carried masked wherever the message still holds it
// whole. Other errors hold no provider text.
OstrelError withoutSentKey(OstrelError error, const base::HttpRequest& request);

// The parts of an http or https address that the backends look at.
struct Address {
    std::string scheme; // lower case
    std::string host;   // lower case, without the brackets of an IPv6 literal
    std::string prefix; // scheme, "://" and the authority as written
    std::string path;
    std::string rest;   // "?query" and "#fragment" as written

    static std::optional<Address> parse(std::string_view url);
    std::string text() const { return prefix + path + rest; }
    bool pathEndsWith(std::string_view suffix) const;
    // The address with one more path component, the way a URL gains one.
    Address appending(std::string_view component) const;
    // The exact name localhost, or a numeric address of this machine: 127.0.0.0/8, ::1 or
    // ::ffff:127.x.y.z. Any other name is looked up through DNS and may lead anywhere.
    bool isLoopback() const;
};

// Whether an API key may go to this address: over https, or to this machine. Otherwise the
// unavailable error that says why; nothing is to be sent then.
std::optional<OstrelError> keyRefusal(const Address& address);

} // namespace ostrel
