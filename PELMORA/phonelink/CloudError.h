// SPDX-License-Identifier: MIT
#pragma once

#include <Base/HttpClient.h>
#include <Base/Result.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmora {

// The one error of every relay call: the HTTP status (0 when no answer came), a short machine
// word for the reason, and the sentence shown to the person.
struct CloudError {
    int status = 0;
    std::string code;
    std::string message;

    // The codes this program makes itself; the relay's refusals bring codes of their own.
    struct Code {
        static constexpr std::string_view offline = "offline";
        static constexpr std::string_view badAddress = "bad_address";
        static constexpr std::string_view badReply = "bad_reply";
        static constexpr std::string_view signedOut = "signed_out";
        static constexpr std::string_view noNetwork = "no_network";
        static constexpr std::string_view linkDenied = "link_denied";
        static constexpr std::string_view linkExpired = "link_expired";
    };

    // The relay refused the session's token.
    bool signedOut() const { return status == 401; }
    // No HTTP answer came at all.
    bool offline() const { return status == 0; }
    const std::string& errorDescription() const { return message; }

    // What a failed exchange (no connection, time-out, cancellation) becomes.
    static CloudError unreachable(const base::HttpError& error);

    // Text from the relay as it may be shown: control characters become spaces and the text is
    // cut to `limit` characters, with an ellipsis when cut. Views show it as plain text.
    static std::string shownText(std::string_view text, std::size_t limit);
    static constexpr std::size_t maxMessage = 300;
    static constexpr std::size_t maxCode = 64;

    bool operator==(const CloudError&) const = default;
};

template <class T>
using CloudResult = base::Result<T, CloudError>;

} // namespace pelmora
