// SPDX-License-Identifier: MIT
#include "phonelink/CloudClient.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

struct Seen {
    std::string method;
    std::string target; // path and query as sent
    std::string body;
    httplib::Headers headers;

    std::optional<std::string> header(const std::string& name) const {
        const auto found = headers.find(name);
        if (found == headers.end())
            return std::nullopt;
        return found->second;
    }
};

struct Answer {
    Answer(int code, std::string text, std::string contentType = "application/json",
           std::vector<std::pair<std::string, std::string>> extra = {})
        : status(code), body(std::move(text)), type(std::move(contentType)), headers(std::move(extra)) {}

    int status = 200;
    std::string body;
    std::string type;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The relay on a free loopback port: records every request and answers each "METHOD /path" with
// what the test set, 404 otherwise. Handlers marked to hold wait until the test releases them.
class LoopbackRelay {
public:
    LoopbackRelay() {
        auto handle = [this](const httplib::Request& req, httplib::Response& res) {
            Seen seen{req.method, req.target, req.body, req.headers};
            Answer answer{404, ""};
            bool hold = false;
            {
                std::lock_guard lock(m_mutex);
                m_seen.push_back(seen);
                const auto found = m_answers.find(req.method + " " + req.path);
                if (found != m_answers.end())
                    answer = found->second;
                hold = m_holds.count(req.method + " " + req.path) > 0;
                ++m_arrived;
                m_changed.notify_all();
            }
            if (hold) {
                std::unique_lock lock(m_mutex);
                m_changed.wait_for(lock, 30s, [this] { return m_released; });
            }
            res.status = answer.status;
            for (const auto& [name, value] : answer.headers)
                res.set_header(name, value);
            if (!answer.body.empty())
                res.set_content(answer.body, answer.type);
        };
        m_server.Get(".*", handle);
        m_server.Post(".*", handle);
        m_server.Put(".*", handle);
        m_server.Delete(".*", handle);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() before the server runs would be lost, and the join would wait for ever.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackRelay() {
        release();
        m_server.stop();
        m_thread.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int port() const { return m_port; }

    void answer(const std::string& route, Answer answer) {
        std::lock_guard lock(m_mutex);
        m_answers.insert_or_assign(route, std::move(answer));
    }
    void hold(const std::string& route) {
        std::lock_guard lock(m_mutex);
        m_holds.insert(route);
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    bool waitForArrivals(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_arrived >= count; });
    }
    std::vector<Seen> seen() const {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    Seen last() const {
        std::lock_guard lock(m_mutex);
        return m_seen.empty() ? Seen{} : m_seen.back();
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, Answer> m_answers;
    std::set<std::string> m_holds;
    std::vector<Seen> m_seen;
    int m_arrived = 0;
    bool m_released = false;
};

// The real transport, with every request it is handed kept for the test, host names of the test
// sent to the loopback relay instead of being looked up, and time-outs shortened by `scale`.
class WatchedTransport final : public CloudTransport {
public:
    explicit WatchedTransport(int relayPort = 0, double scale = 1)
        : m_port(relayPort), m_scale(scale) {}

    base::Result<base::HttpResponse, base::HttpError> fetch(const base::HttpRequest& request,
                                                            std::stop_token stop) const override {
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        base::HttpRequest sent = request;
        for (const char* name : {"https://relay.test", "http://relay.test", "http://other.test", "https://other.test",
                                 "http://lan.test"}) {
            const std::string prefix = name;
            if (sent.url.starts_with(prefix) && m_port)
                sent.url = "http://127.0.0.1:" + std::to_string(m_port) + sent.url.substr(prefix.size());
        }
        auto scaled = [this](std::chrono::milliseconds ms) {
            return std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(ms.count()) * m_scale));
        };
        sent.connectTimeout = scaled(sent.connectTimeout);
        sent.stallTimeout = scaled(sent.stallTimeout);
        return m_client.fetch(sent, std::move(stop));
    }

    std::vector<base::HttpRequest> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    base::HttpClient m_client;
    int m_port;
    double m_scale;
    mutable std::mutex m_mutex;
    mutable std::vector<base::HttpRequest> m_requests;
};

const CloudNewDevice thisMac{"Desk Mac", "mac"};
const std::string accountJSON = R"({"id":"a1","email":"x@y.z"})";
const std::string deviceJSON = R"({"id":"d1","name":"Desk Mac","kind":"mac"})";
const std::string sessionJSON =
    R"({"token":"new-token","account":)" + accountJSON + R"(,"device":)" + deviceJSON + "}";
const CloudSession expectedSession{"new-token", {"a1", "x@y.z"}, {"d1", "Desk Mac", "mac", {}, {}, {}}};

int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace

TEST(CloudClient, EveryOperationSendsItsExactRequestAndReadsItsAnswer) {
    LoopbackRelay relay;
    CloudClient client(relay.base(), std::string("tok en+/="));

    struct Case {
        const char* route;
        Answer answer;
        std::function<void()> call;
        std::string target;
        std::optional<std::string> body;
    };
    const Case cases[] = {
        {"GET /v1/health", {200, R"({"ok":true,"service":"pelmora-cloud","version":"2","registration":"open","extra":1})"},
         [&] { EXPECT_EQ(*client.health(), (CloudHealth{true, "pelmora-cloud", "2", "open"})); },
         "/v1/health", std::nullopt},
        {"POST /v1/accounts", {201, sessionJSON},
         [&] { EXPECT_EQ(*client.registerAccount("x@y.z", "pw", std::nullopt, thisMac), expectedSession); },
         "/v1/accounts", R"({"device":{"kind":"mac","name":"Desk Mac"},"email":"x@y.z","password":"pw"})"},
        {"POST /v1/accounts", {201, sessionJSON},
         [&] { EXPECT_EQ(*client.registerAccount("x@y.z", "pw", "INV", thisMac), expectedSession); },
         "/v1/accounts", R"({"device":{"kind":"mac","name":"Desk Mac"},"email":"x@y.z","invite":"INV","password":"pw"})"},
        {"POST /v1/sessions", {200, sessionJSON},
         [&] { EXPECT_EQ(*client.signIn("x@y.z", "pw", thisMac), expectedSession); },
         "/v1/sessions", R"({"device":{"kind":"mac","name":"Desk Mac"},"email":"x@y.z","password":"pw"})"},
        {"POST /v1/links", {200, R"({"code":"LC","poll":"P1","expires":1700000000,"interval":2})"},
         [&] { EXPECT_EQ(*client.startLink(thisMac), (CloudLink{"LC", "P1", 1700000000, 2})); },
         "/v1/links", R"({"device":{"kind":"mac","name":"Desk Mac"}})"},
        {"POST /v1/links/poll", {200, R"({"status":"allowed","token":"t2","account":)" + accountJSON + R"(,"device":)" + deviceJSON + "}"},
         [&] { EXPECT_EQ(client.pollLink("P1")->session()->token, "t2"); },
         "/v1/links/poll", R"({"poll":"P1"})"},
        {"DELETE /v1/sessions/current", {204, ""}, [&] { EXPECT_TRUE(client.signOut().ok()); },
         "/v1/sessions/current", std::nullopt},
        {"GET /v1/account", {200, R"({"account":)" + accountJSON + R"(,"device":)" + deviceJSON + R"(,"devices":[)" + deviceJSON + R"(,{"id":"p","name":"Phone","kind":"iphone","seen":5}],"rev":9})"},
         [&] {
             auto info = client.account();
             ASSERT_TRUE(info.ok());
             EXPECT_EQ(info->devices.size(), 2u);
             EXPECT_EQ(info->devices[1].seen, 5);
             EXPECT_EQ(info->rev, 9);
         },
         "/v1/account", std::nullopt},
        {"DELETE /v1/devices/phone-7", {200, ""}, [&] { EXPECT_TRUE(client.removeDevice("phone-7").ok()); },
         "/v1/devices/phone-7", std::nullopt},
        {"POST /v1/pairings", {200, R"({"code":"PAIR","expires":1700000300})"},
         [&] { EXPECT_EQ(*client.startPairing(), (CloudPairing{"PAIR", 1700000300})); },
         "/v1/pairings", std::nullopt},
        {"POST /v1/pairings/claim", {200, sessionJSON},
         [&] { EXPECT_EQ(*client.claim("PAIR", CloudNewDevice{"Phone", "iphone"}), expectedSession); },
         "/v1/pairings/claim", R"({"code":"PAIR","device":{"kind":"iphone","name":"Phone"}})"},
        {"PUT /v1/records", {200, R"({"rev":31,"stored":2})"},
         [&] {
             const std::vector<CloudRecord> records{{"clip", "c1", "k2.box", 4, "d9", 77},
                                                    {"clip", "c0", std::nullopt, {}, {}, {}}};
             EXPECT_EQ(*client.upload(records), 31);
         },
         "/v1/records", R"({"records":[{"id":"c1","kind":"clip","sealed":"k2.box"},{"id":"c0","kind":"clip","sealed":null}]})"},
        {"PUT /v1/records", {200, R"({"rev":31})"}, [&] { EXPECT_EQ(*client.upload({}), 31); },
         "/v1/records", R"({"records":[]})"},
        {"GET /v1/records", {200, R"({"rev":13,"more":true,"records":[{"kind":"clip","id":"c1","sealed":"k2.a","rev":13}],"now":1700000000.5})"},
         [&] {
             auto changes = client.download(12, 25);
             ASSERT_TRUE(changes.ok());
             EXPECT_TRUE(changes->more);
             EXPECT_EQ(changes->records.at(0).sealed, "k2.a");
             EXPECT_EQ(changes->now, 1700000000.5);
         },
         "/v1/records?since=12&wait=25", std::nullopt},
        {"PUT /v1/push/address", {200, R"({"push":false})"},
         [&] {
             auto push = client.registerPush("apns-hex", "apns", {"clip", "news"});
             ASSERT_TRUE(push.ok());
             EXPECT_FALSE(*push);
         },
         "/v1/push/address", R"({"kinds":["clip","news"],"service":"apns","token":"apns-hex"})"},
        {"DELETE /v1/push/address", {200, "{}"}, [&] { EXPECT_TRUE(client.forgetPush().ok()); },
         "/v1/push/address", std::nullopt},
        {"POST /v1/push", {200, R"({"sent":2})"},
         [&] { EXPECT_EQ(*client.push("news", "k2.n", "Title", "Body", std::nullopt), 2); },
         "/v1/push", R"({"body":"Body","kind":"news","sealed":"k2.n","title":"Title"})"},
        {"POST /v1/push", {200, R"({"sent":0})"},
         [&] { EXPECT_EQ(*client.push("news", "k2.n", "T", "B", "group"), 0); },
         "/v1/push", R"({"body":"B","collapse":"group","kind":"news","sealed":"k2.n","title":"T"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        relay.answer(c.route, c.answer);
        c.call();
        const auto seen = relay.last();
        EXPECT_EQ(seen.method + " " + seen.target.substr(0, seen.target.find('?')), c.route);
        EXPECT_EQ(seen.target, c.target);
        EXPECT_EQ(seen.header("Accept"), "application/json");
        EXPECT_EQ(seen.header("Authorization"), "Bearer tok en+/=");
        if (c.body) {
            EXPECT_EQ(seen.body, *c.body);
            EXPECT_EQ(seen.header("Content-Type"), "application/json");
        } else {
            EXPECT_EQ(seen.body, "");
            EXPECT_EQ(seen.header("Content-Type"), std::nullopt);
        }
    }
}

TEST(CloudClient, HeadersGoInTheirOrderAcceptAuthorizationContentType) {
    // A bare socket, to see the request's head exactly as it went out.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::string head;
    std::thread peer([&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0)
            return;
        char buffer[4096];
        std::string received;
        while (received.find("\r\n\r\n") == std::string::npos) {
            const auto got = ::read(connection, buffer, sizeof buffer);
            if (got <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(got));
        }
        head = received.substr(0, received.find("\r\n\r\n"));
        // Take the whole body too, so the client is never cut off while still sending.
        const std::string expected = R"({"records":[]})";
        while (received.size() < head.size() + 4 + expected.size()) {
            const auto got = ::read(connection, buffer, sizeof buffer);
            if (got <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(got));
        }
        const std::string body = R"({"rev":2})";
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        (void)::write(connection, reply.data(), reply.size());
        ::close(connection);
    });
    const CloudClient client("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), std::string("t0"));
    auto rev = client.upload({});
    peer.join();
    ::close(listener);
    ASSERT_TRUE(rev.ok()) << rev.error().message;
    EXPECT_EQ(*rev, 2);
    EXPECT_TRUE(head.starts_with("PUT /v1/records HTTP/1.1\r\n")) << head;
    const auto accept = head.find("\r\nAccept: application/json\r\n");
    const auto authorization = head.find("\r\nAuthorization: Bearer t0\r\n");
    const auto type = head.find("\r\nContent-Type: application/json\r\n");
    ASSERT_NE(accept, std::string::npos) << head;
    ASSERT_NE(authorization, std::string::npos) << head;
    ASSERT_NE(type, std::string::npos) << head;
    EXPECT_LT(accept, authorization);
    EXPECT_LT(authorization, type);
}

TEST(CloudClient, WithoutATokenNoAuthorizationGoes) {
    LoopbackRelay relay;
    relay.answer("GET /relay/v1/health", {200, R"({"ok":false,"service":"s","version":"v","registration":"closed"})"});
    const CloudClient client(relay.base() + "/relay/");
    auto health = client.health();
    ASSERT_TRUE(health.ok()) << health.error().message;
    EXPECT_FALSE(health->ok);
    EXPECT_EQ(relay.last().target, "/relay/v1/health");
    EXPECT_EQ(relay.last().header("Authorization"), std::nullopt);
}

TEST(CloudClient, FailedAnswersBecomeTheirCloudErrors) {
    LoopbackRelay relay;
    const CloudClient client(relay.base(), std::string("t"));
    struct Case {
        const char* what;
        Answer answer;
        bool expectsAnswer; // account() when true, signOut() otherwise
        int status;
        std::string code;
        std::string message;
    };
    const std::string refusal = R"({"error":{"code":"token_expired","message":"Your session has ended."}})";
    const Case cases[] = {
        {"401 with a refusal", {401, refusal}, true, 401, "token_expired", "Your session has ended."},
        {"401 without a body", {401, ""}, true, 401, "http_401", "unauthorized"},
        {"HTML 500", {500, "<html><body>Oops</body></html>", "text/html"}, true, 500, "http_500", "internal server error"},
        {"refusal without message", {409, R"({"error":{"code":"busy"}})"}, false, 409, "http_409", "conflict"},
        {"refusal with a numeric code", {400, R"({"error":{"code":4,"message":"m"}})"}, false, 400, "http_400", "bad request"},
        {"unknown status", {599, "{}"}, false, 599, "http_599", "server error"},
        {"relay's own code", {403, R"({"error":{"code":"quota","message":"Too\nmany\u0007 devices"}})"}, true, 403, "quota", "Too many  devices"},
        {"200 with an empty body", {200, ""}, true, 200, "bad_reply", "The server's answer couldn't be read."},
        {"204 where an answer is due", {204, ""}, true, 204, "bad_reply", "The server's answer couldn't be read."},
        {"200 that is not JSON", {200, "<html>", "text/html"}, true, 200, "bad_reply", "The server's answer couldn't be read."},
        {"200 lacking a required key", {200, R"({"account":)" + accountJSON + R"(,"devices":[],"rev":1})"}, true, 200, "bad_reply", "The server's answer couldn't be read."},
        {"200 with a mistyped nested key", {200, R"({"account":)" + accountJSON + R"(,"device":)" + deviceJSON + R"(,"devices":[{"id":"p","name":"P","kind":"iphone","seen":3.5}],"rev":1})"}, true, 200, "bad_reply", "The server's answer couldn't be read."},
        {"200 with text where no answer is due", {200, "ok", "text/plain"}, false, 200, "bad_reply", "The server's answer couldn't be read."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        relay.answer("GET /v1/account", c.answer);
        relay.answer("DELETE /v1/sessions/current", c.answer);
        CloudError error;
        if (c.expectsAnswer) {
            auto result = client.account();
            ASSERT_FALSE(result.ok());
            error = result.error();
        } else {
            auto result = client.signOut();
            ASSERT_FALSE(result.ok());
            error = result.error();
        }
        EXPECT_EQ(error, (CloudError{c.status, c.code, c.message}));
        EXPECT_EQ(error.signedOut(), c.status == 401);
    }
}

TEST(CloudClient, AnAnswerlessCallTakesAnyJSONOrNothing) {
    LoopbackRelay relay;
    const CloudClient client(relay.base(), std::string("t"));
    for (const Answer& answer : {Answer{204, ""}, Answer{200, ""}, Answer{200, "{}"},
                                 Answer{200, R"({"ended":true})"}, Answer{202, "[1,2]"}, Answer{200, "null"}}) {
        relay.answer("DELETE /v1/devices/x", answer);
        EXPECT_TRUE(client.removeDevice("x").ok()) << answer.status << " " << answer.body;
    }
}

TEST(CloudClient, ALinkRefusalKeepsItsCode) {
    LoopbackRelay relay;
    const CloudClient client(relay.base());
    for (const char* code : {"link_denied", "link_expired"}) {
        relay.answer("POST /v1/links/poll",
                     {410, std::string(R"({"error":{"code":")") + code + R"(","message":"No."}})"});
        auto answer = client.pollLink("P");
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), (CloudError{410, code, "No."}));
    }
}

TEST(CloudClient, TheRelaysTextsAreCapped) {
    LoopbackRelay relay;
    const CloudClient client(relay.base());
    relay.answer("GET /v1/health",
                 {500, R"({"error":{"code":")" + std::string(500, 'c') + R"(","message":")" + std::string(5000, 'm') + R"("}})"});
    auto health = client.health();
    ASSERT_FALSE(health.ok());
    EXPECT_EQ(health.error().message, std::string(CloudError::maxMessage - 1, 'm') + "\u2026");
    EXPECT_EQ(health.error().code, std::string(CloudError::maxCode - 1, 'c') + "\u2026");
}

TEST(CloudClient, ADeviceIdStaysOneLastPathSegment) {
    LoopbackRelay relay;
    const CloudClient client(relay.base(), std::string("t"));
    const std::pair<std::string, std::string> ids[] = {
        {"a/../b c", "/v1/devices/a%2F..%2Fb%20c"},
        {"..", "/v1/devices/%2E%2E"},
        {"x?y#z%", "/v1/devices/x%3Fy%23z%25"},
    };
    for (const auto& [id, target] : ids) {
        (void)client.removeDevice(id);
        EXPECT_EQ(relay.last().target, target);
        EXPECT_EQ(relay.last().method, "DELETE");
    }
}

TEST(CloudClient, AnAddressThatFormsNoURLFailsBeforeAnythingIsSent) {
    auto transport = std::make_shared<WatchedTransport>();
    for (const char* server : {"", "not an address", "relay.test/v1", "https://", "ftp://relay.test",
                               "https://relay test", "mailto:a@b.c"}) {
        const CloudClient client(server, std::nullopt, transport);
        auto health = client.health();
        ASSERT_FALSE(health.ok()) << server;
        EXPECT_EQ(health.error(), (CloudError{0, "bad_address", "Bad server address."})) << server;
    }
    EXPECT_TRUE(transport->requests().empty());
}

TEST(CloudClient, TheTokenGoesOnlyOverHttpsLoopbackOrTheLocalRelaysOwnAddresses) {
    LoopbackRelay relay;
    relay.answer("GET /v1/account", {401, ""});
    auto transport = std::make_shared<WatchedTransport>(relay.port());

    CloudClient plain("http://lan.test", std::string("secret"), transport);
    auto refused = plain.account();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "bad_address");
    EXPECT_TRUE(transport->requests().empty());
    EXPECT_TRUE(relay.seen().empty());

    // Before sign-in nothing secret goes, so plain http anywhere may be asked.
    plain.setToken(std::nullopt);
    EXPECT_EQ(plain.account().error().code, "http_401");
    EXPECT_EQ(relay.last().header("Authorization"), std::nullopt);

    plain.setToken(std::string("secret"));
    plain.setLocalHosts({"LAN.test"});
    EXPECT_EQ(plain.account().error().code, "http_401");
    EXPECT_EQ(relay.last().header("Authorization"), "Bearer secret");

    const CloudClient secure("https://relay.test", std::string("secret"), transport);
    EXPECT_EQ(secure.account().error().code, "http_401");
    EXPECT_EQ(relay.last().header("Authorization"), "Bearer secret");
}

TEST(CloudClient, RedirectsCarryTheTokenOnlyToTheSameHostAndNeverDownToHttp) {
    LoopbackRelay relay;
    auto transport = std::make_shared<WatchedTransport>(relay.port());
    const std::string info = R"({"account":)" + accountJSON + R"(,"device":)" + deviceJSON + R"(,"devices":[],"rev":1})";
    relay.answer("GET /v1/account", {200, info});

    struct Case {
        const char* what;
        std::string server;
        std::string location;
        bool tokenFollows;
    };
    const Case cases[] = {
        {"same host, relative", relay.base(), "/v1/account", true},
        {"another host", relay.base(), "http://localhost:" + std::to_string(relay.port()) + "/v1/account", false},
        {"down from https to http", "https://relay.test", "http://relay.test/v1/account", false},
        {"another host over https", "https://relay.test", "https://other.test/v1/account", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        relay.answer("GET /old/v1/account", {307, "", "text/plain", {{"Location", c.location}}});
        const CloudClient client(c.server + "/old", std::string("secret"), transport);
        auto result = client.account();
        ASSERT_TRUE(result.ok()) << result.error().code;
        const auto seen = relay.seen();
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen[seen.size() - 2].header("Authorization"), "Bearer secret");
        EXPECT_EQ(seen.back().target, "/v1/account");
        EXPECT_EQ(seen.back().header("Authorization"),
                  c.tokenFollows ? std::optional<std::string>("Bearer secret") : std::nullopt);
    }
}

TEST(CloudClient, ARedirectedPostBecomesAGetWithoutItsBody) {
    LoopbackRelay relay;
    relay.answer("POST /v1/links", {302, "", "text/plain", {{"Location", "/v1/links/moved"}}});
    relay.answer("GET /v1/links/moved", {200, R"({"code":"c","poll":"p","expires":1,"interval":3})"});
    const CloudClient client(relay.base());
    ASSERT_TRUE(client.startLink(thisMac).ok());
    const auto last = relay.last();
    EXPECT_EQ(last.method, "GET");
    EXPECT_EQ(last.body, "");
    EXPECT_EQ(last.header("Content-Type"), std::nullopt);
}

TEST(CloudClient, AnUnreachableRelayIsOfflineAndNotRetried) {
    auto transport = std::make_shared<WatchedTransport>();
    const CloudClient client("http://127.0.0.1:" + std::to_string(closedPort()), std::string("t"), transport);
    auto result = client.upload({});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().status, 0);
    EXPECT_EQ(result.error().code, "offline");
    EXPECT_TRUE(result.error().offline());
    EXPECT_EQ(transport->requests().size(), 1u);
}

TEST(CloudClient, TimeOutsCountSilenceAndTheLongPollWaitsItsWaitPlusTwenty) {
    LoopbackRelay relay;
    relay.answer("GET /v1/records", {200, R"({"rev":0,"more":false,"records":[]})"});
    relay.answer("GET /v1/health", {200, R"({"ok":true,"service":"s","version":"v","registration":"r"})"});
    relay.answer("PUT /v1/records", {200, R"({"rev":1})"});
    auto transport = std::make_shared<WatchedTransport>(relay.port());
    const CloudClient client(relay.base(), std::string("t"), transport);
    ASSERT_TRUE(client.download(0, 0).ok());
    EXPECT_EQ(relay.last().target, "/v1/records?since=0&wait=0");
    ASSERT_TRUE(client.download(12, 25).ok());
    ASSERT_TRUE(client.health().ok());
    ASSERT_TRUE(client.upload({}).ok());
    const auto requests = transport->requests();
    ASSERT_EQ(requests.size(), 4u);
    const std::chrono::milliseconds expected[] = {20s, 45s, 6s, 20s};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].stallTimeout, expected[i]) << i;
        EXPECT_EQ(requests[i].connectTimeout, expected[i]) << i;
        EXPECT_EQ(requests[i].totalTimeout, 0ms) << i;
    }
}

TEST(CloudClient, ALongPollHeldPastItsTimeOutIsOffline) {
    LoopbackRelay relay;
    relay.answer("GET /v1/records", {200, R"({"rev":0,"more":false,"records":[]})"});
    relay.hold("GET /v1/records");
    // A hundredth of real time: the 20 s of silence allowed with wait 0 pass in 0.2 s.
    auto transport = std::make_shared<WatchedTransport>(relay.port(), 0.01);
    const CloudClient client(relay.base(), std::string("t"), transport);
    auto changes = client.download(0, 0);
    ASSERT_FALSE(changes.ok());
    EXPECT_EQ(changes.error().code, "offline");
    EXPECT_EQ(changes.error().status, 0);
}

TEST(CloudClient, CancellingAWaitingPollGivesOfflineWhileOtherCallsGoOn) {
    LoopbackRelay relay;
    relay.answer("GET /v1/records", {200, R"({"rev":0,"more":false,"records":[]})"});
    relay.answer("PUT /v1/records", {200, R"({"rev":8})"});
    relay.hold("GET /v1/records");
    const CloudClient client(relay.base(), std::string("t"));
    const CloudClient copy = client;

    std::stop_source stop;
    std::optional<CloudResult<CloudChanges>> polled;
    std::thread poll([&] { polled.emplace(client.download(4, 25, stop.get_token())); });
    ASSERT_TRUE(relay.waitForArrivals(1));

    auto uploaded = copy.upload({{"clip", "c", "k2.x", {}, {}, {}}});
    ASSERT_TRUE(uploaded.ok());
    EXPECT_EQ(*uploaded, 8);

    stop.request_stop();
    poll.join();
    ASSERT_TRUE(polled.has_value());
    ASSERT_FALSE(polled->ok());
    EXPECT_EQ(polled->error().code, "offline");
    EXPECT_EQ(polled->error().status, 0);
}
