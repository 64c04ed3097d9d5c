// SPDX-License-Identifier: MIT
#pragma once

#include "actions/ActionModel.h"

#include <Base/HttpClient.h>
#include <Base/Result.h>

#include <stop_token>
#include <string>
#include <string_view>

namespace pelmora {

// Downloads a web page and reads it as plain text headed by its title and address. Blocks
// the calling thread: call it away from the main thread.
struct WebPage {
    static constexpr std::size_t maxBytes = 3'000'000;
    static constexpr std::size_t maxCharacters = 40'000;

    // http and https only; 20 s; up to 10 redirects. A failure of the transfer is passed on as
    // it is; a page with 80 characters of text or fewer fails with "This page has no readable
    // text". An address that is not public (publicAddress) is refused with privateAddress
    // unless the link itself named it, as a number or "localhost", with the same port.
    static base::Result<std::string, ActionError> text(const std::string& url, std::stop_token stop = {},
                                                       const base::HttpClient* http = nullptr);

    // The page's bytes (at most maxBytes are read) as that text.
    static base::Result<std::string, ActionError> extract(std::string_view bytes, const std::string& url);

    // Whether a numeric IPv4 or IPv6 address is out on the internet: not this machine, not a
    // link-local, private, shared or multicast range (also inside the IPv6 forms that carry an
    // IPv4 address). Anything that is not a numeric address is not public.
    static bool publicAddress(std::string_view address);

    static const Phrase unreadable;
    static const Phrase privateAddress;
};

} // namespace pelmora
