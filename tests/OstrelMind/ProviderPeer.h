// SPDX-License-Identifier: MIT
#pragma once

// A fake model provider on loopback: records every request and answers from a script of
// replies, streaming bodies in pieces of chosen sizes.

#include <OstrelCore/Sleeper.h>
#include <OstrelMind/ChatModel.h>
#include <OstrelMind/Wire.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peer {

struct Recorded {
    std::string method;
    std::string path;
    httplib::Headers headers; // names compared without regard to case
    std::string body;

    std::string header(const std::string& name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? std::string("<none>") : it->second;
    }
    bool has(const std::string& name) const { return headers.count(name) > 0; }
};

struct Reply {
    Reply(int status = 200, std::string body = {}, std::string contentType = "text/event-stream",
          std::vector<std::size_t> pieces = {}, bool endless = false, bool cutOff = false)
        : status(status), body(std::move(body)), contentType(std::move(contentType)), pieces(std::move(pieces)),
          endless(endless), cutOff(cutOff)
    {
    }

    int status = 200;
    std::string body;
    std::string contentType = "text/event-stream";
    // The body goes out in pieces of these sizes, cycling; empty: in one piece.
    std::vector<std::size_t> pieces;
    // After the body, keep writing comment lines until the client goes away.
    bool endless = false;
    // After the body, drop the connection without ending the chunked body.
    bool cutOff = false;
};

class ProviderPeer {
public:
    ProviderPeer()
    {
        auto handle = [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); };
        m_server.Post(".*", handle);
        m_server.Get(".*", handle);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() before the loop runs would be lost and leave the thread listening.
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~ProviderPeer()
    {
        m_server.stop();
        m_thread.join();
    }

    std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    // Replies in order; the last one repeats.
    void script(std::vector<Reply> replies)
    {
        std::lock_guard lock(m_mutex);
        m_replies.assign(replies.begin(), replies.end());
    }

    std::vector<Recorded> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // Waits (bounded) until an endless reply noticed that its client went away.
    bool waitForHangUp(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_hangUps > 0; });
    }
    std::size_t endlessBytes() const { return m_endlessBytes.load(); }

private:
    void answer(const httplib::Request& request, httplib::Response& response)
    {
        Reply reply;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back({request.method, request.path, request.headers, request.body});
            if (!m_replies.empty()) {
                reply = m_replies.front();
                if (m_replies.size() > 1)
                    m_replies.pop_front();
            }
        }
        response.status = reply.status;
        if (reply.pieces.empty() && !reply.endless && !reply.cutOff) {
            response.set_content(reply.body, reply.contentType);
            return;
        }
        response.set_chunked_content_provider(
            reply.contentType, [this, reply](std::size_t, httplib::DataSink& sink) {
                std::size_t at = 0;
                std::size_t turn = 0;
                while (at < reply.body.size()) {
                    std::size_t size = reply.pieces.empty() ? reply.body.size() : reply.pieces[turn++ % reply.pieces.size()];
                    size = std::min(std::max<std::size_t>(size, 1), reply.body.size() - at);
                    if (!sink.write(reply.body.data() + at, size))
                        return false;
                    at += size;
                }
                if (reply.cutOff)
                    return false;
                if (reply.endless) {
                    const std::string comment = ": keep-alive padding to fill the pipe........................\n";
                    while (sink.write(comment.data(), comment.size()))
                        m_endlessBytes += comment.size();
                    {
                        std::lock_guard lock(m_mutex);
                        ++m_hangUps;
                    }
                    m_changed.notify_all();
                    return false;
                }
                sink.done();
                return true;
            });
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Reply> m_replies;
    std::vector<Recorded> m_requests;
    int m_hangUps = 0;
    std::atomic<std::size_t> m_endlessBytes{0};
};

// A listener that accepts connections and closes them before any reply: a reset before the head.
class SilentCloser {
public:
    SilentCloser()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                int client = ::accept(m_socket, nullptr, nullptr);
                if (client < 0)
                    return;
                // Read the request so the close is not a reset of unread data, then hang up.
                char buffer[4096];
                (void)::recv(client, buffer, sizeof buffer, 0);
                ++m_accepted;
                ::close(client);
            }
        });
    }
    ~SilentCloser()
    {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }
    std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    int accepted() const { return m_accepted.load(); }

private:
    int m_socket = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<int> m_accepted{0};
};

// Waits nothing: records each delay asked for and moves its clock past it.
class RecordingSleeper final : public ostrel::Sleeper {
public:
    const base::Clock& clock() const override { return m_clock; }
    bool sleepUntil(base::MonoTime until, std::stop_token stop) override
    {
        std::lock_guard lock(m_mutex);
        const auto now = m_clock.monotonic();
        m_delays.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(until - now));
        if (until > now)
            m_clock.advance(until - now);
        return !stop.stop_requested();
    }
    std::vector<std::chrono::milliseconds> delays() const
    {
        std::lock_guard lock(m_mutex);
        return m_delays;
    }

private:
    base::ManualClock m_clock;
    mutable std::mutex m_mutex;
    std::vector<std::chrono::milliseconds> m_delays;
};

// Every event of a stream and how it ended.
struct Drained {
    std::vector<ostrel::ChatEvent> events;
    ostrel::Result<void> outcome;

    std::string describe() const
    {
        std::string out;
        for (const auto& event : events)
            out += event.debugText() + "\n";
        out += outcome.ok() ? std::string("ok") : "error: " + outcome.error().description();
        return out;
    }
};

inline Drained drain(ostrel::EventStream<ostrel::ChatEvent> stream)
{
    Drained out;
    while (auto event = stream.next())
        out.events.push_back(std::move(*event));
    out.outcome = stream.outcome();
    return out;
}

// Server-sent events as providers write them: "event:" line, "data:" line, blank line.
inline std::string sse(std::initializer_list<std::pair<std::string, std::string>> events)
{
    std::string out;
    for (const auto& [name, data] : events) {
        if (!name.empty())
            out += "event: " + name + "\n";
        out += "data: " + data + "\n\n";
    }
    return out;
}

} // namespace peer
