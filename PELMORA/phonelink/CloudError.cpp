// SPDX-License-Identifier: MIT
#include "phonelink/CloudError.h"

#include "phonelink/Graphemes.h"

namespace pelmora {

CloudError CloudError::unreachable(const base::HttpError& error) {
    // Fixed sentences rather than the HTTP library's own text, which names hosts and internals.
    std::string message;
    switch (error.kind) {
    case base::HttpErrorKind::cancelled:
        message = "The request was cancelled.";
        break;
    case base::HttpErrorKind::timedOut:
        message = "The request timed out.";
        break;
    case base::HttpErrorKind::cannotFindHost:
        message = "A server with the specified hostname could not be found.";
        break;
    case base::HttpErrorKind::cannotConnect:
        message = "Could not connect to the server.";
        break;
    case base::HttpErrorKind::connectionLost:
        message = "The network connection was lost.";
        break;
    case base::HttpErrorKind::tls:
        message = "A secure connection to the server could not be made.";
        break;
    case base::HttpErrorKind::badResponse:
        message = "The server's response could not be understood.";
        break;
    case base::HttpErrorKind::tooLarge:
        message = "The server's response was too large.";
        break;
    case base::HttpErrorKind::invalidUrl:
        message = "The server address is not supported.";
        break;
    case base::HttpErrorKind::other:
        message = "The request could not be sent.";
        break;
    }
    return CloudError{0, std::string(Code::offline), std::move(message)};
}

std::string CloudError::shownText(std::string_view text, std::size_t limit) {
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            clean += ' ';
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            clean += ' '; // a C1 control character
            ++i;
        } else {
            clean += text[i];
        }
    }
    if (!Graphemes::validUTF8(clean))
        return {};
    if (Graphemes::count(clean) <= limit)
        return clean;
    return Graphemes::prefix(clean, limit == 0 ? 0 : limit - 1) + "\u2026";
}

} // namespace pelmora
