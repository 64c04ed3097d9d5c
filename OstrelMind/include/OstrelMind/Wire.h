// SPDX-License-Identifier: MIT
#pragma once

#include <Base/HttpClient.h>
#include <OstrelCore/EventStream.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/Sleeper.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace ostrel {

// The head of a reply and the lines of its body as they arrive.
struct LineReply {
    int status = 0;
    EventStream<std::string> lines;
};

// Sends one HTTP request and hands back its status and the lines of its body.
class HTTPTransport {
public:
    virtual ~HTTPTransport() = default;
    // Returns once the response head has arrived. Fails with the client's own error when the
    // request cannot be sent or no head arrives. Dropping or cancelling the lines, or a stop of
    // `stop`, ends the download.
    virtual base::Result<LineReply, base::HttpError> lines(const base::HttpRequest& request,
                                                           std::stop_token stop) const = 0;
};

// The standard transport over the project's HTTP client. Lines end at LF, CR or CR LF (the
// server-sent-events rule); ends are not part of a line; empty lines are never delivered; a last
// line without an end is delivered when the body ends; invalid UTF-8 becomes U+FFFD. A line
// longer than the cap ends the body with a backend error and stops the download.
class URLSessionTransport final : public HTTPTransport {
public:
    static constexpr std::size_t defaultLineLimit = 16 * 1024 * 1024;

    explicit URLSessionTransport(base::HttpClient session = base::HttpClient(),
                                 std::size_t lineLimit = defaultLineLimit)
        : m_session(std::move(session)), m_lineLimit(lineLimit) {}

    base::Result<LineReply, base::HttpError> lines(const base::HttpRequest& request,
                                                   std::stop_token stop) const override;

private:
    base::HttpClient m_session;
    std::size_t m_lineLimit;
};

// A refused call read back from the message Wire::failure wrote.
struct ProviderRefusal {
    int status = 0;
    std::string detail;

    static std::optional<ProviderRefusal> from(std::string_view message);
    bool operator==(const ProviderRefusal&) const = default;
};

// How backends send a request: retries of what is worth retrying, refused calls as errors.
class Wire {
public:
    Wire() = delete;

    using Delays = std::vector<std::chrono::milliseconds>;

    // The pacing of retries for the work run on this thread: the delays after rate limits and
    // gateway failures, and what waits. Bind another for a stretch of work with Binding; a
    // backend's chat carries the binding of the thread that called it into its own worker.
    struct Pacing {
        Delays backoff{std::chrono::seconds(1), std::chrono::seconds(3)};
        Sleeper* sleeper = nullptr; // nullptr: real time
    };
    static Pacing current();

    class Binding {
    public:
        explicit Binding(Pacing pacing);
        ~Binding();
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

    private:
        std::optional<Pacing> m_previous;
    };

    static constexpr std::chrono::milliseconds serverRetryDelay{300};
    static constexpr std::chrono::milliseconds connectionRetryDelay{200};

    // Sends the request and gives the body's lines of a reply whose status is exactly 200.
    // A refused reply becomes the backend error of failure() after the retries, with the key the
    // request carried masked wherever the provider echoed it; a transport
    // failure becomes its OstrelError; a stop while waiting or sleeping gives cancelled.
    static Result<EventStream<std::string>> open(const base::HttpRequest& request,
                                                 const HTTPTransport& transport, std::stop_token stop = {});

    // The backend error for a refused reply, built from its status and the start of its body.
    // The provider's text has the keys the request sent masked and goes through the redactor
    // before it is cut: providers echo keys, whole or in part.
    static OstrelError failure(int status, EventStream<std::string>& lines,
                               const std::vector<std::string>& sentKeys = {});

    // The fixed message for a tool call the provider could not parse.
    static constexpr std::string_view badToolCall = "the model wrote a tool call that isn't valid JSON";
};

} // namespace ostrel
