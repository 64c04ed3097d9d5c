// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/CloudError.h"
#include "phonelink/CloudTransport.h"
#include "phonelink/CloudWire.h"

#include <OstrelCore/JSONValue.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora {

// The client of one relay's HTTP JSON interface: a plain value naming the relay's base address,
// the bearer token of the signed-in session when there is one, and the transport that carries
// the requests. Copies are independent. It keeps no state between calls, caches nothing and
// never retries: every call either gives its answer or fails once with a CloudError.
//
// Each operation runs on the calling thread until its answer is read; any number may run at once
// from any threads on one client or its copies. Stopping `stop` ends a waiting call, which then
// fails as "offline".
//
// The bearer token travels only over https, or over plain http to a loopback address or one of
// `localHosts` (the addresses of the relay this machine runs); any other address with a token
// fails as "bad_address" before anything is sent. A redirect is followed, but the token goes with
// it only to the same host and never down from https to http.
class CloudClient {
public:
    explicit CloudClient(std::string server, std::optional<std::string> token = std::nullopt,
                         std::shared_ptr<const CloudTransport> session = CloudTransport::shared())
        : m_server(std::move(server)), m_token(std::move(token)), m_session(std::move(session)) {}

    const std::string& server() const { return m_server; }
    const std::optional<std::string>& token() const { return m_token; }
    void setToken(std::optional<std::string> token) { m_token = std::move(token); }
    const std::shared_ptr<const CloudTransport>& session() const { return m_session; }
    void setSession(std::shared_ptr<const CloudTransport> session) { m_session = std::move(session); }
    const std::vector<std::string>& localHosts() const { return m_localHosts; }
    void setLocalHosts(std::vector<std::string> hosts) { m_localHosts = std::move(hosts); }

    // Time-outs in seconds: how long a call may wait without receiving data.
    static constexpr double standardTimeout = 20;
    static constexpr double healthTimeout = 6;

    CloudResult<CloudHealth> health(std::stop_token stop = {}) const;
    // The health of the relay this machine runs, asked with a challenge its owner's secret
    // answers in `proof`.
    CloudResult<CloudHealth> health(const std::string& challenge, std::stop_token stop = {}) const;
    // Tells the relay this machine runs whether to serve the local network; `owner` is the
    // code made with its owner's secret. Gives what the relay does now.
    CloudResult<bool> serveNetwork(bool open, const std::string& owner, std::stop_token stop = {}) const;
    // The relay's "register": a new account, with an invitation code when one is given.
    CloudResult<CloudSession> registerAccount(const std::string& email, const std::string& password,
                                              const std::optional<std::string>& invite,
                                              const CloudNewDevice& device,
                                              std::stop_token stop = {}) const;
    CloudResult<CloudSession> signIn(const std::string& email, const std::string& password,
                                     const CloudNewDevice& device, std::stop_token stop = {}) const;
    CloudResult<CloudLink> startLink(const CloudNewDevice& device, std::stop_token stop = {}) const;
    // A refused or expired link fails with the code "link_denied" or "link_expired".
    CloudResult<CloudLinkAnswer> pollLink(const std::string& poll, std::stop_token stop = {}) const;
    CloudResult<void> signOut(std::stop_token stop = {}) const;
    CloudResult<CloudAccountInfo> account(std::stop_token stop = {}) const;
    // The id becomes one last path segment, whatever characters it holds.
    CloudResult<void> removeDevice(const std::string& id, std::stop_token stop = {}) const;
    CloudResult<CloudPairing> startPairing(std::stop_token stop = {}) const;
    CloudResult<CloudSession> claim(const std::string& code, const CloudNewDevice& device,
                                    std::stop_token stop = {}) const;
    // Sends kind, id and sealed text of each record (null asks the relay to remove the record);
    // gives the relay's revision after the write.
    CloudResult<std::int64_t> upload(const std::vector<CloudRecord>& records,
                                     std::stop_token stop = {}) const;
    // The long poll: changes after `since`, the relay holding the call up to `wait` seconds while
    // it has none. The call may stay silent for wait + 20 seconds before it gives up.
    CloudResult<CloudChanges> download(std::int64_t since, std::int64_t wait,
                                       std::stop_token stop = {}) const;
    CloudResult<bool> registerPush(const std::string& address, const std::string& service,
                                   const std::vector<std::string>& kinds, std::stop_token stop = {}) const;
    CloudResult<void> forgetPush(std::stop_token stop = {}) const;
    // `title` and `body` travel in the clear; the content proper is the sealed text.
    CloudResult<std::int64_t> push(const std::string& kind, const std::string& sealed,
                                   const std::string& title, const std::string& body,
                                   const std::optional<std::string>& collapse,
                                   std::stop_token stop = {}) const;

    // The standard reason phrase of an HTTP status, as shown with the "http_" codes.
    static std::string reasonPhrase(int status);

private:
    struct Request {
        std::string method;
        std::vector<std::string> path; // segments below the base address
        std::optional<ostrel::JSONValue> body;
        std::vector<std::pair<std::string, std::string>> query;
        double timeout = standardTimeout;
    };
    struct Reply {
        int status = 0;
        ostrel::JSONValue json; // null for an operation that expects no answer
    };

    // Sends the request and reads a 2xx answer as JSON (any JSON, a 204 or an empty body when
    // `expectsAnswer` is false); every failure is a CloudError.
    CloudResult<Reply> send(const Request& request, bool expectsAnswer, std::stop_token stop) const;
    template <class R> CloudResult<R> call(const Request& request, std::stop_token stop) const;
    CloudResult<void> callWithoutAnswer(const Request& request, std::stop_token stop) const;

    std::string m_server;
    std::optional<std::string> m_token;
    std::shared_ptr<const CloudTransport> m_session;
    std::vector<std::string> m_localHosts;
};

} // namespace pelmora
