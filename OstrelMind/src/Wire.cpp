// SPDX-License-Identifier: MIT
#include "Support.h"

#include <OstrelMind/Wire.h>

#include <OstrelCore/JSONSchema.h>

#include <Base/Utf8.h>

#include <charconv>
#include <future>
#include <thread>

namespace ostrel {

namespace {

// Cuts a byte stream into lines at LF, CR and CR LF and pushes each non-empty one.
class LineSplitter {
public:
    LineSplitter(EventSink<std::string>& sink, std::size_t limit) : m_sink(sink), m_limit(limit) {}

    // False when the stream ended: the reader let go, or a line passed the limit.
    bool feed(std::string_view chunk)
    {
        std::size_t start = 0;
        if (m_afterCR && !chunk.empty()) {
            if (chunk.front() == '\n')
                start = 1; // the LF of a CR LF that the chunks split
            m_afterCR = false;
        }
        const char* data = chunk.data();
        const std::size_t size = chunk.size();
        for (std::size_t i = start; i < size; ++i) {
            const char c = data[i];
            if (c != '\n' && c != '\r')
                continue;
            if (!append(chunk.substr(start, i - start)) || !emit())
                return false;
            start = i + 1;
            if (c == '\r') {
                if (start == size)
                    m_afterCR = true;
                else if (data[start] == '\n')
                    start = ++i + 1;
            }
        }
        return append(chunk.substr(start));
    }

    bool end() { return emit(); }

private:
    bool append(std::string_view piece)
    {
        if (m_pending.size() + piece.size() > m_limit) {
            m_sink.finish(OstrelError::backend("a line of the reply is longer than " +
                                                   std::to_string(m_limit / (1024 * 1024)) + " MiB",
                                               false));
            return false;
        }
        m_pending.append(piece);
        return true;
    }

    bool emit()
    {
        if (m_pending.empty())
            return true;
        std::string line = base::isValidUtf8(m_pending) ? std::move(m_pending) : base::makeValidUtf8(m_pending);
        m_pending.clear();
        return m_sink.push(std::move(line));
    }

    EventSink<std::string>& m_sink;
    std::size_t m_limit;
    std::string m_pending;
    bool m_afterCR = false;
};

thread_local std::optional<Wire::Pacing> boundPacing;

bool sleepFor(const Wire::Pacing& pacing, std::chrono::milliseconds delay, std::stop_token stop)
{
    Sleeper& sleeper = pacing.sleeper ? *pacing.sleeper : SystemSleeper::shared();
    return sleeper.sleepUntil(sleeper.clock().monotonic() + delay, stop);
}

} // namespace

base::Result<LineReply, base::HttpError> URLSessionTransport::lines(const base::HttpRequest& request,
                                                                    std::stop_token stop) const
{
    auto [stream, sink] = EventStream<std::string>::make(stop);
    // The head (or the failure that came instead) passes to the caller through this promise.
    auto head = std::make_shared<std::promise<base::Result<int, base::HttpError>>>();
    auto headArrived = head->get_future();
    const std::stop_token downloadStop = sink.stopToken();

    std::thread([session = m_session, request, limit = m_lineLimit, sink = std::move(sink), head,
                 downloadStop]() mutable {
        bool headGiven = false;
        LineSplitter splitter(sink, limit);
        base::HttpStreamHandler handler;
        handler.onHead = [&](const base::HttpResponseHead& received) {
            headGiven = true;
            head->set_value(received.status);
            return true;
        };
        handler.onChunk = [&](std::string_view chunk) { return splitter.feed(chunk); };
        auto outcome = session.stream(request, handler, downloadStop);
        if (!outcome.ok()) {
            if (!headGiven)
                head->set_value(base::Failure{outcome.error()});
            sink.finish(OstrelError::from(outcome.error()));
            return;
        }
        if (!headGiven)
            head->set_value(outcome->status);
        if (splitter.end())
            sink.finish();
    }).detach();

    auto status = headArrived.get();
    if (!status.ok())
        return base::Failure{status.error()};
    return LineReply{*status, std::move(stream)};
}

std::optional<ProviderRefusal> ProviderRefusal::from(std::string_view message)
{
    auto number = [](std::string_view digits) -> std::optional<int> {
        int value = 0;
        if (digits.empty() || digits.size() > 9)
            return std::nullopt;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        return value;
    };
    constexpr std::string_view keyPrefix = "the API key was refused (";
    constexpr std::string_view notFound = "model or address not found: ";
    if (message.starts_with(keyPrefix) && message.find("): ") != std::string_view::npos) {
        std::string_view rest = message.substr(keyPrefix.size());
        const std::size_t close = rest.find("): ");
        if (close == std::string_view::npos)
            return std::nullopt;
        auto status = number(rest.substr(0, close));
        if (!status)
            return std::nullopt;
        return ProviderRefusal{*status, std::string(rest.substr(close + 3))};
    }
    if (message.starts_with(notFound))
        return ProviderRefusal{404, std::string(message.substr(notFound.size()))};
    if (message.size() > 4 && message.substr(3, 2) == ": ") {
        auto status = number(message.substr(0, 3));
        if (status && *status >= 100 && *status <= 599)
            return ProviderRefusal{*status, std::string(message.substr(5))};
    }
    return std::nullopt;
}

Wire::Pacing Wire::current() { return boundPacing.value_or(Pacing{}); }

Wire::Binding::Binding(Pacing pacing) : m_previous(boundPacing) { boundPacing = std::move(pacing); }

Wire::Binding::~Binding() { boundPacing = m_previous; }

OstrelError Wire::failure(int status, EventStream<std::string>& lines, const std::vector<std::string>& sentKeys)
{
    std::string body;
    std::size_t characters = 0;
    while (characters <= 4000) {
        auto line = lines.next();
        if (!line)
            break;
        body += *line;
        characters = characterCount(body);
    }
    lines.cancel(); // the rest of a refused body is not wanted

    std::string detail;
    if (body.empty())
        detail = "HTTP " + std::to_string(status);
    else
        detail = firstCharacters(providerText(body, sentKeys), 300);
    if (auto json = JSONValue::parse(body); json.ok()) {
        for (const JSONValue* candidate : {&(*json)["error"]["message"], &(*json)["error"], &(*json)["message"]}) {
            if (const std::string* message = candidate->asString()) {
                detail = *message;
                break;
            }
        }
    }
    detail = providerDetail(detail, sentKeys);
    if (detail == badToolCall)
        return OstrelError::backend(detail, true);
    const std::string code = std::to_string(status);
    if (status == 401 || status == 403)
        return OstrelError::backend("the API key was refused (" + code + "): " + detail, false);
    if (status == 404)
        return OstrelError::backend("model or address not found: " + detail, false);
    const bool retryable = status == 408 || status == 409 || status == 425 || status == 429 ||
                           (status >= 500 && status <= 599);
    return OstrelError::backend(code + ": " + detail, retryable);
}

Result<EventStream<std::string>> Wire::open(const base::HttpRequest& request, const HTTPTransport& transport,
                                            std::stop_token stop)
{
    const Pacing pacing = current();
    const std::vector<std::string> keys = sentKeys(request);
    std::size_t attempt = 0;
    bool retriedConnection = false;
    for (;;) {
        if (stop.stop_requested())
            return OstrelError::cancelled();
        auto reply = transport.lines(request, stop);
        if (!reply.ok()) {
            const auto kind = reply.error().kind;
            const bool worthRetry =
                kind == base::HttpErrorKind::connectionLost || kind == base::HttpErrorKind::badResponse;
            if (worthRetry && !retriedConnection) {
                retriedConnection = true;
                if (!sleepFor(pacing, connectionRetryDelay, stop))
                    return OstrelError::cancelled();
                continue;
            }
            return OstrelError::from(reply.error());
        }
        if (reply->status == 200)
            return std::move(reply->lines);

        OstrelError refused = failure(reply->status, reply->lines, keys);
        if (stop.stop_requested())
            return OstrelError::cancelled();
        const int status = reply->status;
        Delays delays;
        if (status == 429 || status == 502 || status == 503 || status == 504)
            delays = pacing.backoff;
        else if (status >= 500 && status <= 599)
            delays = {serverRetryDelay};
        if (attempt >= delays.size())
            return withoutSentKey(std::move(refused), request);
        if (!sleepFor(pacing, delays[attempt], stop))
            return OstrelError::cancelled();
        ++attempt;
    }
}

} // namespace ostrel
