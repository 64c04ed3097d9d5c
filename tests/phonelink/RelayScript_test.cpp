// SPDX-License-Identifier: MIT
// The relay script this program runs, spoken to by the program's own relay client.
#include "PhoneStandIn.h"
#include "RelayTestKit.h"
#include "phonelink/CloudBase64.h"
#include "phonelink/CloudClient.h"
#include "phonelink/LocalCloudServer.h"
#include "phonelink/SyncKey.h"

#include <Base/ChildProcess.h>
#include <Base/Crypto.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

const CloudNewDevice kMac{"Studio", "mac"};
const CloudNewDevice kPhone{"Ann’s iPhone", "iphone"};

LocalCloudServer::Options loopbackOnly() {
    LocalCloudServer::Options options;
    options.host = "127.0.0.1";
    return options;
}

class RelayScript : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        server.start();
        ASSERT_EQ(server.state(), LocalCloudServer::State::running())
            << server.state().text << "\n" << readFile(data / "server.log");
    }
    void TearDown() override { server.stop(); }

    CloudSession registerMac(const std::string& email = "ann@example.org") {
        const auto session = client().registerAccount(email, "correct horse", server.invite(), kMac);
        EXPECT_TRUE(session) << (session ? "" : session.error().message);
        return session ? *session : CloudSession{};
    }
    CloudClient client(std::optional<std::string> token = std::nullopt) const {
        return CloudClient(server.address(), std::move(token));
    }

    TempFolder folder;
    int port = freePort();
    std::filesystem::path data = folder.path() / "Cloud";
    LocalCloudServer server{data, port, std::filesystem::path(RELAY_SCRIPT), loopbackOnly()};
};

CloudRecord record(std::string kind, std::string id, std::optional<std::string> sealed) {
    CloudRecord made;
    made.kind = std::move(kind);
    made.id = std::move(id);
    made.sealed = std::move(sealed);
    return made;
}

template <typename T> std::string codeOf(const CloudResult<T>& result) {
    return result ? std::string("ok") : result.error().code;
}

// A phone that claimed a code of the Mac's and that the person allowed: the Mac sealed it a keyring.
std::optional<CloudSession> allowedPhone(const std::string& address, const CloudSession& mac) {
    const CloudClient byMac(address, mac.token);
    const auto pairing = byMac.startPairing();
    if (!pairing)
        return std::nullopt;
    auto phone = CloudClient(address).claim(pairing->code, kPhone);
    if (!phone || !byMac.upload({record("keyring", phone->device.id, "a2V5cmluZw")}))
        return std::nullopt;
    return *phone;
}

} // namespace

TEST_F(RelayScript, AnswersHealthAndWritesItsInvitation) {
    const auto health = client().health();
    ASSERT_TRUE(health);
    EXPECT_TRUE(health->ok);
    EXPECT_EQ(health->service, "pelmora-cloud");
    EXPECT_EQ(health->registration, "invite");
    ASSERT_TRUE(server.invite());
    EXPECT_GE(server.invite()->size(), 8u);
    struct stat info {};
    ASSERT_EQ(stat(data.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((data / "invite.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RelayScript, RegistersSignsInAndManagesDevices) {
    EXPECT_EQ(codeOf(client().registerAccount("ann@example.org", "correct horse", std::nullopt, kMac)),
              "bad_invite");
    EXPECT_EQ(codeOf(client().registerAccount("ann@example.org", "correct horse", "guess", kMac)),
              "bad_invite");
    const CloudSession mac = registerMac();
    EXPECT_EQ(mac.account.email, "ann@example.org");
    EXPECT_EQ(mac.device.kind, "mac");
    EXPECT_EQ(codeOf(client().registerAccount("Ann@example.org", "another one", server.invite(), kMac)),
              "email_taken");

    const auto wrong = client().signIn("ann@example.org", "wrong horse", kMac);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().status, 401);
    EXPECT_EQ(wrong.error().code, "bad_credentials");
    const auto second = client().signIn("ann@example.org", "correct horse", CloudNewDevice{"Air", "mac"});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->account, mac.account);
    EXPECT_NE(second->token, mac.token);

    const auto info = client(mac.token).account();
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(info->device.id, mac.device.id);
    std::set<std::string> ids;
    for (const auto& device : info->devices)
        ids.insert(device.id);
    EXPECT_EQ(ids, (std::set<std::string>{mac.device.id, second->device.id}));

    ASSERT_TRUE(client(mac.token).removeDevice(second->device.id));
    const auto removedToken = client(second->token).account();
    ASSERT_FALSE(removedToken);
    EXPECT_TRUE(removedToken.error().signedOut());
    EXPECT_EQ(codeOf(client(mac.token).removeDevice(second->device.id)), "no_device");
    EXPECT_EQ(client(mac.token).account()->devices.size(), 1u);

    ASSERT_TRUE(client(mac.token).signOut());
    EXPECT_TRUE(client(mac.token).account().error().signedOut());
    // Signed in again, the account is still there.
    EXPECT_TRUE(client().signIn("ann@example.org", "correct horse", kMac));
}

TEST_F(RelayScript, SigningOutAndInAgainLeavesOneDeviceOfTheComputer) {
    const CloudSession first = registerMac();
    ASSERT_TRUE(client(first.token).signOut());
    const auto again = client().signIn("ann@example.org", "correct horse", kMac);
    ASSERT_TRUE(again);
    const auto info = client(again->token).account();
    ASSERT_TRUE(info) << info.error().message;
    ASSERT_EQ(info->devices.size(), 1u);
    EXPECT_EQ(info->devices[0].id, again->device.id);
}

TEST_F(RelayScript, AnAddressTypedButMalformedIsNotValidRatherThanMissing) {
    struct Case {
        std::string email;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", "An e-mail address is required."},
        {"   ", "An e-mail address is required."},
        {"ann", "The e-mail address is not valid."},
        {"ann@", "The e-mail address is not valid."},
        {"@example.org", "The e-mail address is not valid."},
        {"ann smith@example.org", "The e-mail address is not valid."},
        {"ann@@example.org", "The e-mail address is not valid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        const auto made = client().registerAccount(c.email, "correct horse", server.invite(), kMac);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().status, 400);
        EXPECT_EQ(made.error().message, c.message);
    }
    EXPECT_TRUE(client().registerAccount(" ann@example.org ", "correct horse", server.invite(), kMac));
}

TEST_F(RelayScript, TheHealthProofCoversTheRelaysProcess) {
    const auto health = client().health("a-challenge");
    ASSERT_TRUE(health);
    ASSERT_TRUE(health->pid);
    ASSERT_TRUE(server.processId());
    EXPECT_EQ(*health->pid, *server.processId());
    ASSERT_TRUE(health->proof);
    const std::string secret = readFile(data / LocalCloudServer::ownerFileName);
    const std::string key = secret.substr(0, secret.find('\n'));
    const auto expected = CloudBase64::encode(base::crypto::hmacSha256(
        base::bytesOf(key), base::bytesOf("pelmora.relay.health|a-challenge|" + std::to_string(*health->pid))));
    EXPECT_EQ(*health->proof, expected);
    // Without a challenge, neither.
    const auto plain = client().health();
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->proof);
    EXPECT_FALSE(plain->pid);
}

TEST_F(RelayScript, WebSignInIsRefusedClearly) {
    const auto link = client().startLink(kMac);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().code, "not_supported");
    EXPECT_NE(link.error().message.find("Ostrel Cloud"), std::string::npos);
    EXPECT_EQ(codeOf(client().pollLink("anything")), "not_supported");
}

TEST_F(RelayScript, PhoneClaimsAPairingAndSharesRecords) {
    const CloudSession mac = registerMac();
    const auto pairing = client(mac.token).startPairing();
    ASSERT_TRUE(pairing) << pairing.error().message;
    EXPECT_GT(pairing->expires, 1'700'000'000);

    const auto phone = client().claim(pairing->code, kPhone);
    ASSERT_TRUE(phone) << phone.error().message;
    EXPECT_EQ(phone->account, mac.account);
    EXPECT_EQ(phone->device.kind, "iphone");
    EXPECT_EQ(phone->device.name, "Ann’s iPhone");
    // A code is good for one claim.
    EXPECT_EQ(codeOf(client().claim(pairing->code, kPhone)), "no_pairing");
    EXPECT_EQ(codeOf(client().claim("made-up", kPhone)), "no_pairing");
    // The person allows it: the Mac seals it the keyring.
    ASSERT_EQ(client(mac.token).upload({record("keyring", phone->device.id, "a2V5cmluZw")}).value(), 1);

    const auto rev = client(mac.token).upload({record("status", "mac", "c2VhbGVk"),
                                               record("clip", "1", "b25l")});
    ASSERT_TRUE(rev) << rev.error().message;
    EXPECT_EQ(*rev, 3);
    const auto seen = client(phone->token).download(1, 0);
    ASSERT_TRUE(seen) << seen.error().message;
    EXPECT_EQ(seen->rev, 3);
    EXPECT_FALSE(seen->more);
    ASSERT_EQ(seen->records.size(), 2u);
    EXPECT_EQ(seen->records[0].kind, "status");
    EXPECT_EQ(seen->records[0].sealed, "c2VhbGVk");
    EXPECT_EQ(seen->records[0].device, mac.device.id);
    EXPECT_EQ(seen->records[0].rev, 2);
    EXPECT_TRUE(seen->now.has_value());

    // The phone removes a record; the Mac sees it go.
    ASSERT_TRUE(client(phone->token).upload({record("clip", "1", std::nullopt)}));
    const auto after = client(mac.token).download(3, 0);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->records.size(), 1u);
    EXPECT_EQ(after->records[0].id, "1");
    EXPECT_FALSE(after->records[0].sealed);
    EXPECT_EQ(after->records[0].device, phone->device.id);

    // An empty upload changes nothing and gives the current revision.
    EXPECT_EQ(client(mac.token).upload({}).value(), 4);

    // Another account never sees these records.
    const CloudSession other = registerMac("bob@example.org");
    EXPECT_TRUE(client(other.token).download(0, 0)->records.empty());
}

TEST_F(RelayScript, AWriteWakesAWaitingPoll) {
    const CloudSession mac = registerMac();
    const auto phone = allowedPhone(server.address(), mac);
    ASSERT_TRUE(phone);
    // The poll goes out first on a bare socket; the health round trips behind it let the relay
    // take it up before the write. Without a wake it would only answer after its 50 s: the
    // socket gives up long before that.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const timeval patience{25, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    const std::string poll = "GET /v1/records?since=1&wait=50 HTTP/1.1\r\nHost: relay\r\n"
                             "Authorization: Bearer " + mac.token + "\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(send(fd, poll.data(), poll.size(), MSG_NOSIGNAL), static_cast<ssize_t>(poll.size()));
    ASSERT_TRUE(client().health());
    ASSERT_TRUE(client().health());
    ASSERT_TRUE(client(phone->token).upload({record("touch", "t1", "dG91Y2g")}));
    std::string answer;
    char buffer[4096];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    const auto body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << answer;
    const auto changes = ostrel::JSONValue::parse(answer.substr(body + 4));
    ASSERT_TRUE(changes) << answer;
    const auto records = CloudChanges::fromJSON(*changes);
    ASSERT_TRUE(records) << answer;
    ASSERT_EQ(records->records.size(), 1u) << answer;
    EXPECT_EQ(records->records[0].kind, "touch");
}

// Until the person allows it, a claimant may say its hello and read the answer, and nothing else:
// it cannot read the account's records, write others, make a code for a second claim and allow
// that one, or remove the Mac.
TEST_F(RelayScript, AClaimantOnlySaysHelloAndReadsItsAnswer) {
    const CloudSession mac = registerMac();
    ASSERT_TRUE(client(mac.token).upload({record("status", "mac", "c2VhbGVk")}));
    const auto eve = client().claim(client(mac.token).startPairing()->code, kPhone);
    ASSERT_TRUE(eve);
    // Another code of the Mac's, claimed by a second name of hers.
    const auto second = client().claim(client(mac.token).startPairing()->code, {"Eve’s tablet", "ipad"});
    ASSERT_TRUE(second);
    const std::string records = "/v1/records";
    const auto one = [](const std::string& kind, const std::string& id) {
        return R"({"records":[{"kind":")" + kind + R"(","id":")" + id + R"(","sealed":"eA"}]})";
    };
    struct Case {
        std::string method, target, body;
        int status;
        std::string code;
    };
    const Case cases[] = {
        {"PUT", records, one("hello", eve->device.id), 200, ""},
        {"GET", "/v1/records?since=0&wait=0", "", 200, ""},
        {"PUT", records, one("inbox", "x-silent"), 403, "not_allowed_yet"},
        // Longer than any hello a peer reads.
        {"PUT", records,
         R"({"records":[{"kind":"hello","id":")" + eve->device.id + R"(","sealed":")" + std::string(2048, 'h') + R"("}]})",
         403, "not_allowed_yet"},
        {"PUT", records, one("hello", second->device.id), 403, "not_allowed_yet"},
        {"PUT", records, one("keyring", second->device.id), 403, "not_allowed_yet"},
        {"PUT", records,
         R"({"records":[{"kind":"hello","id":")" + eve->device.id + R"(","sealed":"eA"},{"kind":"clip","id":"c","sealed":"eA"}]})",
         403, "not_allowed_yet"},
        {"POST", "/v1/pairings", "", 403, "not_allowed_yet"},
        {"GET", "/v1/account", "", 403, "not_allowed_yet"},
        {"DELETE", "/v1/devices/" + mac.device.id, "", 403, "not_allowed_yet"},
        {"PUT", "/v1/push/address", R"({"token":"a","service":"apns","kinds":["ask"]})", 403, "not_allowed_yet"},
        {"POST", "/v1/push", R"({"kind":"ask","sealed":"s","title":"t","body":"b"})", 403, "not_allowed_yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target + " " + c.body);
        const auto answer = rawRequest(port, c.method, c.target, c.body, eve->token);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_EQ(answer.code, c.code);
    }
    // It read nothing of the account, and the Mac sees its hello alone.
    EXPECT_TRUE(client(eve->token).download(0, 0)->records.empty());
    const auto seen = client(mac.token).download(0, 0);
    ASSERT_TRUE(seen);
    ASSERT_EQ(seen->records.size(), 2u);
    EXPECT_EQ(seen->records[1].kind, "hello");
    EXPECT_EQ(seen->records[1].id, eve->device.id);
    const auto info = client(mac.token).account();
    ASSERT_TRUE(info);
    ASSERT_EQ(info->devices.size(), 3u);
    for (const auto& device : info->devices)
        EXPECT_EQ(device.claimed.value_or(false), device.id != mac.device.id) << device.name;

    // The answer, the keyring the Mac seals it, makes the second claim a phone of the account,
    // which reads and writes its records; the first claim still reads nothing.
    ASSERT_TRUE(client(mac.token).upload({record("keyring", second->device.id, "a2V5cmluZw")}));
    const auto answer = client(second->token).download(0, 0);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->records.size(), 3u);
    EXPECT_EQ(answer->records[2].kind, "keyring");
    EXPECT_EQ(answer->records[2].id, second->device.id);
    EXPECT_TRUE(client(eve->token).download(0, 0)->records.empty());
    EXPECT_TRUE(client(second->token).upload({record("clip", "c", "eA")}));
}

TEST_F(RelayScript, PushAddressesAreKeptAndPushesCounted) {
    const CloudSession mac = registerMac();
    const auto registered = client(mac.token).registerPush("device-address", "apns", {"result"});
    ASSERT_TRUE(registered) << registered.error().message;
    EXPECT_FALSE(*registered);
    const auto sent = client(mac.token).push("result", "c2VhbGVk", "PELMORA", "An agent finished", std::nullopt);
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_EQ(*sent, 0);
    EXPECT_TRUE(client(mac.token).forgetPush());
    EXPECT_TRUE(client().push("result", "x", "t", "b", std::nullopt).error().signedOut());
    EXPECT_NE(readFile(data / "relay.json").find("\"pushes\":1"), std::string::npos);
}

TEST_F(RelayScript, SecretsNeverReachItsFilesOrLog) {
    const CloudSession mac = registerMac();
    const auto pairing = client(mac.token).startPairing();
    ASSERT_TRUE(pairing);
    const std::string stored = readFile(data / "relay.json");
    const std::string log = readFile(data / "server.log");
    for (const std::string& secret : {mac.token, std::string("correct horse"), pairing->code}) {
        EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
    EXPECT_NE(log.find("POST /v1/accounts 201"), std::string::npos) << log;
    struct stat info {};
    ASSERT_EQ(stat((data / "relay.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RelayScript, BadRequestsGetClearRefusals) {
    httplib::Client http("127.0.0.1", port);
    struct Case {
        std::string method, path, body;
        httplib::Headers headers;
        int status;
        std::string code;
    };
    const CloudSession mac = registerMac();
    const httplib::Headers signedIn = {{"Authorization", "Bearer " + mac.token}};
    const Case cases[] = {
        {"POST", "/v1/sessions", "{not json", {}, 400, "bad_json"},
        {"POST", "/v1/sessions", "[1,2]", {}, 400, "bad_json"},
        {"POST", "/v1/sessions", R"({"email":"a@b","password":"x"})", {}, 400, "bad_request"},
        {"GET", "/v1/account", "", {{"Authorization", "Bearer forged"}}, 401, "signed_out"},
        {"GET", "/v1/account", "", {{"Authorization", "Basic abc"}}, 401, "signed_out"},
        {"PUT", "/v1/records", R"({"records":[{"kind":"a"}]})", signedIn, 400, "bad_request"},
        {"PUT", "/v1/records", R"({"records":[{"kind":"a","id":"b","sealed":7}]})", signedIn, 400, "bad_request"},
        {"GET", "/v1/records?since=x&wait=0", "", signedIn, 400, "bad_request"},
        // Only plain non-negative whole numbers.
        {"GET", "/v1/records?since=12abc", "", signedIn, 400, "bad_request"},
        {"GET", "/v1/records?since=1e3", "", signedIn, 400, "bad_request"},
        {"GET", "/v1/records?since=-1", "", signedIn, 400, "bad_request"},
        {"GET", "/v1/records?since=", "", signedIn, 400, "bad_request"},
        {"GET", "/v1/records?since=0&wait=1.5", "", signedIn, 400, "bad_request"},
        {"DELETE", "/v1/devices/%E0%A4%A", "", signedIn, 400, "bad_request"},
        // The path as it came decides: encoded dots, slashes and controls lead nowhere else.
        {"DELETE", "/v1/devices/%2E%2E/sessions/current", "", signedIn, 404, "not_found"},
        {"DELETE", "/v1/devices/%2e%2e/sessions/current", "", signedIn, 404, "not_found"},
        {"DELETE", "/v1/devices/../sessions/current", "", signedIn, 404, "not_found"},
        {"DELETE", "/v1/devices/%2E%2E", "", signedIn, 400, "bad_request"},
        {"DELETE", "/v1/devices/a%2Fb", "", signedIn, 400, "bad_request"},
        {"DELETE", "/v1/devices/a%00b", "", signedIn, 400, "bad_request"},
        {"GET", "/v1/%61ccount", "", signedIn, 404, "not_found"},
        {"GET", "/v1/nowhere", "", signedIn, 404, "not_found"},
        // No route, with or without a session.
        {"GET", "/v1/nowhere", "", {}, 404, "not_found"},
        {"POST", "/v1/account", "", {}, 404, "not_found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        httplib::Request request;
        request.method = c.method;
        request.path = c.path;
        request.headers = c.headers;
        request.body = c.body;
        if (!c.body.empty())
            request.set_header("Content-Type", "application/json");
        const auto result = http.send(request);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        const auto refusal = ostrel::JSONValue::parse(result->body);
        ASSERT_TRUE(refusal) << result->body;
        const std::string* code = (*refusal)["error"]["code"].asString();
        ASSERT_TRUE(code) << result->body;
        EXPECT_EQ(*code, c.code);
        // The same on the wire exactly as written, whatever the client library does to paths.
        const auto token = c.headers.empty() ? std::nullopt : std::optional<std::string>(mac.token);
        if (c.headers.empty() || c.headers == signedIn) {
            const auto raw = rawRequest(port, c.method, c.path, c.body, token);
            EXPECT_EQ(raw.status, c.status) << raw.body;
            EXPECT_EQ(raw.code, c.code);
        }
    }
    // Still serving, and the session that the dot segments aimed at is still valid.
    EXPECT_TRUE(client(mac.token).account());
}

TEST_F(RelayScript, RefusesAnOversizedBodyBeforeReadingIt) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string head = "POST /v1/accounts HTTP/1.1\r\nHost: relay\r\nContent-Type: application/json\r\n"
                             "Content-Length: 9437184\r\n\r\n{\"email\":";
    ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    std::string answer;
    char buffer[4096];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(got));
        if (answer.find("too_large") != std::string::npos)
            break;
    }
    close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;
    EXPECT_NE(answer.find("\"code\":\"too_large\""), std::string::npos) << answer;
    EXPECT_TRUE(client().health());
}

TEST(RelayScriptData, ADamagedDataFileIsSetAside) {
    TempFolder folder;
    const auto data = folder.path() / "Cloud";
    std::filesystem::create_directories(data);
    writeFile(data / "relay.json", "{\"rev\": 3, \"accounts\": [trunc");
    writeFile(data / "invite.txt", "  \n");
    // Copies set aside before: one of 40 days ago and four of the last days. The newest three
    // stay, and the new copy joins them.
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch()).count();
    auto earlier = [&](int days) { return "relay.json.damaged-" + std::to_string(now - days * 86400000LL); };
    for (int days : {40, 4, 3, 2, 1})
        writeFile(data / earlier(days), "earlier");
    const int port = freePort();
    LocalCloudServer server(data, port, std::filesystem::path(RELAY_SCRIPT), loopbackOnly());
    server.start();
    ASSERT_EQ(server.state(), LocalCloudServer::State::running()) << readFile(data / "server.log");
    // An empty invitation is replaced by a fresh one.
    ASSERT_TRUE(server.invite());
    std::string aside;
    std::set<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(data))
        if (entry.path().filename().string().starts_with("relay.json.damaged-")) {
            copies.insert(entry.path().filename().string());
            if (readFile(entry.path()) != "earlier")
                aside = readFile(entry.path());
        }
    EXPECT_EQ(aside, "{\"rev\": 3, \"accounts\": [trunc");
    EXPECT_EQ(copies.size(), 4u);
    for (int days : {3, 2, 1})
        EXPECT_TRUE(copies.contains(earlier(days))) << days;
    EXPECT_TRUE(CloudClient(server.address()).registerAccount("a@example.org", "long enough", server.invite(),
                                                              kMac));
    server.stop();
}

TEST(RelayScriptData, ExitsWhenItsParentIsGone) {
    // A parent that has already ended.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    TempFolder folder;
    base::ChildProcess relay({"/usr/bin/node", RELAY_SCRIPT, "--data", (folder.path() / "Cloud").string(),
                              "--host", "127.0.0.1", "--port", std::to_string(freePort()), "--parent",
                              std::to_string(gone)});
    relay.timeLimit = std::chrono::seconds(30);
    relay.mergeStandardError = true;
    const auto result = relay.run();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->timedOut);
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_NE(result->standardOutput.find("parent is gone"), std::string::npos) << result->standardOutput;
}

// The phone's own code (the stand-in) reads what the Mac sealed and writes back through the relay.
TEST_F(RelayScript, APairedPhoneReadsAndWritesSealedRecords) {
    const CloudSession mac = registerMac();
    const auto phone = allowedPhone(server.address(), mac);
    ASSERT_TRUE(phone);
    const auto key = *SyncKey::generate(3);
    const ostrel::JSONValue status = ostrel::JSONObject{{"battery", 81}, {"name", "Studio"}};
    ASSERT_TRUE(client(mac.token).upload({record("status", "mac", *key.seal(status, "status", "mac"))}));

    PhoneStandIn standIn;
    ASSERT_TRUE(standIn.running());
    const auto seen = client(phone->token).download(1, 0);
    ASSERT_TRUE(seen);
    ASSERT_EQ(seen->records.size(), 1u);
    const auto opened = standIn.ask(ostrel::JSONObject{{"op", "open"}, {"key", key.cloudBase64()},
                                                       {"epoch", 3}, {"kind", "status"}, {"id", "mac"},
                                                       {"text", *seen->records[0].sealed}});
    EXPECT_EQ(opened["value"], status);

    const ostrel::JSONValue command = ostrel::JSONObject{{"action", "ping"}};
    const auto sealed = standIn.ask(ostrel::JSONObject{{"op", "seal"}, {"key", key.cloudBase64()},
                                                       {"epoch", 3}, {"kind", "command"}, {"id", "c1"},
                                                       {"value", command}});
    ASSERT_TRUE(client(phone->token).upload({record("command", "c1", sealed["text"].stringOr(""))}));
    const auto back = client(mac.token).download(seen->rev, 0);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->records.size(), 1u);
    EXPECT_EQ(back->records[0].device, phone->device.id);
    EXPECT_EQ(*key.open(*back->records[0].sealed, "command", "c1"), command);
}

TEST_F(RelayScript, KindsAndIdsThatJoinAlikeStayTwoRecords) {
    const CloudSession mac = registerMac();
    // Joined with a NUL between them, both pairs read "x NUL y NUL z".
    const auto written = rawRequest(port, "PUT", "/v1/records",
                                    R"({"records":[{"kind":"x\u0000y","id":"z","sealed":"first"},)"
                                    R"({"kind":"x","id":"y\u0000z","sealed":"second"}]})",
                                    mac.token);
    ASSERT_EQ(written.status, 200) << written.body;
    const auto seen = client(mac.token).download(0, 0);
    ASSERT_TRUE(seen);
    ASSERT_EQ(seen->records.size(), 2u);
    EXPECT_EQ(seen->records[0].kind, std::string("x\0y", 3));
    EXPECT_EQ(seen->records[0].id, "z");
    EXPECT_EQ(seen->records[0].sealed, "first");
    EXPECT_EQ(seen->records[1].kind, "x");
    EXPECT_EQ(seen->records[1].id, std::string("y\0z", 3));
    EXPECT_EQ(seen->records[1].sealed, "second");

    // Still two after a restart.
    server.stop();
    server.start();
    ASSERT_EQ(server.state(), LocalCloudServer::State::running());
    EXPECT_EQ(client(mac.token).download(0, 0)->records.size(), 2u);
}

TEST_F(RelayScript, AChunkedBodyTooLargeIsAnsweredNotCutOff) {
    const CloudSession mac = registerMac();
    const int fd = connectFrom(port);
    ASSERT_GE(fd, 0);
    const std::string head = "PUT /v1/records HTTP/1.1\r\nHost: relay\r\nAuthorization: Bearer " + mac.token +
                             "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    const auto sendAll = [fd](const std::string& text) {
        for (std::size_t sent = 0; sent < text.size();) {
            const ssize_t done = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (done <= 0)
                return false;
            sent += static_cast<std::size_t>(done);
        }
        return true;
    };
    ASSERT_TRUE(sendAll(head));
    // 9 MiB of one record's sealed text, in chunks of 64 KiB.
    const std::string start = R"({"records":[{"kind":"big","id":"1","sealed":")";
    std::string body = start;
    body.append(9 * 1024 * 1024, 'a');
    body += R"("}]})";
    bool whole = true;
    for (std::size_t at = 0; at < body.size() && whole; at += 65536) {
        const std::string piece = body.substr(at, 65536);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        whole = sendAll(size + piece + "\r\n");
    }
    whole = whole && sendAll("0\r\n\r\n");
    EXPECT_TRUE(whole) << "the relay cut the upload off";
    const RawAnswer answer = readAnswer(readToEnd(fd));
    close(fd);
    EXPECT_EQ(answer.status, 413) << answer.head;
    EXPECT_EQ(answer.code, "too_large");
    // Nothing was stored, and the relay serves on.
    const auto seen = client(mac.token).download(0, 0);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->records.empty());
}

TEST_F(RelayScript, TheLocalNetworkGetsOnlyWhatAPhoneNeedsAndOnlyWhenTheOwnerSaysSo) {
    const std::string network = "127.0.0.2"; // not this computer, to the relay
    const CloudSession mac = registerMac();
    const auto pairing = client(mac.token).startPairing();
    ASSERT_TRUE(pairing);
    const std::string claimBody = R"({"code":")" + pairing->code + R"(","device":{"name":"Phone","kind":"iphone"}})";

    // Closed until the owner opens it: nothing at all, not even the health.
    EXPECT_FALSE(server.servesNetwork());
    for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/v1/health"}, {"POST", "/v1/pairings/claim"}, {"GET", "/v1/nowhere"}}) {
        const auto answer = rawRequest(port, method, target, method == "POST" ? claimBody : "", std::nullopt, network);
        EXPECT_EQ(answer.status, 503) << method << " " << target << " " << answer.body;
        EXPECT_EQ(answer.code, "not_serving");
    }

    server.setServesNetwork(true);
    ASSERT_TRUE(server.tellNetwork());
    EXPECT_EQ(rawRequest(port, "GET", "/v1/health", {}, std::nullopt, network).status, 200);
    const auto claimed = rawRequest(port, "POST", "/v1/pairings/claim", claimBody, std::nullopt, network);
    ASSERT_EQ(claimed.status, 200) << claimed.body;
    const auto phone = CloudSession::fromJSON(*ostrel::JSONValue::parse(claimed.body));
    ASSERT_TRUE(phone);
    const std::string& token = phone->token;
    ASSERT_TRUE(client(mac.token).upload({record("keyring", phone->device.id, "a2V5cmluZw")}));
    struct Case {
        std::string method, target, body;
        std::optional<std::string> token;
        int status;
        std::string code;
    };
    const Case cases[] = {
        // What a paired phone needs.
        {"PUT", "/v1/records", R"({"records":[{"kind":"touch","id":"t1","sealed":"dA"}]})", token, 200, ""},
        {"GET", "/v1/records?since=0&wait=0", "", token, 200, ""},
        {"PUT", "/v1/push/address", R"({"token":"a","service":"apns","kinds":["ask"]})", token, 200, ""},
        {"DELETE", "/v1/push/address", "", token, 204, ""},
        // Sign-in, the account and what only the owner's machine does.
        {"POST", "/v1/sessions",
         R"({"email":"ann@example.org","password":"correct horse","device":{"name":"x","kind":"mac"}})",
         std::nullopt, 403, "this_computer_only"},
        {"POST", "/v1/accounts",
         R"({"email":"eve@example.org","password":"long enough","device":{"name":"x","kind":"mac"}})",
         std::nullopt, 403, "this_computer_only"},
        {"GET", "/v1/account", "", token, 403, "this_computer_only"},
        {"POST", "/v1/pairings", "", token, 403, "this_computer_only"},
        {"DELETE", "/v1/devices/" + mac.device.id, "", token, 403, "this_computer_only"},
        {"POST", "/v1/push", R"({"kind":"ask","sealed":"s","title":"t","body":"b"})", token, 403, "this_computer_only"},
        {"PUT", "/v1/local/network", R"({"open":false,"owner":"x"})", std::nullopt, 403, "this_computer_only"},
        {"GET", "/v1/nowhere", "", token, 404, "not_found"},
        {"DELETE", "/v1/sessions/current", "", token, 204, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        const auto answer = rawRequest(port, c.method, c.target, c.body, c.token, network);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_EQ(answer.code, c.code);
    }
    // The Mac's own device is untouched; the phone signed out, and left the account with its session.
    const auto left = client(mac.token).account();
    ASSERT_TRUE(left);
    ASSERT_EQ(left->devices.size(), 1u);
    EXPECT_EQ(left->devices[0].id, mac.device.id);
    EXPECT_TRUE(client(token).download(0, 0).error().signedOut());

    // Only the owner's code turns it off (or on).
    const auto forged = rawRequest(port, "PUT", "/v1/local/network", R"({"open":false,"owner":"guess"})");
    EXPECT_EQ(forged.status, 403);
    EXPECT_EQ(forged.code, "not_owner");
    EXPECT_EQ(rawRequest(port, "GET", "/v1/health", {}, std::nullopt, network).status, 200);
    server.setServesNetwork(false);
    ASSERT_TRUE(server.tellNetwork());
    EXPECT_EQ(rawRequest(port, "GET", "/v1/health", {}, std::nullopt, network).status, 503);
    // This computer is served all along.
    EXPECT_TRUE(client(mac.token).account());
}

TEST_F(RelayScript, FailedSignInsAreThrottledPerAccountAndPerAddress) {
    registerMac();
    registerMac("bob@example.org");
    const auto signIn = [&](const std::string& email, const std::string& password) {
        return rawRequest(port, "POST", "/v1/sessions",
                          R"({"email":")" + email + R"(","password":")" + password +
                              R"(","device":{"name":"Air","kind":"mac"}})");
    };
    for (int attempt = 1; attempt <= 5; ++attempt)
        EXPECT_EQ(signIn("ann@example.org", "wrong horse").code, "bad_credentials") << attempt;
    // The account waits now, even for the right password; the address does not yet.
    const auto held = signIn("ann@example.org", "wrong horse");
    EXPECT_EQ(held.status, 429);
    EXPECT_EQ(held.code, "too_many_attempts");
    EXPECT_NE(held.head.find("Retry-After: "), std::string::npos) << held.head;
    EXPECT_EQ(signIn("ann@example.org", "correct horse").status, 429);
    EXPECT_EQ(signIn("bob@example.org", "correct horse").status, 200);

    // Unknown e-mail addresses count like known ones: after twenty failures the address waits.
    for (int attempt = 6; attempt <= 20; ++attempt)
        EXPECT_EQ(signIn("nobody" + std::to_string(attempt) + "@example.org", "wrong horse").code,
                  "bad_credentials")
            << attempt;
    EXPECT_EQ(signIn("bob@example.org", "correct horse").status, 429);
}

// A sign-in costs the same work whether the account exists or not: without it, a quick
// refusal names the addresses that have no account. The quickest of a few tries each, compared
// with a wide margin (the real difference is twentyfold).
TEST_F(RelayScript, UnknownAccountsCostASignInTheSameWork) {
    registerMac();
    const auto millisecondsOf = [&](const std::string& email) {
        const auto start = std::chrono::steady_clock::now();
        const auto answer = rawRequest(port, "POST", "/v1/sessions",
                                       R"({"email":")" + email +
                                           R"(","password":"wrong horse","device":{"name":"Air","kind":"mac"}})");
        EXPECT_EQ(answer.code, "bad_credentials");
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> known, unknown;
    for (int i = 0; i < 5; ++i) {
        known.push_back(millisecondsOf("ann@example.org"));
        unknown.push_back(millisecondsOf("nobody" + std::to_string(i) + "@example.org"));
    }
    // The quickest of each: a busy machine only ever adds time, so the minimum is the work itself.
    const double knownLeast = *std::min_element(known.begin(), known.end());
    const double unknownLeast = *std::min_element(unknown.begin(), unknown.end());
    EXPECT_GT(unknownLeast, knownLeast * 0.3) << "known " << knownLeast << " ms, unknown " << unknownLeast << " ms";
}

TEST_F(RelayScript, ASignInDoesNotHoldUpOtherRequests) {
    registerMac();
    // Four sign-ins go out, and a moment later a health check on a fifth connection.
    std::vector<int> sockets;
    for (int i = 0; i < 4; ++i) {
        const int fd = connectFrom(port);
        ASSERT_GE(fd, 0);
        const std::string text = requestText(
            "POST", "/v1/sessions",
            R"({"email":"nobody)" + std::to_string(i) +
                R"(@example.org","password":"wrong horse","device":{"name":"Air","kind":"mac"}})");
        ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
        sockets.push_back(fd);
    }
    // Only so the sign-ins are under way first; the order of the answers is what counts.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int health = connectFrom(port);
    ASSERT_GE(health, 0);
    const std::string text = requestText("GET", "/v1/health");
    ASSERT_EQ(send(health, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    sockets.push_back(health);

    // Which connection answers first.
    std::vector<pollfd> watched;
    for (const int fd : sockets)
        watched.push_back({fd, POLLIN, 0});
    ASSERT_GT(poll(watched.data(), watched.size(), 20000), 0);
    EXPECT_TRUE(watched.back().revents & POLLIN) << "a sign-in answered before the health check";
    for (const int fd : sockets) {
        EXPECT_NE(readAnswer(readToEnd(fd)).status, 0);
        close(fd);
    }
}

TEST_F(RelayScript, RecordWritesAppendAndLeaveTheStateFileAlone) {
    const CloudSession mac = registerMac();
    ASSERT_TRUE(client(mac.token).upload({record("cover", "mac", std::string(1024 * 1024, 'c'))}));
    struct stat before {};
    ASSERT_EQ(stat((data / "relay.json").c_str(), &before), 0);
    const std::string state = readFile(data / "relay.json");
    const std::string log = readFile(data / "records.log");
    EXPECT_LT(state.size(), 4096u);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(client(mac.token).upload({record("clip", std::to_string(i), "dGV4dA")}));
    struct stat after {};
    ASSERT_EQ(stat((data / "relay.json").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readFile(data / "relay.json"), state);
    const std::string grown = readFile(data / "records.log");
    EXPECT_TRUE(grown.starts_with(log));
    EXPECT_LT(grown.size() - log.size(), 4096u);
    ASSERT_EQ(stat((data / "records.log").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 0777, 0600u);

    // Replaced many times over, the log is written anew once most of it is outdated.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(client(mac.token).upload({record("cover", "mac", std::string(1024 * 1024, 'a' + i))}));
    EXPECT_LT(std::filesystem::file_size(data / "records.log"), 12u * 1024 * 1024);
    server.stop();
    server.start();
    const auto seen = client(mac.token).download(0, 0);
    ASSERT_TRUE(seen);
    ASSERT_EQ(seen->records.size(), 11u);
    EXPECT_EQ(seen->records.back().kind, "cover");
    EXPECT_EQ(seen->records.back().sealed, std::string(1024 * 1024, 'a' + 11));
    EXPECT_EQ(seen->rev, 23);
}

TEST(RelayScriptData, TheEarlierStateFormWithRecordsInsideIsRead) {
    TempFolder folder;
    const auto data = folder.path() / "Cloud";
    std::filesystem::create_directories(data);
    const std::string token = "earlier-token";
    const auto tokenHash = base::crypto::sha256(base::bytesOf(token));
    std::string hex;
    for (const auto byte : tokenHash) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    // Written by the relay before records moved out of the state file.
    writeFile(data / "relay.json",
              R"({"rev":7,"accounts":{"acc":{"id":"acc","email":"ann@example.org","password":{"salt":"c2FsdA==","hash":"aGFzaA=="},"created":1700000000}},)"
              R"("devices":{"mac":{"id":"mac","account":"acc","name":"Studio","kind":"mac","created":1700000000}},)"
              R"("sessions":{")" + hex + R"(":{"account":"acc","device":"mac"}},"pairings":{},)"
              R"("records":{"acc":{"status\u0000mac":{"kind":"status","id":"mac","rev":5,"device":"mac","updated":1700000001,"sealed":"c3RhdHVz"},)"
              R"("clip\u00001":{"kind":"clip","id":"1","rev":7,"device":"mac","updated":1700000002}}},"pushes":2})");
    const int port = freePort();
    LocalCloudServer server(data, port, std::filesystem::path(RELAY_SCRIPT), loopbackOnly());
    const auto check = [&](std::int64_t rev) {
        const auto seen = CloudClient(server.address(), token).download(0, 0);
        ASSERT_TRUE(seen) << seen.error().message;
        EXPECT_EQ(seen->rev, rev);
        ASSERT_GE(seen->records.size(), 2u);
        EXPECT_EQ(seen->records[0].kind, "status");
        EXPECT_EQ(seen->records[0].sealed, "c3RhdHVz");
        EXPECT_EQ(seen->records[0].rev, 5);
        EXPECT_EQ(seen->records[1].kind, "clip");
        EXPECT_FALSE(seen->records[1].sealed);
    };
    server.start();
    ASSERT_EQ(server.state(), LocalCloudServer::State::running()) << readFile(data / "server.log");
    check(7);
    EXPECT_EQ(readFile(data / "relay.json").find("records"), std::string::npos);
    EXPECT_NE(readFile(data / "relay.json").find("\"pushes\":2"), std::string::npos);
    // Later writes go on from the stored revision, and everything is there after a restart.
    EXPECT_EQ(CloudClient(server.address(), token).upload({record("clip", "2", "dHdv")}).value(), 8);
    server.stop();
    server.start();
    check(8);
    server.stop();
}

// A relay with small quotas: the node wrapper adds the options to the script's.
class RelayQuota : public ::testing::Test {
protected:
    void SetUp() override {
        const auto node = folder.path() / "node";
        writeFile(node, "#!/bin/sh\nif [ \"$1\" = --version ]; then exec /usr/bin/node --version; fi\n"
                        "exec /usr/bin/node \"$@\" --device-quota 65536 --total-quota 163840\n");
        std::filesystem::permissions(node, std::filesystem::perms::owner_all);
        auto options = loopbackOnly();
        options.nodeCandidates = {node};
        server = std::make_unique<LocalCloudServer>(folder.path() / "Cloud", freePort(),
                                                    std::filesystem::path(RELAY_SCRIPT), options);
        server->start();
        ASSERT_EQ(server->state(), LocalCloudServer::State::running()) << server->state().text;
    }
    void TearDown() override { server->stop(); }

    TempFolder folder;
    std::unique_ptr<LocalCloudServer> server;
};

TEST_F(RelayQuota, EachDeviceAndTheWholeServerHaveTheirLimit) {
    const CloudClient anonymous(server->address());
    const auto mac = anonymous.registerAccount("ann@example.org", "correct horse", server->invite(), kMac);
    ASSERT_TRUE(mac);
    const auto phone = allowedPhone(server->address(), *mac);
    ASSERT_TRUE(phone);
    const auto other = anonymous.registerAccount("bob@example.org", "correct horse", server->invite(), kMac);
    ASSERT_TRUE(other);
    const auto as = [&](const std::string& token) { return CloudClient(server->address(), token); };
    const auto sealed = [](std::size_t kib) { return std::string(kib * 1024, 's'); };

    ASSERT_TRUE(as(mac->token).upload({record("cover", "mac", sealed(40))}));
    // A second 40 KiB would pass the device's 64 KiB; nothing of the request is kept.
    const auto over = as(mac->token).upload({record("clip", "1", "c21hbGw"), record("cover", "big", sealed(40))});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().status, 413);
    EXPECT_EQ(over.error().code, "device_full");
    EXPECT_EQ(as(mac->token).download(0, 0)->records.size(), 2u);
    // Replacing its own record, or taking it back, is within the quota.
    ASSERT_TRUE(as(mac->token).upload({record("cover", "mac", sealed(50))}));
    ASSERT_TRUE(as(mac->token).upload({record("cover", "mac", std::nullopt), record("cover", "new", sealed(60))}));

    // 60 on the Mac, 60 on the phone, 40 for the other account: 160 KiB is all the server has.
    ASSERT_TRUE(as(phone->token).upload({record("beam", "b1", sealed(60))}));
    const auto full = as(other->token).upload({record("status", "mac", sealed(40))});
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().status, 507);
    EXPECT_EQ(full.error().code, "server_full");
    EXPECT_TRUE(as(other->token).download(0, 0)->records.empty());
    // A record made smaller still goes.
    ASSERT_TRUE(as(phone->token).upload({record("beam", "b1", sealed(10))}));
    EXPECT_TRUE(as(other->token).upload({record("status", "mac", sealed(40))}));

    // The quotas count what is kept, after a restart too.
    server->stop();
    server->start();
    const auto again = as(mac->token).upload({record("clip", "2", sealed(10))});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, "device_full");
}

TEST_F(RelayScript, ACutOrDamagedRecordsLogKeepsWhatCanBeRead) {
    const CloudSession mac = registerMac();
    ASSERT_TRUE(client(mac.token).upload({record("status", "mac", "b25l"), record("clip", "1", "dHdv")}));
    server.stop();
    // A write cut short at the end: dropped, the rest kept, writing goes on after it.
    { std::ofstream(data / "records.log", std::ios::app) << R"({"account":"x","kind":"clip","id":"2","re)"; }
    server.start();
    ASSERT_EQ(client(mac.token).download(0, 0)->records.size(), 2u);
    ASSERT_TRUE(client(mac.token).upload({record("clip", "3", "dGhyZWU")}));
    EXPECT_EQ(client(mac.token).download(0, 0)->records.size(), 3u);
    server.stop();
    // A damaged line inside: a copy of the log is set aside, the readable lines kept.
    std::string log = readFile(data / "records.log");
    const auto second = log.find('\n') + 1;
    log.replace(second, 1, "#");
    writeFile(data / "records.log", log);
    server.start();
    const auto seen = client(mac.token).download(0, 0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->records.size(), 2u);
    EXPECT_EQ(seen->rev, 3);
    bool setAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(data))
        setAside = setAside || (entry.path().filename().string().starts_with("records.log.damaged-") &&
                                readFile(entry.path()) == log);
    EXPECT_TRUE(setAside);
}

// The relay killed at random moments while records arrive: every upload it answered is there after
// the next start, the one it was taking is there whole or not at all, its files read back without
// being set aside, and what a killed write left is gone once no live relay can still be writing it.
TEST_F(RelayScript, KilledWhileRecordsArriveItKeepsEveryAnsweredUpload) {
    const CloudSession mac = registerMac();
    std::mt19937 random(142);
    std::map<std::string, std::string> answered;
    // A large record replaced again and again makes the log be written anew now and then.
    auto sealedOf = [](int n, std::size_t size) { return std::string(size, char('a' + n % 26)); };
    int n = 0;
    for (int kill = 0; kill < 12; ++kill) {
        const int pid = server.processId().value_or(0);
        ASSERT_GT(pid, 0);
        // Killed only once this start has taken an upload: its start is no moment of interest.
        ++n;
        ASSERT_TRUE(client(mac.token).upload({record("clip", std::to_string(n), sealedOf(n, 4096))}));
        answered[std::to_string(n)] = sealedOf(n, 4096);
        std::optional<std::string> writing;
        std::thread killer([&random, pid, delay = std::uniform_int_distribution<int>(0, 200)(random)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            ::kill(pid, SIGKILL);
        });
        for (;;) {
            ++n;
            const std::string id = std::to_string(n);
            writing = id;
            const auto done = client(mac.token).upload(
                {record("clip", id, sealedOf(n, 4096)), record("cover", "mac", sealedOf(n, 1024 * 1024))});
            if (!done)
                break;
            answered[id] = sealedOf(n, 4096);
        }
        killer.join();
        server.stop();
        server.start();
        ASSERT_EQ(server.state(), LocalCloudServer::State::running()) << readFile(data / "server.log");
        const auto seen = client(mac.token).download(0, 0);
        ASSERT_TRUE(seen) << "kill " << kill;
        std::map<std::string, std::string> clips;
        for (const auto& r : seen->records)
            if (r.kind == "clip")
                clips[r.id] = r.sealed.value_or("");
        for (const auto& [id, sealed] : answered)
            ASSERT_EQ(clips[id], sealed) << "kill " << kill << ": answered upload " << id << " lost";
        for (const auto& [id, sealed] : clips)
            ASSERT_TRUE(answered.contains(id) || (id == *writing && sealed == sealedOf(std::stoi(id), 4096)))
                << "kill " << kill << ": record " << id << " is neither answered nor whole";
        if (clips.contains(*writing))
            answered[*writing] = clips[*writing];
        for (const auto& entry : std::filesystem::directory_iterator(data))
            ASSERT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos)
                << "kill " << kill << ": " << entry.path().filename() << " was set aside";
    }
    ASSERT_GE(answered.size(), 12u);
    // One temporary of a killed relay is laid there too, whatever the kills hit; once it is old,
    // the next start removes it.
    server.stop();
    writeFile(data / "records.log.999999.tmp", R"({"account":"x","kind":"clip")");
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(data))
        if (entry.path().extension() == ".tmp")
            std::filesystem::last_write_time(entry.path(), old);
    server.start();
    for (const auto& entry : std::filesystem::directory_iterator(data))
        if (entry.path().extension() == ".tmp")
            left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
}

namespace {

// A relay whose codes, and the phones that claim them, wait two seconds for the person.
class RelayClaims : public RelayScript {
protected:
    static LocalCloudServer::Options shortPairings() {
        LocalCloudServer::Options options = loopbackOnly();
        options.pairingLifeSeconds = 2;
        return options;
    }
    void SetUp() override {
        server.stop();
        claims.start();
        ASSERT_EQ(claims.state(), LocalCloudServer::State::running()) << claims.state().text;
    }
    void TearDown() override { claims.stop(); }

    CloudClient at(std::optional<std::string> token = std::nullopt) const {
        return CloudClient(claims.address(), std::move(token));
    }
    CloudSession owner() {
        auto session = at().registerAccount("ann@example.org", "correct horse", claims.invite(), kMac);
        EXPECT_TRUE(session) << (session ? "" : session.error().message);
        return session ? *session : CloudSession{};
    }
    CloudSession claimed(const CloudSession& mac) {
        const auto pairing = at(mac.token).startPairing();
        EXPECT_TRUE(pairing);
        auto phone = at().claim(pairing ? pairing->code : "", kPhone);
        EXPECT_TRUE(phone) << (phone ? "" : phone.error().message);
        return phone ? *phone : CloudSession{};
    }
    bool listed(const CloudSession& mac, const std::string& device) const {
        const auto info = at(mac.token).account();
        return info && std::any_of(info->devices.begin(), info->devices.end(),
                                   [&](const CloudDevice& d) { return d.id == device; });
    }
    // Real time: the relay is a process of its own with its own clock.
    static bool within(std::chrono::milliseconds limit, const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    TempFolder claimsFolder;
    LocalCloudServer claims{claimsFolder.path() / "Cloud", freePort(), std::filesystem::path(RELAY_SCRIPT),
                            shortPairings()};
};

} // namespace

TEST_F(RelayClaims, AClaimThePersonNeverAllowedLeavesWithItsTokenWhenThePairingsTimeIsUp) {
    const CloudSession mac = owner();
    const CloudSession phone = claimed(mac);
    // Marked as a claim, not yet a phone of the account; its session works meanwhile.
    const auto info = at(mac.token).account();
    ASSERT_TRUE(info);
    const auto entry = std::find_if(info->devices.begin(), info->devices.end(),
                                    [&](const CloudDevice& d) { return d.id == phone.device.id; });
    ASSERT_NE(entry, info->devices.end());
    EXPECT_EQ(entry->claimed, std::optional<bool>(true));
    EXPECT_TRUE(at(phone.token).upload({record("hello", phone.device.id, "aGVsbG8")}));

    EXPECT_TRUE(within(std::chrono::seconds(8), [&] {
        const auto answer = at(phone.token).upload({record("touch", "t", "dA")});
        return !answer && answer.error().signedOut();
    })) << "the claim's token still works after the pairing's time";
    EXPECT_FALSE(listed(mac, phone.device.id));
    EXPECT_NE(readFile(claimsFolder.path() / "Cloud" / "relay.json").find(mac.device.id), std::string::npos);
    EXPECT_EQ(readFile(claimsFolder.path() / "Cloud" / "relay.json").find(phone.device.id), std::string::npos);
}

TEST_F(RelayClaims, APhoneThePersonAllowedStays) {
    const CloudSession mac = owner();
    const CloudSession phone = claimed(mac);
    ASSERT_TRUE(at(mac.token).upload({record("keyring", phone.device.id, "c2VhbGVk")}));
    // A phone cannot allow itself by writing its own keyring.
    const CloudSession self = claimed(mac);
    EXPECT_EQ(codeOf(at(self.token).upload({record("keyring", self.device.id, "c2VsZg")})), "not_allowed_yet");
    ASSERT_TRUE(within(std::chrono::seconds(8), [&] { return !listed(mac, self.device.id); }));
    EXPECT_TRUE(at(phone.token).download(0, 0));
    const auto info = at(mac.token).account();
    ASSERT_TRUE(info);
    ASSERT_EQ(info->devices.size(), 2u);
    const auto kept = std::find_if(info->devices.begin(), info->devices.end(),
                                   [&](const CloudDevice& d) { return d.id == phone.device.id; });
    ASSERT_NE(kept, info->devices.end());
    EXPECT_FALSE(kept->claimed);
}

// What a claimant wrote, its hello, goes with it when the person turns it down, when its time runs
// out and when it signs out: peers see it removed.
TEST_F(RelayClaims, WhatAClaimantWroteGoesWithIt) {
    const CloudSession mac = owner();
    const auto helloOf = [&](const std::string& device) -> std::optional<CloudRecord> {
        const auto seen = at(mac.token).download(0, 0);
        if (seen)
            for (const auto& r : seen->records)
                if (r.kind == "hello" && r.id == device)
                    return r;
        return std::nullopt;
    };
    struct Case {
        std::string what;
        std::function<void(const CloudSession&)> end;
    };
    const Case cases[] = {
        {"turned down", [&](const CloudSession& phone) { ASSERT_TRUE(at(mac.token).removeDevice(phone.device.id)); }},
        {"signed out", [&](const CloudSession& phone) { ASSERT_TRUE(at(phone.token).signOut()); }},
        {"lapsed", [&](const CloudSession& phone) {
             ASSERT_TRUE(within(std::chrono::seconds(8), [&] { return !listed(mac, phone.device.id); }));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CloudSession phone = claimed(mac);
        ASSERT_TRUE(at(phone.token).upload({record("hello", phone.device.id, "aGVsbG8")}));
        ASSERT_TRUE(helloOf(phone.device.id) && helloOf(phone.device.id)->sealed);
        c.end(phone);
        const auto hello = helloOf(phone.device.id);
        ASSERT_TRUE(hello);
        EXPECT_FALSE(hello->sealed);
        EXPECT_FALSE(listed(mac, phone.device.id));
    }
}
