// SPDX-License-Identifier: MIT
#include "phonelink/CloudClient.h"

#include "phonelink/CloudCoding.h"
#include "phonelink/WebAddress.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace pelmora {

using ostrel::JSONArray;
using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

// A relay answer bigger than this is not a relay answer.
constexpr std::uint64_t maxAnswerBytes = 256ull * 1024 * 1024;
constexpr int maxRedirects = 10;

CloudError badAddress() {
    return CloudError{0, std::string(CloudError::Code::badAddress), "Bad server address."};
}

CloudError badReply(int status) {
    return CloudError{status, std::string(CloudError::Code::badReply),
                      "The server's answer couldn't be read."};
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// One path segment, so that "/", "?", "%" and dot segments in a value never change the path.
std::string pathSegment(std::string_view text) {
    if (text == "." || text == "..")
        return text == "." ? "%2E" : "%2E%2E";
    return WebAddress::percentEncode(text);
}

std::string effectivePort(const WebAddress& address) {
    if (address.hasPort && !address.port.empty())
        return address.port;
    return address.schemeIs("https") ? "443" : "80";
}

std::optional<WebAddress> requestAddress(std::string_view server, const std::vector<std::string>& path,
                                         const std::vector<std::pair<std::string, std::string>>& query) {
    auto address = WebAddress::parse(server);
    if (!address || !address->hasAuthority || address->host.empty() ||
        !(address->schemeIs("https") || address->schemeIs("http")))
        return std::nullopt;
    std::string joined = address->path;
    while (!joined.empty() && joined.back() == '/')
        joined.pop_back();
    for (const auto& segment : path)
        joined += "/" + pathSegment(segment);
    address->path = joined;
    if (!query.empty()) {
        std::string text;
        for (const auto& [name, value] : query) {
            if (!text.empty())
                text += '&';
            text += WebAddress::percentEncode(name) + "=" + WebAddress::percentEncode(value);
        }
        address->query = text;
        address->hasQuery = true;
    }
    address->hasFragment = false;
    address->fragment.clear();
    auto checked = WebAddress::parse(address->text());
    if (!checked)
        return std::nullopt;
    return checked;
}

// The address a Location header points to, relative forms resolved against `base`.
std::optional<WebAddress> resolve(const WebAddress& base, std::string_view location) {
    if (location.empty())
        return std::nullopt;
    if (location.starts_with("//"))
        return WebAddress::parse(base.scheme + ":" + std::string(location));
    if (auto absolute = WebAddress::parse(location); absolute && absolute->hasAuthority)
        return absolute;
    std::string origin = base.scheme + "://" + (base.hasUser ? base.user + "@" : "") + base.host +
                         (base.hasPort ? ":" + base.port : "");
    if (location.front() == '/')
        return WebAddress::parse(origin + std::string(location));
    if (location.front() == '?')
        return WebAddress::parse(origin + base.path + std::string(location));
    const auto slash = base.path.rfind('/');
    const std::string folder = slash == std::string::npos ? "/" : base.path.substr(0, slash + 1);
    return WebAddress::parse(origin + folder + std::string(location));
}

base::HttpMethod methodOf(std::string_view method) {
    if (method == "POST")
        return base::HttpMethod::post;
    if (method == "PUT")
        return base::HttpMethod::put;
    if (method == "DELETE")
        return base::HttpMethod::delete_;
    return base::HttpMethod::get;
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<CloudError> refusal(int status, std::string_view body) {
    auto json = CloudCoding::decode(body);
    if (!json)
        return std::nullopt;
    const auto& error = (*json)["error"];
    const auto* code = error["code"].asString();
    const auto* message = error["message"].asString();
    if (!error.isObject() || !code || !message)
        return std::nullopt;
    return CloudError{status, CloudError::shownText(*code, CloudError::maxCode),
                      CloudError::shownText(*message, CloudError::maxMessage)};
}

std::chrono::milliseconds limitOf(double seconds) {
    const double ms = std::clamp(seconds * 1000.0, 1.0, 86'400'000.0);
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

} // namespace

std::string CloudClient::reasonPhrase(int status) {
    switch (status) {
    case 100: return "continue";
    case 101: return "switching protocols";
    case 200: return "no error";
    case 201: return "created";
    case 202: return "accepted";
    case 203: return "non-authoritative information";
    case 204: return "no content";
    case 205: return "reset content";
    case 206: return "partial content";
    case 300: return "multiple choices";
    case 301: return "moved permanently";
    case 302: return "found";
    case 303: return "see other";
    case 304: return "not modified";
    case 305: return "use proxy";
    case 307: return "temporarily redirected";
    case 308: return "permanently redirected";
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 402: return "payment required";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 406: return "unacceptable";
    case 407: return "proxy authentication required";
    case 408: return "request timed out";
    case 409: return "conflict";
    case 410: return "no longer exists";
    case 411: return "length required";
    case 412: return "precondition failed";
    case 413: return "request too large";
    case 414: return "requested URL too long";
    case 415: return "unsupported media type";
    case 416: return "requested range not satisfiable";
    case 417: return "expectation failed";
    case 422: return "unprocessable content";
    case 429: return "too many requests";
    case 500: return "internal server error";
    case 501: return "unimplemented";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timed out";
    case 505: return "unsupported version";
    default: break;
    }
    if (status >= 100 && status < 200)
        return "informational";
    if (status >= 200 && status < 300)
        return "success";
    if (status >= 300 && status < 400)
        return "redirected";
    if (status >= 400 && status < 500)
        return "client error";
    return "server error";
}

CloudResult<CloudClient::Reply> CloudClient::send(const Request& request, bool expectsAnswer,
                                                  std::stop_token stop) const {
    auto address = requestAddress(m_server, request.path, request.query);
    if (!address)
        return base::Failure{badAddress()};
    auto tokenMayGo = [this](const WebAddress& to) {
        if (to.schemeIs("https"))
            return true;
        if (!to.schemeIs("http"))
            return false;
        if (to.isLoopback())
            return true;
        return std::any_of(m_localHosts.begin(), m_localHosts.end(),
                           [&](const std::string& host) { return to.hostIs(lower(host)); });
    };
    bool withToken = m_token.has_value();
    if (withToken && !tokenMayGo(*address))
        return base::Failure{badAddress()};

    std::string method = request.method;
    std::optional<std::string> body;
    if (request.body)
        body = CloudCoding::encode(*request.body);

    if (!m_session)
        return base::Failure{CloudError::unreachable({base::HttpErrorKind::other, {}})};
    for (int hop = 0;; ++hop) {
        base::HttpRequest http(address->text(), methodOf(method));
        http.headers.emplace_back("Accept", "application/json");
        if (withToken)
            http.headers.emplace_back("Authorization", "Bearer " + *m_token);
        if (body) {
            http.headers.emplace_back("Content-Type", "application/json");
            http.body = *body;
        }
        // The time-out counts silence, not the whole exchange: a long poll may take its time.
        http.connectTimeout = limitOf(request.timeout);
        http.stallTimeout = limitOf(request.timeout);
        http.totalTimeout = std::chrono::milliseconds{0};
        http.maxBodyBytes = maxAnswerBytes;
        http.followRedirects = false;

        auto response = m_session->fetch(http, stop);
        if (!response)
            return base::Failure{CloudError::unreachable(response.error())};
        const int status = response->head.status;

        if (isRedirect(status) && hop < maxRedirects) {
            const auto location = response->head.header("location");
            auto next = location ? resolve(*address, *location) : std::nullopt;
            if (next && next->hasAuthority && !next->host.empty() &&
                (next->schemeIs("https") || next->schemeIs("http"))) {
                if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
                    method = "GET";
                    body.reset();
                }
                const bool sameHost = next->hostIs(lower(address->host));
                const bool sameOrigin = sameHost && lower(next->scheme) == lower(address->scheme) &&
                                        effectivePort(*next) == effectivePort(*address);
                const bool upgrade = sameHost && address->schemeIs("http") && next->schemeIs("https");
                if (!(sameOrigin || upgrade) || !tokenMayGo(*next))
                    withToken = false;
                next->hasFragment = false;
                address = std::move(next);
                continue;
            }
        }

        const std::string& text = response->body;
        if (status >= 200 && status <= 299) {
            if (!expectsAnswer && (status == 204 || text.empty()))
                return Reply{status, JSONValue()};
            auto json = CloudCoding::decode(text);
            if (!json)
                return base::Failure{badReply(status)};
            return Reply{status, expectsAnswer ? std::move(*json) : JSONValue()};
        }
        if (auto refused = refusal(status, text))
            return base::Failure{std::move(*refused)};
        return base::Failure{CloudError{status, "http_" + std::to_string(status), reasonPhrase(status)}};
    }
}

template <class R>
CloudResult<R> CloudClient::call(const Request& request, std::stop_token stop) const {
    auto reply = send(request, true, std::move(stop));
    if (!reply)
        return base::Failure{reply.error()};
    auto record = R::fromJSON(reply->json);
    if (!record)
        return base::Failure{badReply(reply->status)};
    return std::move(*record);
}

CloudResult<void> CloudClient::callWithoutAnswer(const Request& request, std::stop_token stop) const {
    auto reply = send(request, false, std::move(stop));
    if (!reply)
        return base::Failure{reply.error()};
    return {};
}

namespace {

// The small replies that belong to one operation each.
struct RevisionReply {
    std::int64_t rev = 0;
    static ostrel::Result<RevisionReply> fromJSON(const JSONValue& value) {
        const auto rev = value["rev"].asInt();
        if (!value.isObject() || !rev)
            return ostrel::OstrelError::invalidValue("reply: \"rev\" is missing or not an integer");
        return RevisionReply{*rev};
    }
};

struct PushFlagReply {
    bool push = false;
    static ostrel::Result<PushFlagReply> fromJSON(const JSONValue& value) {
        const auto push = value["push"].asBool();
        if (!value.isObject() || !push)
            return ostrel::OstrelError::invalidValue("reply: \"push\" is missing or not a Boolean");
        return PushFlagReply{*push};
    }
};

struct RelayNetworkReply {
    bool open = false;
    static ostrel::Result<RelayNetworkReply> fromJSON(const JSONValue& value) {
        const auto open = value["open"].asBool();
        if (!value.isObject() || !open)
            return ostrel::OstrelError::invalidValue("reply: \"open\" is missing or not a Boolean");
        return RelayNetworkReply{*open};
    }
};

struct SentReply {
    std::int64_t sent = 0;
    static ostrel::Result<SentReply> fromJSON(const JSONValue& value) {
        const auto sent = value["sent"].asInt();
        if (!value.isObject() || !sent)
            return ostrel::OstrelError::invalidValue("reply: \"sent\" is missing or not an integer");
        return SentReply{*sent};
    }
};

} // namespace

CloudResult<CloudHealth> CloudClient::health(std::stop_token stop) const {
    return call<CloudHealth>({"GET", {"v1", "health"}, std::nullopt, {}, healthTimeout}, std::move(stop));
}

CloudResult<CloudHealth> CloudClient::health(const std::string& challenge, std::stop_token stop) const {
    return call<CloudHealth>({"GET", {"v1", "health"}, std::nullopt, {{"challenge", challenge}}, healthTimeout},
                             std::move(stop));
}

CloudResult<bool> CloudClient::serveNetwork(bool open, const std::string& owner, std::stop_token stop) const {
    const JSONObject body{{"open", open}, {"owner", owner}};
    auto reply = call<RelayNetworkReply>({"PUT", {"v1", "local", "network"}, JSONValue(body), {}, healthTimeout},
                                    std::move(stop));
    if (!reply)
        return base::Failure{reply.error()};
    return reply->open;
}

CloudResult<CloudSession> CloudClient::registerAccount(const std::string& email,
                                                       const std::string& password,
                                                       const std::optional<std::string>& invite,
                                                       const CloudNewDevice& device,
                                                       std::stop_token stop) const {
    JSONObject body{{"email", email}, {"password", password}, {"device", device.toJSON()}};
    if (invite)
        body.set("invite", *invite);
    return call<CloudSession>({"POST", {"v1", "accounts"}, JSONValue(std::move(body)), {}, standardTimeout},
                              std::move(stop));
}

CloudResult<CloudSession> CloudClient::signIn(const std::string& email, const std::string& password,
                                              const CloudNewDevice& device, std::stop_token stop) const {
    JSONObject body{{"email", email}, {"password", password}, {"device", device.toJSON()}};
    return call<CloudSession>({"POST", {"v1", "sessions"}, JSONValue(std::move(body)), {}, standardTimeout},
                              std::move(stop));
}

CloudResult<CloudLink> CloudClient::startLink(const CloudNewDevice& device, std::stop_token stop) const {
    JSONObject body{{"device", device.toJSON()}};
    return call<CloudLink>({"POST", {"v1", "links"}, JSONValue(std::move(body)), {}, standardTimeout},
                           std::move(stop));
}

CloudResult<CloudLinkAnswer> CloudClient::pollLink(const std::string& poll, std::stop_token stop) const {
    JSONObject body{{"poll", poll}};
    return call<CloudLinkAnswer>(
        {"POST", {"v1", "links", "poll"}, JSONValue(std::move(body)), {}, standardTimeout}, std::move(stop));
}

CloudResult<void> CloudClient::signOut(std::stop_token stop) const {
    return callWithoutAnswer({"DELETE", {"v1", "sessions", "current"}, std::nullopt, {}, standardTimeout},
                             std::move(stop));
}

CloudResult<CloudAccountInfo> CloudClient::account(std::stop_token stop) const {
    return call<CloudAccountInfo>({"GET", {"v1", "account"}, std::nullopt, {}, standardTimeout},
                                  std::move(stop));
}

CloudResult<void> CloudClient::removeDevice(const std::string& id, std::stop_token stop) const {
    return callWithoutAnswer({"DELETE", {"v1", "devices", id}, std::nullopt, {}, standardTimeout},
                             std::move(stop));
}

CloudResult<CloudPairing> CloudClient::startPairing(std::stop_token stop) const {
    return call<CloudPairing>({"POST", {"v1", "pairings"}, std::nullopt, {}, standardTimeout},
                              std::move(stop));
}

CloudResult<CloudSession> CloudClient::claim(const std::string& code, const CloudNewDevice& device,
                                             std::stop_token stop) const {
    JSONObject body{{"code", code}, {"device", device.toJSON()}};
    return call<CloudSession>(
        {"POST", {"v1", "pairings", "claim"}, JSONValue(std::move(body)), {}, standardTimeout},
        std::move(stop));
}

CloudResult<std::int64_t> CloudClient::upload(const std::vector<CloudRecord>& records,
                                              std::stop_token stop) const {
    JSONArray items;
    items.reserve(records.size());
    for (const auto& record : records)
        items.push_back(JSONObject{{"kind", record.kind},
                                   {"id", record.id},
                                   {"sealed", record.sealed ? JSONValue(*record.sealed) : JSONValue()}});
    JSONObject body{{"records", JSONValue(std::move(items))}};
    auto reply = call<RevisionReply>(
        {"PUT", {"v1", "records"}, JSONValue(std::move(body)), {}, standardTimeout}, std::move(stop));
    if (!reply)
        return base::Failure{reply.error()};
    return reply->rev;
}

CloudResult<CloudChanges> CloudClient::download(std::int64_t since, std::int64_t wait,
                                                std::stop_token stop) const {
    const double timeout = standardTimeout + static_cast<double>(std::max<std::int64_t>(wait, 0));
    return call<CloudChanges>({"GET",
                               {"v1", "records"},
                               std::nullopt,
                               {{"since", std::to_string(since)}, {"wait", std::to_string(wait)}},
                               timeout},
                              std::move(stop));
}

CloudResult<bool> CloudClient::registerPush(const std::string& address, const std::string& service,
                                            const std::vector<std::string>& kinds,
                                            std::stop_token stop) const {
    JSONArray list(kinds.begin(), kinds.end());
    JSONObject body{{"token", address}, {"service", service}, {"kinds", JSONValue(std::move(list))}};
    auto reply = call<PushFlagReply>(
        {"PUT", {"v1", "push", "address"}, JSONValue(std::move(body)), {}, standardTimeout}, std::move(stop));
    if (!reply)
        return base::Failure{reply.error()};
    return reply->push;
}

CloudResult<void> CloudClient::forgetPush(std::stop_token stop) const {
    return callWithoutAnswer({"DELETE", {"v1", "push", "address"}, std::nullopt, {}, standardTimeout},
                             std::move(stop));
}

CloudResult<std::int64_t> CloudClient::push(const std::string& kind, const std::string& sealed,
                                            const std::string& title, const std::string& body,
                                            const std::optional<std::string>& collapse,
                                            std::stop_token stop) const {
    JSONObject object{{"kind", kind}, {"sealed", sealed}, {"title", title}, {"body", body}};
    if (collapse)
        object.set("collapse", *collapse);
    auto reply = call<SentReply>({"POST", {"v1", "push"}, JSONValue(std::move(object)), {}, standardTimeout},
                                 std::move(stop));
    if (!reply)
        return base::Failure{reply.error()};
    return reply->sent;
}

} // namespace pelmora
