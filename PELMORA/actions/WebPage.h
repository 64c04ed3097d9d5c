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

    // http and https only; 20 s. A failure of the transfer is passed on as it is; a page with
    // 80 characters of text or fewer fails with "This page has no readable text".
    static base::Result<std::string, ActionError> text(const std::string& url, std::stop_token stop = {},
                                                       const base::HttpClient* http = nullptr);

    // The page's bytes (at most maxBytes are read) as that text.
    static base::Result<std::string, ActionError> extract(std::string_view bytes, const std::string& url);

    static const Phrase unreadable;
};

} // namespace pelmora
