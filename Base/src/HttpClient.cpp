// SPDX-License-Identifier: MIT
#include "Base/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace base {

namespace {

using Steady = std::chrono::steady_clock;

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiFree {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// State of one transfer, touched only by the thread that runs it.
struct Transfer {
    Transfer(const HttpStreamHandler& h, const HttpRequest& request)
        : handler(h), followRedirects(request.followRedirects), maxBodyBytes(request.maxBodyBytes) {
    }

    const HttpStreamHandler& handler;
    bool followRedirects = false;
    std::optional<std::uint64_t> maxBodyBytes;

    HttpResponseHead head;
    bool headDelivered = false;
    std::uint64_t bodyBytes = 0;
    enum class Stop { none, byReceiver, tooLarge } stop = Stop::none;
    Steady::time_point lastActivity = Steady::now();
    bool heard = false; // a byte went either way
    curl_off_t uploaded = 0;

    bool deliverHead() {
        headDelivered = true;
        if (handler.onHead && !handler.onHead(head)) {
            stop = Stop::byReceiver;
            return false;
        }
        return true;
    }
};

// Collects one header block; a block that is interim (1xx) or a redirect curl will follow
// is dropped, so the receiver sees only the final response's head.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    t.lastActivity = Steady::now();
    t.heard = true;
    if (t.headDelivered)
        return length; // trailers after a chunked body
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        t.head = {};
        auto space = line.find(' ');
        if (space != std::string_view::npos) {
            std::string_view code = trim(line.substr(space + 1)).substr(0, 3);
            int status = 0;
            for (char c : code)
                status = (c >= '0' && c <= '9') ? status * 10 + (c - '0') : -1000;
            t.head.status = std::max(status, 0);
        }
        return length;
    }
    if (trim(line).empty()) {
        const int status = t.head.status;
        if (status >= 100 && status < 200)
            t.head = {};
        else if (t.followRedirects && status >= 300 && status < 400 && t.head.header("location"))
            ; // the next block replaces this one
        else if (!t.deliverHead())
            return 0;
        return length;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t.head.headers.empty()) {
        t.head.headers.back().second += ' ';
        t.head.headers.back().second += trim(line);
        return length;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
        t.head.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                    std::string(trim(line.substr(colon + 1))));
    return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    t.lastActivity = Steady::now();
    t.heard = true;
    if (!t.headDelivered && !t.deliverHead())
        return 0;
    t.bodyBytes += length;
    if (t.maxBodyBytes && t.bodyBytes > *t.maxBodyBytes) {
        t.stop = Transfer::Stop::tooLarge;
        return 0;
    }
    if (t.handler.onChunk && !t.handler.onChunk(std::string_view(data, length))) {
        t.stop = Transfer::Stop::byReceiver;
        return 0;
    }
    return length;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploadNow) {
    auto& t = *static_cast<Transfer*>(user);
    if (uploadNow != t.uploaded) {
        t.uploaded = uploadNow;
        t.lastActivity = Steady::now();
        t.heard = true;
    }
    return 0;
}

HttpErrorKind kindOf(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpErrorKind::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return HttpErrorKind::cannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpErrorKind::timedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
        return HttpErrorKind::tls;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return HttpErrorKind::connectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_HTTP3:
        return HttpErrorKind::badResponse;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return HttpErrorKind::invalidUrl;
    case CURLE_FILESIZE_EXCEEDED:
        return HttpErrorKind::tooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpErrorKind::cancelled;
    default:
        return HttpErrorKind::other;
    }
}

Failure<HttpError> fail(HttpErrorKind kind, std::string description) {
    return Failure{HttpError{kind, std::move(description)}};
}

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The resolver entry ("host:port:address,address") that sends the URL's host to the given
// addresses: empty when the host is a literal address already, none for a URL curl cannot read.
std::optional<std::string> pinnedResolve(const std::string& url,
                                         const std::vector<std::string>& addresses) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parts(curl_url(), curl_url_cleanup);
    if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(parts.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return std::nullopt;
    std::string line = host;
    curl_free(host);
    if (line.starts_with("["))
        return std::string(); // a literal IPv6 address is reached as it is
    if (curl_url_get(parts.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK)
        return std::nullopt;
    line += ":";
    line += port;
    line += ":";
    curl_free(port);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::string& address = addresses[i];
        if (address.empty() || address.find_first_of(",\r\n[]") != std::string::npos)
            return std::nullopt;
        line += i ? "," : "";
        line += address.find(':') != std::string::npos ? "[" + address + "]" : address;
    }
    return line;
}

} // namespace

std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name))
            return value;
    return std::nullopt;
}

HttpClient::HttpClient(std::string userAgent) : m_userAgent(std::move(userAgent)) {
    initialiseCurlOnce();
}

Result<HttpResponse, HttpError> HttpClient::fetch(const HttpRequest& request,
                                                  std::stop_token stop) const {
    HttpResponse response;
    HttpStreamHandler handler;
    handler.onChunk = [&response](std::string_view chunk) {
        response.body.append(chunk);
        return true;
    };
    auto head = stream(request, handler, std::move(stop));
    if (!head.ok())
        return Failure{head.error()};
    response.head = std::move(*head);
    return response;
}

Result<HttpResponseHead, HttpError> HttpClient::stream(const HttpRequest& request,
                                                       const HttpStreamHandler& handler,
                                                       std::stop_token stop) const {
    if (stop.stop_requested())
        return fail(HttpErrorKind::cancelled, "The request was cancelled.");
    std::unique_ptr<curl_slist, ListFree> headers;
    bool callerSetExpect = false;
    bool callerSetContentType = false;
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || hasLineBreak(name) || hasLineBreak(value) ||
            name.find(':') != std::string::npos)
            return fail(HttpErrorKind::other,
                        "The request header \"" + name + "\" is not well formed.");
        callerSetExpect = callerSetExpect || equalsIgnoringCase(name, "expect");
        callerSetContentType = callerSetContentType || equalsIgnoringCase(name, "content-type");
        // curl drops a header given as "Name:"; "Name;" sends it with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown)
            return fail(HttpErrorKind::other, "Out of memory.");
        headers.release();
        headers.reset(grown);
    }
    if (!callerSetExpect) { // a body should not wait a second for "100 Continue"
        curl_slist* grown = curl_slist_append(headers.get(), "Expect:");
        if (!grown)
            return fail(HttpErrorKind::other, "Out of memory.");
        headers.release();
        headers.reset(grown);
    }

    const bool sendsBody = request.method == HttpMethod::post ||
                           request.method == HttpMethod::put ||
                           (request.method == HttpMethod::delete_ && !request.body.empty());
    if (sendsBody && !callerSetContentType) { // curl would label any body as a web form
        curl_slist* grown = curl_slist_append(headers.get(), "Content-Type:");
        if (!grown)
            return fail(HttpErrorKind::other, "Out of memory.");
        headers.release();
        headers.reset(grown);
    }

    std::unique_ptr<curl_slist, ListFree> pinned;
    if (!request.hostAddresses.empty()) {
        auto line = pinnedResolve(request.url, request.hostAddresses);
        if (!line)
            return fail(HttpErrorKind::invalidUrl, "The address " + request.url +
                                                       " cannot be pinned to its host's addresses.");
        if (!line->empty()) {
            pinned.reset(curl_slist_append(nullptr, line->c_str()));
            if (!pinned)
                return fail(HttpErrorKind::other, "Out of memory.");
        }
    }

    Transfer transfer(handler, request);
    char errorText[CURL_ERROR_SIZE] = {};
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiFree> multi(curl_multi_init());
    if (!easy || !multi)
        return fail(HttpErrorKind::other, "The HTTP library could not start a request.");

    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    const char* protocols = request.httpsOnly ? "https" : "http,https";
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    if (!request.caFile.empty())
        curl_easy_setopt(e, CURLOPT_CAINFO, request.caFile.c_str());
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max<long long>(request.connectTimeout.count(), 1)));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<long long>(request.totalTimeout.count(), 0)));
    if (request.maxBodyBytes)
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(*request.maxBodyBytes));
    curl_easy_setopt(e, CURLOPT_USERAGENT, m_userAgent.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    if (pinned)
        curl_easy_setopt(e, CURLOPT_RESOLVE, pinned.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    if (sendsBody) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    }
    if (request.method == HttpMethod::put)
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PUT");
    else if (request.method == HttpMethod::delete_)
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "DELETE");

    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK)
        return fail(HttpErrorKind::other, "The HTTP library could not start a request.");
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi.get(), e};
    // Wakes the wait below at once when another thread asks to stop.
    std::stop_callback wake(stop, [m = multi.get()] { curl_multi_wakeup(m); });

    bool connected = false;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            return fail(HttpErrorKind::other, "The HTTP library failed.");
        if (!running)
            break;
        if (stop.stop_requested())
            return fail(HttpErrorKind::cancelled, "The request was cancelled.");
        if (!connected) {
            curl_off_t connectTime = 0;
            curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connectTime);
            if (connectTime > 0 || transfer.heard) {
                connected = true;
                transfer.lastActivity = Steady::now();
            }
        }
        int waitMs = 200;
        if (connected && request.stallTimeout.count() > 0) {
            auto quiet = Steady::now() - transfer.lastActivity;
            if (quiet >= request.stallTimeout)
                return fail(HttpErrorKind::timedOut,
                            "No data arrived for " + std::to_string(request.stallTimeout.count()) +
                                " ms.");
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(request.stallTimeout - quiet)
                    .count() +
                1;
            waitMs = static_cast<int>(std::min<long long>(waitMs, left));
        }
        curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr);
    }

    int pending = 0;
    CURLcode code = CURLE_OK;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &pending))
        if (message->msg == CURLMSG_DONE)
            code = message->data.result;

    if (transfer.stop == Transfer::Stop::byReceiver)
        return fail(HttpErrorKind::cancelled, "The receiver stopped the request.");
    if (transfer.stop == Transfer::Stop::tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return fail(HttpErrorKind::tooLarge, "The response body is larger than " +
                                                 std::to_string(request.maxBodyBytes.value_or(0)) +
                                                 " bytes.");
    if (code != CURLE_OK) {
        std::string text = errorText[0] ? errorText : curl_easy_strerror(code);
        if (code == CURLE_OPERATION_TIMEDOUT)
            text = connected ? "The request took longer than its limit (" + text + ")."
                             : "Connecting to the server timed out (" + text + ").";
        return fail(kindOf(code), text);
    }
    if (!transfer.headDelivered) {
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        transfer.head.status = static_cast<int>(status);
        if (!transfer.deliverHead())
            return fail(HttpErrorKind::cancelled, "The receiver stopped the request.");
    }
    return std::move(transfer.head);
}

} // namespace base
