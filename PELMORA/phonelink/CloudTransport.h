// SPDX-License-Identifier: MIT
#pragma once

#include <Base/HttpClient.h>

#include <memory>
#include <stop_token>

namespace pelmora {

// What carries the relay client's requests: sends one request with its method, headers, body
// and time-outs, and gives the final status and the whole body. Any number of requests may be
// in flight at once; a stop of `stop` ends one at once.
class CloudTransport {
public:
    virtual ~CloudTransport() = default;
    virtual base::Result<base::HttpResponse, base::HttpError> fetch(const base::HttpRequest& request,
                                                                    std::stop_token stop) const = 0;

    // The process-wide transport over the project's HTTP client, made once on first use.
    static std::shared_ptr<const CloudTransport> shared();
};

// The transport over the project's HTTP client.
class HttpCloudTransport final : public CloudTransport {
public:
    explicit HttpCloudTransport(base::HttpClient client = base::HttpClient()) : m_client(std::move(client)) {}
    base::Result<base::HttpResponse, base::HttpError> fetch(const base::HttpRequest& request,
                                                            std::stop_token stop) const override {
        return m_client.fetch(request, std::move(stop));
    }

private:
    base::HttpClient m_client;
};

} // namespace pelmora
