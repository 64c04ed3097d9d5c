// SPDX-License-Identifier: MIT
#pragma once

#include "Base/Result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

enum class HttpMethod { get, post, put, delete_ };

enum class HttpErrorKind {
    cancelled, // the caller's stop token fired, or a callback asked to stop
    timedOut,  // connect, no-data or total limit
    cannotFindHost,
    cannotConnect,
    connectionLost,
    tls,
    badResponse,
    tooLarge, // the body passed the caller's cap
    invalidUrl,
    other,
};

struct HttpError {
    HttpErrorKind kind = HttpErrorKind::other;
    std::string description; // English, for logs and diagnostics
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    HttpRequest() = default;
    explicit HttpRequest(std::string address, HttpMethod verb = HttpMethod::get)
        : method(verb), url(std::move(address)) {}

    HttpMethod method = HttpMethod::get;
    std::string url; // http or https only
    HttpHeaders headers;
    std::string body; // sent as is for post and put (and delete when not empty)

    std::chrono::milliseconds connectTimeout{std::chrono::seconds{15}};
    // Ends the request when no byte arrives or leaves for this long after the connection
    // is made, the wait for the head included; zero turns it off. Separate from the total
    // limit, so a long stream that keeps talking is never cut.
    std::chrono::milliseconds stallTimeout{std::chrono::seconds{60}};
    std::chrono::milliseconds totalTimeout{0}; // zero: no limit
    std::optional<std::uint64_t> maxBodyBytes; // more than this ends the request with tooLarge
    bool followRedirects = false;              // up to 10, http and https only
    // Refuses plain http for the address and for every redirect.
    bool httpsOnly = false;
    // A file of trusted certificate authorities in place of the system's; empty: the system's.
    std::string caFile;
    // Numeric addresses (IPv4 or IPv6) to reach the URL's host at, in place of asking the
    // resolver, so the addresses a caller checked are the ones connected to. Empty: the
    // resolver decides. Meant for a request that does not follow redirects.
    std::vector<std::string> hostAddresses;
};

struct HttpResponseHead {
    int status = 0;
    HttpHeaders headers; // in the order received, names as the server spelled them

    // The first value of the header, the name compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
    HttpResponseHead head;
    std::string body;
};

// Called on the thread that runs the request. The head comes once, before any body
// chunk. Returning false ends the request with HttpErrorKind::cancelled.
struct HttpStreamHandler {
    std::function<bool(const HttpResponseHead&)> onHead;
    std::function<bool(std::string_view chunk)> onChunk;
};

// An HTTP client over libcurl. Each call runs one request to its end on the calling
// thread; any number of threads may call one client at once. A request stops as soon
// as its stop token is triggered from any thread.
class HttpClient {
public:
    explicit HttpClient(std::string userAgent = "PELMORA");

    // Streams the body to the handler as it arrives; on success gives the head.
    Result<HttpResponseHead, HttpError> stream(const HttpRequest& request,
                                               const HttpStreamHandler& handler,
                                               std::stop_token stop = {}) const;

    // The whole body in memory; set maxBodyBytes for anything not known to be small.
    Result<HttpResponse, HttpError> fetch(const HttpRequest& request,
                                          std::stop_token stop = {}) const;

private:
    std::string m_userAgent;
};

} // namespace base
