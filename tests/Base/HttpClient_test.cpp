// SPDX-License-Identifier: MIT
#include <Base/HttpClient.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace base;
using namespace std::chrono_literals;

namespace {

// A cpp-httplib server on a free loopback port, stopped and joined when the test ends.
class LoopbackServer {
public:
    LoopbackServer() {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() before the server runs would be lost, and the join would wait for ever.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        release();
        m_server.stop();
        m_thread.join();
    }
    httplib::Server& server() { return m_server; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    // Handlers that hold a response open wait for this, so the test never waits on a timer.
    bool waitForRelease(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, limit, [this] { return m_released; });
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released = false;
};

// Gives a one-shot flag that one thread raises and another waits on, with a bound.
struct Signal {
    std::mutex mutex;
    std::condition_variable cv;
    bool raised = false;
    void raise() {
        std::lock_guard lock(mutex);
        raised = true;
        cv.notify_all();
    }
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, limit, [this] { return raised; });
    }
};

HttpRequest requestTo(std::string url) {
    return HttpRequest(std::move(url));
}

} // namespace

TEST(HttpClient, StreamDeliversHeadThenEachChunkAsItArrives) {
    LoopbackServer peer;
    Signal firstChunkSeen;
    peer.server().Get("/events", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Stream", "yes");
        res.set_chunked_content_provider(
            "text/event-stream", [&](std::size_t, httplib::DataSink& sink) {
                sink.write("data: one\n\n", 11);
                // The second event goes out only once the client has seen the first, so the
                // client cannot be holding chunks back until the body ends.
                bool seen = firstChunkSeen.wait(5s);
                std::string second = seen ? "data: two\n\n" : "data: late\n\n";
                sink.write(second.data(), second.size());
                sink.done();
                return true;
            });
    });

    HttpClient client;
    std::vector<std::string> events;
    bool headFirst = false;
    HttpStreamHandler handler;
    handler.onHead = [&](const HttpResponseHead& head) {
        headFirst = events.empty();
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.header("content-type"), "text/event-stream");
        EXPECT_EQ(head.header("x-STREAM"), "yes");
        return true;
    };
    handler.onChunk = [&](std::string_view chunk) {
        events.emplace_back(chunk);
        if (events.size() == 1)
            firstChunkSeen.raise();
        return true;
    };
    auto head = client.stream(requestTo(peer.url("/events")), handler);
    ASSERT_TRUE(head.ok()) << head.error().description;
    EXPECT_TRUE(headFirst);
    std::string all;
    for (const auto& e : events)
        all += e;
    EXPECT_EQ(all, "data: one\n\ndata: two\n\n");
}

TEST(HttpClient, StalledBodyHitsTheNoDataTimeOut) {
    LoopbackServer peer;
    peer.server().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain",
                                         [&](std::size_t offset, httplib::DataSink& sink) {
                                             if (offset == 0)
                                                 return sink.write("partial", 7);
                                             peer.waitForRelease(10s);
                                             return false;
                                         });
    });

    HttpClient client;
    std::string got;
    HttpStreamHandler handler{nullptr, [&](std::string_view chunk) {
                                  got.append(chunk);
                                  return true;
                              }};
    // The total limit is far away: only the stall limit can end this.
    HttpRequest request = requestTo(peer.url("/stall"));
    request.stallTimeout = 300ms;
    request.totalTimeout = 20s;
    auto start = std::chrono::steady_clock::now();
    auto head = client.stream(request, handler);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(head.ok());
    EXPECT_EQ(head.error().kind, HttpErrorKind::timedOut) << head.error().description;
    EXPECT_EQ(got, "partial");
    EXPECT_LT(took, 5s);
}

TEST(HttpClient, SteadyTrickleOutlivesTheStallLimitButNotTheTotalLimit) {
    LoopbackServer peer;
    peer.server().Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "text/plain", [](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= 8) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(100ms); // the peer's pace, not a wait in the test
                return sink.write(".", 1);
            });
    });
    HttpClient client;
    HttpRequest request = requestTo(peer.url("/trickle"));
    request.stallTimeout = 400ms; // shorter than the whole body takes
    auto whole = client.fetch(request);
    ASSERT_TRUE(whole.ok()) << whole.error().description;
    EXPECT_EQ(whole->body, "........");

    request.totalTimeout = 350ms;
    auto cut = client.fetch(request);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().kind, HttpErrorKind::timedOut);
}

TEST(HttpClient, CancelFromAnotherThreadEndsTheRequestAtOnce) {
    LoopbackServer peer;
    peer.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain",
                                         [&](std::size_t offset, httplib::DataSink& sink) {
                                             if (offset == 0)
                                                 return sink.write("first", 5);
                                             peer.waitForRelease(20s);
                                             return false;
                                         });
    });

    HttpClient client;
    std::stop_source stopper;
    Signal started;
    HttpStreamHandler handler{nullptr, [&](std::string_view) {
                                  started.raise();
                                  return true;
                              }};
    auto running = std::async(std::launch::async, [&] {
        HttpRequest request = requestTo(peer.url("/slow"));
        request.stallTimeout = 0ms;
        return client.stream(request, handler, stopper.get_token());
    });
    ASSERT_TRUE(started.wait(5s));
    auto asked = std::chrono::steady_clock::now();
    stopper.request_stop();
    auto head = running.get();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    ASSERT_FALSE(head.ok());
    EXPECT_EQ(head.error().kind, HttpErrorKind::cancelled);
}

TEST(HttpClient, TwoRequestsRunAtTheSameTime) {
    LoopbackServer peer;
    std::mutex mutex;
    std::condition_variable cv;
    int inside = 0;
    peer.server().Get("/meet", [&](const httplib::Request&, httplib::Response& res) {
        // Each answer waits until both requests are inside the server at once.
        std::unique_lock lock(mutex);
        ++inside;
        cv.notify_all();
        bool met = cv.wait_for(lock, 5s, [&] { return inside >= 2; });
        res.set_content(met ? "together" : "alone", "text/plain");
    });

    HttpClient client;
    auto one =
        std::async(std::launch::async, [&] { return client.fetch(requestTo(peer.url("/meet"))); });
    auto two =
        std::async(std::launch::async, [&] { return client.fetch(requestTo(peer.url("/meet"))); });
    for (auto* future : {&one, &two}) {
        auto response = future->get();
        ASSERT_TRUE(response.ok()) << response.error().description;
        EXPECT_EQ(response->body, "together");
    }
}

TEST(HttpClient, MethodsHeadersAndBodiesReachThePeer) {
    LoopbackServer peer;
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        res.status = 201;
        res.set_header("X-Method", req.method);
        res.set_content(req.get_header_value("Authorization") + "|" + req.body, "text/plain");
    };
    peer.server().Post("/echo", echo);
    peer.server().Put("/echo", echo);
    peer.server().Delete("/echo", echo);
    peer.server().Get("/echo", echo);

    HttpClient client;
    const std::pair<HttpMethod, std::string> methods[] = {{HttpMethod::get, "GET"},
                                                          {HttpMethod::post, "POST"},
                                                          {HttpMethod::put, "PUT"},
                                                          {HttpMethod::delete_, "DELETE"}};
    for (const auto& [method, name] : methods) {
        HttpRequest request = requestTo(peer.url("/echo"));
        request.method = method;
        request.headers = {{"Authorization", "Bearer k"}};
        if (method != HttpMethod::get)
            request.body = "{\"n\":1}";
        auto response = client.fetch(request);
        ASSERT_TRUE(response.ok()) << name << ": " << response.error().description;
        EXPECT_EQ(response->head.status, 201);
        EXPECT_EQ(response->head.header("x-method"), name);
        EXPECT_EQ(response->body, "Bearer k|" + request.body);
    }

    HttpRequest injection = requestTo(peer.url("/echo"));
    injection.headers = {{"X-A", "1\r\nX-B: 2"}};
    auto injected = client.fetch(injection);
    ASSERT_FALSE(injected.ok());
    EXPECT_EQ(injected.error().kind, HttpErrorKind::other);
}

TEST(HttpClient, ABodyGoesWithOnlyTheContentTypeTheCallerSet) {
    LoopbackServer peer;
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "-",
                        "text/plain");
    };
    peer.server().Post("/echo", echo);
    peer.server().Put("/echo", echo);

    HttpClient client;
    for (const auto method : {HttpMethod::post, HttpMethod::put}) {
        HttpRequest bare = requestTo(peer.url("/echo"));
        bare.method = method;
        auto plain = client.fetch(bare);
        ASSERT_TRUE(plain.ok()) << plain.error().description;
        EXPECT_EQ(plain->body, "-");

        HttpRequest labelled = bare;
        labelled.body = "{}";
        labelled.headers = {{"Content-Type", "application/json"}};
        auto json = client.fetch(labelled);
        ASSERT_TRUE(json.ok()) << json.error().description;
        EXPECT_EQ(json->body, "application/json");
    }
}

TEST(HttpClient, RangeRequestResumesPartWay) {
    LoopbackServer peer;
    peer.server().Get("/model.bin", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("abcdefghij", "application/octet-stream");
    });
    HttpClient client;
    HttpRequest request = requestTo(peer.url("/model.bin"));
    request.headers = {{"Range", "bytes=4-"}};
    auto rest = client.fetch(request);
    ASSERT_TRUE(rest.ok()) << rest.error().description;
    EXPECT_EQ(rest->head.status, 206);
    EXPECT_EQ(rest->head.header("content-range"), "bytes 4-9/10");
    EXPECT_EQ(rest->body, "efghij");
}

TEST(HttpClient, FailuresCarryTheirKind) {
    LoopbackServer peer;
    peer.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(100'000, 'x'), "text/plain");
    });
    peer.server().Get("/chunked-big", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain",
                                         [](std::size_t offset, httplib::DataSink& sink) {
                                             if (offset >= 100'000) {
                                                 sink.done();
                                                 return true;
                                             }
                                             std::string block(10'000, 'y');
                                             return sink.write(block.data(), block.size());
                                         });
    });

    // A bound socket that does not listen refuses connections.
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size);
    std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    HttpClient client;
    struct Case {
        std::string url;
        std::optional<std::uint64_t> cap;
        HttpErrorKind kind;
    };
    const Case cases[] = {
        {refused, std::nullopt, HttpErrorKind::cannotConnect},
        {peer.url("/big"), 1000, HttpErrorKind::tooLarge},
        {peer.url("/chunked-big"), 50'000, HttpErrorKind::tooLarge},
        {"not a url", std::nullopt, HttpErrorKind::invalidUrl},
        {"file:///etc/passwd", std::nullopt, HttpErrorKind::invalidUrl},
    };
    for (const auto& c : cases) {
        HttpRequest request = requestTo(c.url);
        request.maxBodyBytes = c.cap;
        auto response = client.fetch(request);
        ASSERT_FALSE(response.ok()) << c.url;
        EXPECT_EQ(response.error().kind, c.kind) << c.url << ": " << response.error().description;
        EXPECT_FALSE(response.error().description.empty());
    }
    ::close(holder);

    HttpRequest exact = requestTo(peer.url("/big"));
    exact.maxBodyBytes = 100'000;
    auto capped = client.fetch(exact);
    ASSERT_TRUE(capped.ok());
    EXPECT_EQ(capped->body.size(), 100'000u);

    HttpStreamHandler refuse{[](const HttpResponseHead&) { return false; }, nullptr};
    auto stopped = client.stream(requestTo(peer.url("/big")), refuse);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().kind, HttpErrorKind::cancelled);
}

TEST(HttpClient, RedirectsAreFollowedOnlyWhenAsked) {
    LoopbackServer peer;
    peer.server().Get(
        "/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
    peer.server().Get("/new", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("moved here", "text/plain");
    });
    HttpClient client;
    auto plain = client.fetch(requestTo(peer.url("/old")));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->head.status, 302);
    EXPECT_TRUE(plain->head.header("location").has_value());

    HttpRequest follow = requestTo(peer.url("/old"));
    follow.followRedirects = true;
    auto followed = client.fetch(follow);
    ASSERT_TRUE(followed.ok());
    EXPECT_EQ(followed->head.status, 200);
    EXPECT_FALSE(followed->head.header("location").has_value());
    EXPECT_EQ(followed->body, "moved here");
}

TEST(HttpClient, HttpsOnlyRefusesPlainAddressesUnasked) {
    LoopbackServer peer;
    int served = 0;
    peer.server().Get("/plain", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content("plain", "text/plain");
    });
    HttpRequest request = requestTo(peer.url("/plain"));
    request.httpsOnly = true;
    auto refused = HttpClient().fetch(request);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(served, 0);

    request.httpsOnly = false;
    EXPECT_TRUE(HttpClient().fetch(request).ok());
    EXPECT_EQ(served, 1);
}

TEST(HttpClient, PinnedAddressesReplaceTheResolver) {
    LoopbackServer peer;
    peer.server().Get("/where", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Host"), "text/plain");
    });
    const std::string port = peer.url("").substr(std::string("http://127.0.0.1:").size());
    HttpClient client;
    // A name no resolver knows reaches the peer at the address it is pinned to, and keeps its
    // own name in the request.
    HttpRequest pinned = requestTo("http://pinned.invalid:" + port + "/where");
    pinned.hostAddresses = {"127.0.0.1"};
    auto reached = client.fetch(pinned);
    ASSERT_TRUE(reached.ok()) << reached.error().description;
    EXPECT_EQ(reached->body, "pinned.invalid:" + port);

    HttpRequest unpinned = requestTo("http://pinned.invalid:" + port + "/where");
    auto lost = client.fetch(unpinned);
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error().kind, HttpErrorKind::cannotFindHost);

    // Pinned elsewhere, "localhost" is not asked of the resolver either: nothing listens there.
    HttpRequest elsewhere = requestTo("http://localhost:" + port + "/where");
    elsewhere.hostAddresses = {"127.0.0.2"};
    auto refused = client.fetch(elsewhere);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, HttpErrorKind::cannotConnect);

    HttpRequest malformed = requestTo("http://pinned.invalid:" + port + "/where");
    malformed.hostAddresses = {"127.0.0.1,10.0.0.1"};
    auto rejected = client.fetch(malformed);
    ASSERT_FALSE(rejected.ok());
    EXPECT_EQ(rejected.error().kind, HttpErrorKind::invalidUrl);
}
