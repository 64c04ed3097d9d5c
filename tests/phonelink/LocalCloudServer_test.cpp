// SPDX-License-Identifier: MIT
#include "RelayTestKit.h"
#include "phonelink/CloudClient.h"
#include "phonelink/CloudPhrases.h"
#include "phonelink/LocalCloudServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <sys/stat.h>

using namespace pelmora;
using namespace pelmora::test;
using State = LocalCloudServer::State;

namespace {

const std::string kLocalFailed(CloudPhrases::localFailed.text());

// A stand-in for node: a shell script that answers "--version" and otherwise runs `body`.
std::filesystem::path fakeNode(const std::filesystem::path& folder, const std::string& name,
                               const std::string& version, const std::string& body = "exit 0") {
    const auto path = folder / name;
    writeFile(path, "#!/bin/sh\nif [ \"$1\" = --version ]; then " + version + "; fi\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

bool alive(int pid) { return kill(pid, 0) == 0; }

// Records every state change and lets a test wait for one.
class Changes {
public:
    void attach(LocalCloudServer& server) {
        server.setOnChange([this](const State& state) {
            std::lock_guard lock(m_mutex);
            m_seen.push_back(state);
            m_changed.notify_all();
        });
    }
    std::vector<State> seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    bool waitFor(const State& state) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] {
            return !m_seen.empty() && m_seen.back() == state;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<State> m_seen;
};

class LocalCloudServerTest : public ::testing::Test {
protected:
    LocalCloudServer::Options options(std::vector<std::filesystem::path> candidates) {
        LocalCloudServer::Options made;
        made.host = "127.0.0.1";
        made.nodeCandidates = std::move(candidates);
        return made;
    }
    std::filesystem::path realNode() {
        return fakeNode(folder.path(), "node-real", "exec /usr/bin/node --version", "exec /usr/bin/node \"$@\"");
    }

    TempFolder folder;
    std::filesystem::path data = folder.path() / "Cloud";
    int port = freePort();
    std::filesystem::path script = RELAY_SCRIPT;
};

} // namespace

TEST(LocalCloudServerGate, AcceptsTheVersionsTheScriptRunsOn) {
    struct Case {
        std::string output;
        bool accepted;
    };
    const Case cases[] = {
        {"v18.0.0\n", true},    {"v18.19.1", true},  {"v20.20.2\n", true}, {"v22.12.9", true},
        {"v23.0.0", true},      {"v17.9.1", false},  {"v18", false},       {"v9.99.0", false},
        {"", false},            {"   \n", false},    {"vx.y.z", false},    {"v18..3", true},
        {"  v19.1.0  \r\n", true}, {"v18.a.1", true} /* pieces that are no number are dropped */, {"v1x.2.3", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalCloudServer::acceptsVersion(c.output), c.accepted) << "'" << c.output << "'";
}

TEST(LocalCloudServerPort, ThePortCanBeChosenInTheEnvironment) {
    const char* before = std::getenv("PELMORA_RELAY_PORT");
    const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
    const std::pair<const char*, int> cases[] = {
        {nullptr, LocalCloudServer::defaultPort}, {"", LocalCloudServer::defaultPort}, {"18790", 18790},
        {"1", 1}, {"65535", 65535}, {"0", LocalCloudServer::defaultPort}, {"65536", LocalCloudServer::defaultPort},
        {"-5", LocalCloudServer::defaultPort}, {"80x", LocalCloudServer::defaultPort}, {" 81", LocalCloudServer::defaultPort},
    };
    for (const auto& [text, port] : cases) {
        if (text)
            ::setenv("PELMORA_RELAY_PORT", text, 1);
        else
            ::unsetenv("PELMORA_RELAY_PORT");
        EXPECT_EQ(LocalCloudServer::configuredPort(), port) << (text ? text : "(unset)");
    }
    if (kept)
        ::setenv("PELMORA_RELAY_PORT", kept->c_str(), 1);
    else
        ::unsetenv("PELMORA_RELAY_PORT");
}

TEST_F(LocalCloudServerTest, NodeIsTheFirstCandidateThatRunsAndIsNewEnough) {
    const auto missing = folder.path() / "absent";
    const auto old = fakeNode(folder.path(), "old", "echo v16.20.2; exit 0");
    const auto failing = fakeNode(folder.path(), "failing", "echo v20.0.0; exit 1");
    const auto silent = fakeNode(folder.path(), "silent", "exit 0");
    const auto good = fakeNode(folder.path(), "good", "echo v18.19.0; exit 0");
    const auto later = fakeNode(folder.path(), "later", "echo v22.13.0; exit 0");
    const auto notExecutable = folder.path() / "plain";
    writeFile(notExecutable, "#!/bin/sh\necho v30.0.0\n");

    LocalCloudServer server(data, port, script,
                            options({missing, notExecutable, old, failing, silent, good, later}));
    EXPECT_EQ(server.node(), good);
    LocalCloudServer onlyLater(data, port, script, options({old, later}));
    EXPECT_EQ(onlyLater.node(), later);
    LocalCloudServer none(data, port, script, options({missing, old, failing, silent}));
    EXPECT_FALSE(none.node());
}

TEST_F(LocalCloudServerTest, FailsWithTheTextsOfEachCause) {
    const auto old = fakeNode(folder.path(), "old", "echo v16.0.0; exit 0");
    {
        LocalCloudServer server(data, port, std::nullopt, options({realNode()}));
        Changes changes;
        changes.attach(server);
        server.start();
        EXPECT_EQ(changes.seen(), (std::vector<State>{State::starting(), State::failed(kLocalFailed)}));
    }
    {
        LocalCloudServer server(data, port, script, options({old}));
        server.start();
        EXPECT_EQ(server.state(), State::failed(std::string(CloudPhrases::noNode.text())));
    }
    {
        // The data folder cannot be made under a plain file.
        writeFile(folder.path() / "file", "x");
        LocalCloudServer server(folder.path() / "file" / "Cloud", port, script, options({realNode()}));
        server.start();
        EXPECT_EQ(server.state().kind, State::Kind::failed);
        EXPECT_TRUE(server.state().text.starts_with(kLocalFailed + ": ")) << server.state().text;
        EXPECT_GT(server.state().text.size(), kLocalFailed.size() + 2);
    }
}

TEST_F(LocalCloudServerTest, StartsTheScriptAndStopsIt) {
    std::filesystem::create_directories(data);
    writeFile(data / "server.log", "from an earlier run\n");
    LocalCloudServer server(data, port, script, options({realNode()}));
    Changes changes;
    changes.attach(server);
    server.start();
    ASSERT_EQ(server.state(), State::running()) << server.state().text;
    const auto pid = server.processId();
    ASSERT_TRUE(pid);
    EXPECT_TRUE(server.answers());
    EXPECT_EQ(server.address(), "http://127.0.0.1:" + std::to_string(port));

    // A second start changes nothing and starts no second child.
    server.start();
    EXPECT_EQ(server.processId(), pid);

    const std::string log = readFile(data / "server.log");
    EXPECT_EQ(log.find("earlier run"), std::string::npos);
    EXPECT_NE(log.find("listening on 127.0.0.1:" + std::to_string(port)), std::string::npos) << log;
    struct stat info {};
    ASSERT_EQ(stat((data / "server.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(data.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    server.stop();
    EXPECT_FALSE(alive(*pid));
    EXPECT_FALSE(server.processId());
    EXPECT_FALSE(server.answers());
    EXPECT_EQ(changes.seen(), (std::vector<State>{State::starting(), State::running(), State::off()}));
    server.stop();
    EXPECT_EQ(changes.seen().size(), 3u);
}

TEST_F(LocalCloudServerTest, AStartDuringAStartIsLeftAlone) {
    LocalCloudServer server(data, port, script, options({realNode()}));
    int nested = 0;
    server.setOnChange([&](const State& state) {
        if (state == State::starting()) {
            ++nested;
            server.start();
        }
    });
    server.start();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(server.state(), State::running());
    server.stop();
}

TEST_F(LocalCloudServerTest, AdoptsThisUsersRelayThatAlreadyAnswers) {
    LocalCloudServer first(data, port, script, options({realNode()}));
    first.start();
    ASSERT_EQ(first.state(), State::running());

    // The same data folder: the relay of an earlier run of this program.
    const auto unusable = fakeNode(folder.path(), "unusable", "echo v1.0.0");
    LocalCloudServer second(data, port, script, options({unusable}));
    second.start();
    EXPECT_EQ(second.state(), State::running());
    EXPECT_FALSE(second.processId());
    second.stop();
    EXPECT_EQ(second.state(), State::off());
    // The adopted relay was not ours to stop.
    EXPECT_TRUE(first.answers());

    // Another user's relay (a data folder whose secret this one cannot read) is no relay of
    // this user's: the port is taken.
    LocalCloudServer stranger(folder.path() / "Other", port, script, options({realNode()}));
    stranger.start();
    EXPECT_EQ(stranger.state(), State::failed(std::string(CloudPhrases::portTaken.text())));
    EXPECT_FALSE(stranger.processId());
    EXPECT_FALSE(stranger.answers());
    EXPECT_TRUE(first.answers());
    first.stop();
}

// The proof holds for one run of the relay: once the adopted relay's process ends, whatever
// takes the port gets no session token, and the next start finds the port taken.
TEST_F(LocalCloudServerTest, AnAdoptedRelayIsTrustedOnlyUntilItsProcessEnds) {
    LocalCloudServer first(data, port, script, options({realNode()}));
    first.start();
    ASSERT_EQ(first.state(), State::running());
    const auto unusable = fakeNode(folder.path(), "unusable", "echo v1.0.0");
    LocalCloudServer second(data, port, script, options({unusable}));
    Changes changes;
    changes.attach(second);
    second.start();
    ASSERT_EQ(second.state(), State::running());
    const auto guarded = second.guard(CloudTransport::shared());
    // Proved: the token goes, and the relay itself refuses it.
    const auto proved = CloudClient(second.address(), "not-a-session", guarded).account();
    ASSERT_FALSE(proved);
    EXPECT_EQ(proved.error().status, 401);

    first.stop();
    ASSERT_TRUE(changes.waitFor(State::failed(kLocalFailed)));

    httplib::Server other;
    std::mutex mutex;
    std::vector<std::string> tokens;
    int requests = 0;
    other.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        ++requests;
        if (req.has_header("Authorization"))
            tokens.push_back(req.get_header_value("Authorization"));
        res.set_content(R"({"ok":true,"service":"pelmora-cloud","version":"1.0","registration":"invite"})",
                        "application/json");
        return httplib::Server::HandlerResponse::Handled;
    });
    ASSERT_TRUE(other.bind_to_port("127.0.0.1", port));
    std::thread serving([&] { other.listen_after_bind(); });
    while (!other.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    for (const auto& address : {second.address(), "http://localhost:" + std::to_string(port)}) {
        SCOPED_TRACE(address);
        const auto withheld = CloudClient(address, "the-session-token", guarded).account();
        ASSERT_FALSE(withheld);
        EXPECT_TRUE(withheld.error().offline());
    }
    // What carries no token still goes: the health check that finds the port taken.
    EXPECT_TRUE(CloudClient(second.address(), std::nullopt, guarded).health());
    second.start();
    EXPECT_EQ(second.state(), State::failed(std::string(CloudPhrases::portTaken.text())));
    EXPECT_FALSE(CloudClient(second.address(), "the-session-token", guarded).account());
    other.stop();
    serving.join();
    std::lock_guard lock(mutex);
    EXPECT_GE(requests, 2);
    EXPECT_TRUE(tokens.empty());
}

TEST_F(LocalCloudServerTest, EachStartKeepsTheLogOfTheRunBefore) {
    LocalCloudServer server(data, port, script, options({realNode()}));
    server.start();
    ASSERT_EQ(server.state(), State::running());
    EXPECT_EQ(rawRequest(port, "GET", "/v1/first-run").status, 404);
    server.stop();
    server.start();
    ASSERT_EQ(server.state(), State::running());
    server.stop();
    const std::string before = readFile(data / "server.log.1");
    const std::string now = readFile(data / "server.log");
    EXPECT_NE(before.find("GET /v1/first-run 404"), std::string::npos) << before;
    EXPECT_NE(before.find("listening"), std::string::npos);
    EXPECT_EQ(now.find("/v1/first-run"), std::string::npos) << now;
    EXPECT_NE(now.find("listening"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat((data / "server.log.1").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A relay that names itself like this program's but cannot prove it is this user's gets
// nothing but the health checks: no account, no session, no network wish.
TEST_F(LocalCloudServerTest, ARelayThatCannotProveItIsThisUsersIsNeverAdopted) {
    struct Fake {
        std::string proof; // what it answers for the proof; empty: none
    };
    for (const Fake& fake : {Fake{""}, Fake{"bm90LWEtcHJvb2Y"}}) {
        SCOPED_TRACE(fake.proof);
        httplib::Server other;
        std::mutex mutex;
        std::vector<std::string> arrived;
        other.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                arrived.push_back(req.method + " " + req.path);
            }
            std::string health = R"({"ok":true,"service":"pelmora-cloud","version":"1.0","registration":"invite")";
            if (!fake.proof.empty())
                health += R"(,"proof":")" + fake.proof + "\"";
            res.set_content(req.path == "/v1/health" ? health + "}" : std::string("{}"), "application/json");
            return httplib::Server::HandlerResponse::Handled;
        });
        const int taken = freePort();
        ASSERT_TRUE(other.bind_to_port("127.0.0.1", taken));
        std::thread serving([&] { other.listen_after_bind(); });
        // stop() before the server runs would be lost, and the join would wait for ever.
        while (!other.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        // This user's secret exists: the relay of an earlier run left it.
        std::filesystem::create_directories(data);
        writeFile(data / LocalCloudServer::ownerFileName, std::string(43, 'k') + "\n");
        LocalCloudServer server(data, taken, script, options({realNode()}));
        server.setServesNetwork(true);
        server.start();
        EXPECT_EQ(server.state(), State::failed(std::string(CloudPhrases::portTaken.text())));
        EXPECT_FALSE(server.processId());
        EXPECT_FALSE(server.answers());
        EXPECT_FALSE(server.tellNetwork());
        other.stop();
        serving.join();
        std::lock_guard lock(mutex);
        ASSERT_FALSE(arrived.empty());
        for (const auto& request : arrived)
            EXPECT_EQ(request, "GET /v1/health");
    }
}

TEST_F(LocalCloudServerTest, TheNetworkWishReachesEachRelayItStarts) {
    LocalCloudServer server(data, port, script, options({realNode()}));
    // Told before the start, carried by it.
    server.setServesNetwork(true);
    EXPECT_FALSE(server.tellNetwork());
    server.start();
    ASSERT_EQ(server.state(), State::running());
    EXPECT_EQ(rawRequest(port, "GET", "/v1/health", {}, std::nullopt, "127.0.0.2").status, 200);
    // A relay started anew after its child ended is told again.
    Changes changes;
    changes.attach(server);
    kill(*server.processId(), SIGKILL);
    ASSERT_TRUE(changes.waitFor(State::failed(kLocalFailed)));
    server.start();
    ASSERT_EQ(server.state(), State::running());
    EXPECT_EQ(rawRequest(port, "GET", "/v1/health", {}, std::nullopt, "127.0.0.2").status, 200);
    server.setServesNetwork(false);
    EXPECT_TRUE(server.tellNetwork());
    EXPECT_EQ(rawRequest(port, "GET", "/v1/health", {}, std::nullopt, "127.0.0.2").status, 503);
    server.stop();
}

TEST_F(LocalCloudServerTest, AnotherServiceOnThePortFailsAfterTheChecksAndEndsTheChild) {
    httplib::Server other;
    other.Get("/v1/health", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"ok":true,"service":"other-cloud","version":"1","registration":"open"})",
                        "application/json");
    });
    ASSERT_TRUE(other.bind_to_port("127.0.0.1", port));
    std::thread serving([&] { other.listen_after_bind(); });
    // stop() before the server runs would be lost, and the join would wait for ever.
    while (!other.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const auto pidFile = folder.path() / "child.pid";
    const auto stubborn = fakeNode(folder.path(), "stubborn", "echo v20.1.0; exit 0",
                                   "echo $$ > '" + pidFile.string() + "'\nexec sleep 60");
    auto made = options({stubborn});
    int pauses = 0;
    made.pause = [&] { ++pauses; };
    LocalCloudServer server(data, port, script, made);
    server.start();
    other.stop();
    serving.join();

    EXPECT_EQ(server.state(), State::failed(kLocalFailed));
    EXPECT_EQ(pauses, 60);
    EXPECT_FALSE(server.processId());
    const int pid = std::stoi(readFile(pidFile));
    EXPECT_FALSE(alive(pid));
}

TEST_F(LocalCloudServerTest, AChildThatDiesWhileStartingFails) {
    const auto dying = fakeNode(folder.path(), "dying", "echo v20.1.0; exit 0",
                                "echo \"boom: $*\"; echo oops >&2; exit 3");
    auto made = options({dying});
    made.pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    LocalCloudServer server(data, port, script, made);
    server.start();
    EXPECT_EQ(server.state(), State::failed(kLocalFailed));
    const std::string log = readFile(data / "server.log");
    const std::string expected = "boom: " + script.string() + " --data " + data.string() +
                                 " --host 127.0.0.1 --port " + std::to_string(port) + " --parent " +
                                 std::to_string(getpid()) + "\noops\n";
    EXPECT_EQ(log, expected);
}

TEST_F(LocalCloudServerTest, AChildThatEndsOnItsOwnIsReportedOnce) {
    LocalCloudServer server(data, port, script, options({realNode()}));
    Changes changes;
    changes.attach(server);
    server.start();
    ASSERT_EQ(server.state(), State::running());
    kill(*server.processId(), SIGKILL);
    ASSERT_TRUE(changes.waitFor(State::failed(kLocalFailed)));
    EXPECT_FALSE(server.processId());
    EXPECT_EQ(changes.seen(), (std::vector<State>{State::starting(), State::running(),
                                                  State::failed(kLocalFailed)}));
    // It starts again from failed.
    server.start();
    EXPECT_EQ(server.state(), State::running());
    server.stop();
}

TEST_F(LocalCloudServerTest, InviteIsTheTrimmedInvitationText) {
    LocalCloudServer server(data, port, script);
    EXPECT_FALSE(server.invite());
    std::filesystem::create_directories(data);
    writeFile(data / "invite.txt", " \r\n\t ");
    EXPECT_FALSE(server.invite());
    writeFile(data / "invite.txt", "\n  abc-DEF_123 \r\n");
    EXPECT_EQ(server.invite(), "abc-DEF_123");
}

TEST(LocalCloudServerAddresses, OffersTheLocalNameAndUpToThreeNetworkAddresses) {
    using Interface = LocalCloudServer::Interface;
    const std::vector<Interface> interfaces = {
        {"lo", "127.0.0.1", true, true},      {"en0", "192.168.1.5", true, false},
        {"docker0", "172.17.0.1", true, false}, {"eth1", "10.0.0.2", false, false},
        {"wlp2s0", "192.168.7.9", true, false}, {"enp3s0", "10.1.1.1", true, false},
        {"eth0", "10.2.2.2", true, false},
    };
    EXPECT_EQ(LocalCloudServer::addressesFrom("studio.lan", interfaces, 8790),
              (std::vector<std::string>{"http://192.168.1.5:8790", "http://192.168.7.9:8790",
                                        "http://10.1.1.1:8790"}));
    EXPECT_EQ(LocalCloudServer::addressesFrom("studio.local", interfaces, 8790),
              (std::vector<std::string>{"http://studio.local:8790", "http://192.168.1.5:8790",
                                        "http://192.168.7.9:8790"}));
    // A name that cannot form an address is dropped, not replaced.
    EXPECT_EQ(LocalCloudServer::addressesFrom("bad name/x.local", {interfaces[1]}, 1),
              (std::vector<std::string>{"http://192.168.1.5:1"}));
    EXPECT_TRUE(LocalCloudServer::addressesFrom("", {interfaces[0], interfaces[3]}, 8790).empty());
}

TEST(LocalCloudServerAddresses, AMachineOnABridgeOrAnotherNameIsReachedThere) {
    using Interface = LocalCloudServer::Interface;
    struct Case {
        const char* why;
        std::vector<Interface> interfaces;
        std::vector<std::string> expected;
    };
    const Interface lo{"lo", "127.0.0.1", true, true};
    const Case cases[] = {
        {"only a bridge", {lo, {"br0", "192.168.1.20", true, false}}, {"http://192.168.1.20:8790"}},
        {"a bond and a VPN, the cards first",
         {lo, {"bond0", "10.0.0.5", true, false}, {"tun0", "10.8.0.2", true, false}, {"eno1", "192.168.2.3", true, false}},
         {"http://192.168.2.3:8790", "http://10.0.0.5:8790", "http://10.8.0.2:8790"}},
        {"containers' and machines' bridges lead nowhere a phone is",
         {lo, {"docker0", "172.17.0.1", true, false}, {"virbr0", "192.168.122.1", true, false},
          {"veth12ab", "169.254.3.1", true, false}, {"lxcbr0", "10.0.3.1", true, false}, {"br0", "192.168.1.20", true, false}},
         {"http://192.168.1.20:8790"}},
        {"a bridge that is down", {lo, {"br0", "192.168.1.20", false, false}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalCloudServer::addressesFrom("studio.lan", c.interfaces, 8790), c.expected) << c.why;
}

TEST(LocalCloudServerAddresses, TheSystemListGivesAtMostThree) {
    LocalCloudServer server("/nonexistent", 8790, std::nullopt);
    const auto addresses = server.addresses();
    EXPECT_LE(addresses.size(), 3u);
    for (const auto& address : addresses)
        EXPECT_TRUE(address.starts_with("http://") && address.ends_with(":8790")) << address;
}
