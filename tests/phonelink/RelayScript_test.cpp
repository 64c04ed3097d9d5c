// SPDX-License-Identifier: MIT
// The relay script this program runs, spoken to by the program's own relay client.
#include "PhoneStandIn.h"
#include "RelayTestKit.h"
#include "phonelink/CloudClient.h"
#include "phonelink/LocalCloudServer.h"
#include "phonelink/SyncKey.h"

#include <Base/ChildProcess.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <set>

#include <netinet/in.h>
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

    const auto rev = client(mac.token).upload({record("status", "mac", "c2VhbGVk"),
                                               record("clip", "1", "b25l")});
    ASSERT_TRUE(rev) << rev.error().message;
    EXPECT_EQ(*rev, 2);
    const auto seen = client(phone->token).download(0, 0);
    ASSERT_TRUE(seen) << seen.error().message;
    EXPECT_EQ(seen->rev, 2);
    EXPECT_FALSE(seen->more);
    ASSERT_EQ(seen->records.size(), 2u);
    EXPECT_EQ(seen->records[0].kind, "status");
    EXPECT_EQ(seen->records[0].sealed, "c2VhbGVk");
    EXPECT_EQ(seen->records[0].device, mac.device.id);
    EXPECT_EQ(seen->records[0].rev, 1);
    EXPECT_TRUE(seen->now.has_value());

    // The phone removes a record; the Mac sees it go.
    ASSERT_TRUE(client(phone->token).upload({record("clip", "1", std::nullopt)}));
    const auto after = client(mac.token).download(2, 0);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->records.size(), 1u);
    EXPECT_EQ(after->records[0].id, "1");
    EXPECT_FALSE(after->records[0].sealed);
    EXPECT_EQ(after->records[0].device, phone->device.id);

    // An empty upload changes nothing and gives the current revision.
    EXPECT_EQ(client(mac.token).upload({}).value(), 3);

    // Another account never sees these records.
    const CloudSession other = registerMac("bob@example.org");
    EXPECT_TRUE(client(other.token).download(0, 0)->records.empty());
}

TEST_F(RelayScript, AWriteWakesAWaitingPoll) {
    const CloudSession mac = registerMac();
    const auto phone = client().claim(client(mac.token).startPairing()->code, kPhone);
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
    const std::string poll = "GET /v1/records?since=0&wait=50 HTTP/1.1\r\nHost: relay\r\n"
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
        {"DELETE", "/v1/devices/%E0%A4%A", "", signedIn, 400, "bad_request"},
        {"GET", "/v1/nowhere", "", signedIn, 404, "not_found"},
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
    }
    // Still serving.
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
    const int port = freePort();
    LocalCloudServer server(data, port, std::filesystem::path(RELAY_SCRIPT), loopbackOnly());
    server.start();
    ASSERT_EQ(server.state(), LocalCloudServer::State::running()) << readFile(data / "server.log");
    // An empty invitation is replaced by a fresh one.
    ASSERT_TRUE(server.invite());
    std::string aside;
    for (const auto& entry : std::filesystem::directory_iterator(data))
        if (entry.path().filename().string().starts_with("relay.json.damaged-"))
            aside = readFile(entry.path());
    EXPECT_EQ(aside, "{\"rev\": 3, \"accounts\": [trunc");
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
    const auto phone = client().claim(client(mac.token).startPairing()->code, kPhone);
    ASSERT_TRUE(phone);
    const auto key = *SyncKey::generate(3);
    const ostrel::JSONValue status = ostrel::JSONObject{{"battery", 81}, {"name", "Studio"}};
    ASSERT_TRUE(client(mac.token).upload({record("status", "mac", *key.seal(status, "status", "mac"))}));

    PhoneStandIn standIn;
    ASSERT_TRUE(standIn.running());
    const auto seen = client(phone->token).download(0, 0);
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
