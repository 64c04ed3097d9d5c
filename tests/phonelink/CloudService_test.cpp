// SPDX-License-Identifier: MIT
// The phone-link service's settings, and its sign-in, back-off and refused sessions against a
// relay on loopback that answers what each test scripts.
#include "CloudServiceKit.h"
#include "PhoneStandIn.h"

#include "phonelink/CloudPhrases.h"
#include "phonelink/OstrelCloudAddress.h"

#include "agents/AgentHook.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using namespace pelmora;
using namespace pelmora::test;
using ostrel::JSONObject;
using ostrel::JSONValue;
using namespace std::chrono_literals;

namespace {

struct Reply {
    int status = 200;
    std::string body = "{}";
    bool hold = false; // kept open until the relay goes
};

// Answers each "METHOD /path" with the script's function; counts what arrived.
class ScriptedRelay {
public:
    using Script = std::function<Reply(const httplib::Request&)>;

    ScriptedRelay() {
        auto handle = [this](const httplib::Request& req, httplib::Response& res) {
            Script script;
            {
                std::lock_guard lock(m_mutex);
                m_arrived.push_back(req.method + " " + req.path);
                m_bodies.push_back({req.method + " " + req.path, req.body});
                if (auto found = m_scripts.find(req.method + " " + req.path); found != m_scripts.end())
                    script = found->second;
            }
            Reply reply = script ? script(req) : Reply{404, R"({"error":{"code":"not_found","message":"No."}})"};
            if (reply.hold) {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_closing; });
            }
            res.status = reply.status;
            res.set_content(reply.body, "application/json");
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
    ~ScriptedRelay() { close(); }

    // Releases held answers and stops serving; no script runs after it returns.
    void close() {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_all();
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    void on(const std::string& route, Script script) {
        std::lock_guard lock(m_mutex);
        m_scripts.insert_or_assign(route, std::move(script));
    }
    std::vector<std::string> bodies(const std::string& route) const {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> found;
        for (const auto& [seen, body] : m_bodies)
            if (seen == route)
                found.push_back(body);
        return found;
    }
    int count(const std::string& route) const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count(m_arrived.begin(), m_arrived.end(), route));
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_closing = false;
    std::map<std::string, Script> m_scripts;
    std::vector<std::string> m_arrived;
    std::vector<std::pair<std::string, std::string>> m_bodies;
};

std::string refusal(std::string_view code, std::string_view message) {
    return JSONValue(JSONObject{{"error", JSONObject{{"code", std::string(code)}, {"message", std::string(message)}}}}).text();
}

CloudDevice device(std::string id, std::string name, std::string kind) {
    CloudDevice made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.kind = std::move(kind);
    return made;
}

std::string accountBody(const std::vector<CloudDevice>& devices) {
    CloudAccountInfo info;
    info.account = {"acc-1", "ann@example.org"};
    info.device = devices.empty() ? device("mac-1", "Studio", "mac") : devices.front();
    info.devices = devices;
    return info.toJSON().text();
}

std::string emptyChanges() { return R"({"rev":0,"more":false,"records":[]})"; }

// --- settings

TEST(CloudServiceSettings, DefaultsAndStoredValuesOfTheWrongKind) {
    ServiceHarness h;
    auto& fresh = h.make("https://relay.example.org/v1");
    EXPECT_FALSE(fresh.useLocalServer());
    EXPECT_EQ(fresh.remoteAddress(), "https://relay.example.org/v1");
    EXPECT_TRUE(fresh.syncClipboard());
    EXPECT_TRUE(fresh.syncStatus());
    EXPECT_TRUE(fresh.syncAgents());
    EXPECT_TRUE(fresh.syncMedia());
    EXPECT_FALSE(fresh.agentTasks());
    EXPECT_FALSE(fresh.agentAnswers());
    EXPECT_TRUE(fresh.beamNear());
    EXPECT_TRUE(fresh.usesOstrelCloud());
    EXPECT_FALSE(fresh.showsMobile());
    EXPECT_FALSE(fresh.client());

    struct Case {
        std::string key;
        DefaultsValue stored;
        std::function<bool(const CloudService&)> holds;
    };
    const std::vector<Case> cases = {
        {"cloudClipboard", std::string("no"), [](const CloudService& s) { return s.syncClipboard(); }},
        {"cloudStatus", std::int64_t{0}, [](const CloudService& s) { return s.syncStatus(); }},
        {"cloudAgentTasks", std::string("true"), [](const CloudService& s) { return !s.agentTasks(); }},
        {"cloudBeam", false, [](const CloudService& s) { return !s.beamNear(); }},
        {"cloudAgentAnswers", std::string("ALL"), [](const CloudService& s) { return !s.agentAnswers(); }},
        {"cloudAgentAnswers", std::string("yes"), [](const CloudService& s) { return !s.agentAnswers(); }},
        {"cloudAgentAnswers", std::string("words"), [](const CloudService& s) { return s.agentAnswers() == "words"; }},
        {"cloudAgentAnswers", true, [](const CloudService& s) { return !s.agentAnswers(); }},
        {"cloudServer", std::int64_t{5}, [](const CloudService& s) { return s.remoteAddress() == s.ostrelCloud(); }},
        {"cloudServer", std::string("not an address"),
         [](const CloudService& s) { return s.remoteAddress() == "not an address"; }},
        {"cloudLocalServer", std::string("1"), [](const CloudService& s) { return !s.useLocalServer(); }},
    };
    for (const auto& c : cases) {
        ServiceHarness one;
        one.defaults.set(c.key, c.stored);
        EXPECT_TRUE(c.holds(one.make())) << c.key;
        // Reading never writes back.
        EXPECT_EQ(one.defaults.value(c.key), c.stored) << c.key;
    }

    // An address on the cloud's former host reads as the current one.
    ServiceHarness moved;
    moved.defaults.set("cloudServer", "https://" + std::string(OstrelCloudAddress::former()) + "/v1");
    auto& service = moved.make();
    EXPECT_EQ(service.remoteAddress(), OstrelCloudAddress::moved(*moved.defaults.text("cloudServer")));
}

TEST(CloudServiceSettings, TheOstrelCloudTestTrimsOnlySpacesAndTabs) {
    ServiceHarness h;
    auto& service = h.make("https://relay.example.org/v1");
    const std::vector<std::pair<std::string, bool>> cases = {
        {" https://relay.example.org/v1\t", true},
        {"https://relay.example.org/v1/", false},
        {"https://relay.example.org/v1\n", false},
        {"http://127.0.0.1:8790", false},
    };
    for (const auto& [address, cloud] : cases) {
        service.setRemoteAddress(address);
        EXPECT_EQ(service.usesOstrelCloud(), cloud) << address;
    }
    service.setRemoteAddress("https://relay.example.org/v1");
    service.setUseLocalServer(true);
    EXPECT_FALSE(service.usesOstrelCloud());
    EXPECT_TRUE(service.usesLocalServer());
    service.chooseOstrelCloud();
    EXPECT_EQ(h.defaults.boolean("cloudLocalServer"), false);
    EXPECT_EQ(h.defaults.text("cloudServer"), "https://relay.example.org/v1");
}

TEST(CloudServiceRelays, OnlyAnAddressOfAServerItselfIsSignedInTo) {
    const std::vector<std::string> ownHosts = {"192.168.1.20", "studio.local"};
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"https://relay.example.org", "https://relay.example.org"},
        {"  HTTPS://Relay.Example.org:8443/\t", "https://relay.example.org:8443"},
        {"http://127.0.0.1:8790", "http://127.0.0.1:8790"},
        {"http://localhost:8790/", "http://localhost:8790"},
        {"http://[::1]:8790", "http://[::1]:8790"},
        // This machine's relay as the network reaches it.
        {"http://192.168.1.20:8790", "http://192.168.1.20:8790"},
        {"http://Studio.local:8790", "http://studio.local:8790"},
        // Plain http anywhere else.
        {"http://192.168.1.21:8790", std::nullopt},
        {"http://relay.example.org", std::nullopt},
        // A user name, a path, a query or a fragment.
        {"https://ann@relay.example.org", std::nullopt},
        {"https://ann:secret@relay.example.org", std::nullopt},
        {"https://relay.example.org/pelmora", std::nullopt},
        {"https://relay.example.org//", std::nullopt},
        {"https://relay.example.org?x=1", std::nullopt},
        {"https://relay.example.org#x", std::nullopt},
        // Not http at all, or no address.
        {"ftp://relay.example.org", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"relay.example.org", std::nullopt},
        {"https://", std::nullopt},
        {"https://:8443", std::nullopt},
        {"https://relay.example.org:", std::nullopt},
        {"https://relay example.org", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ(CloudService::relayAddress(typed, ownHosts), expected) << typed;
}

TEST(CloudServiceRelays, TheChoiceIsStoredAndAnotherAddressNeverReadsAsTheCloud) {
    ServiceHarness h;
    auto& service = h.make();
    EXPECT_EQ(service.relayChoice(), CloudService::Relay::ostrelCloud);

    service.chooseRelay(CloudService::Relay::other);
    EXPECT_EQ(service.relayChoice(), CloudService::Relay::other);
    EXPECT_EQ(h.defaults.text(std::string(CloudService::keyServer)), std::string());
    EXPECT_EQ(h.defaults.boolean(std::string(CloudService::keyLocalServer)), false);

    service.chooseRelay(CloudService::Relay::thisComputer);
    EXPECT_EQ(service.relayChoice(), CloudService::Relay::thisComputer);
    EXPECT_EQ(h.defaults.boolean(std::string(CloudService::keyLocalServer)), true);
    EXPECT_TRUE(service.usesLocalServer());

    // An address typed before stays when another server is picked again.
    service.setRemoteAddress("https://relay.example.org");
    service.chooseRelay(CloudService::Relay::other);
    EXPECT_EQ(service.remoteAddress(), "https://relay.example.org");

    service.chooseRelay(CloudService::Relay::ostrelCloud);
    EXPECT_EQ(service.relayChoice(), CloudService::Relay::ostrelCloud);
    EXPECT_EQ(h.defaults.text(std::string(CloudService::keyServer)), service.ostrelCloud());

    // A new service reads the choice back.
    service.chooseRelay(CloudService::Relay::other);
    EXPECT_EQ(h.make().relayChoice(), CloudService::Relay::other);
}

TEST(CloudServiceRelays, APasswordSignInThatCannotStartSaysWhy) {
    ServiceHarness h;
    auto& service = h.make();
    // Ostrel Cloud signs in on the web only: nothing happens.
    ASSERT_TRUE(h.finish([&](auto done) { service.signInWithPassword("ann@example.org", "correct horse", {}, done); }));
    EXPECT_EQ(service.password(), CloudService::PasswordState::idle());

    service.chooseRelay(CloudService::Relay::other);
    for (const auto& [email, password] : std::vector<std::pair<std::string, std::string>>{
             {"", "correct horse"}, {" \t", "correct horse"}, {"ann@example.org", ""}}) {
        ASSERT_TRUE(h.finish([&](auto done) { service.signInWithPassword(email, password, "https://relay.example.org", done); }));
        EXPECT_EQ(service.password(), CloudService::PasswordState::failed(std::string(CloudPhrases::missingCredentials.text())));
    }
    ASSERT_TRUE(h.finish([&](auto done) {
        service.signInWithPassword("ann@example.org", "correct horse", "https://relay.example.org/path", done);
    }));
    EXPECT_EQ(service.password(), CloudService::PasswordState::failed(std::string(CloudPhrases::badRelayAddress.text())));
    EXPECT_EQ(service.remoteAddress(), "");
    EXPECT_FALSE(service.signedIn());

    // A new choice clears the failure.
    service.chooseRelay(CloudService::Relay::thisComputer);
    EXPECT_EQ(service.password(), CloudService::PasswordState::idle());
    // This harness's server on this machine has no script: the start fails and says so.
    ASSERT_TRUE(h.finish([&](auto done) { service.signInWithPassword("ann@example.org", "correct horse", {}, done); }));
    EXPECT_EQ(service.password(), CloudService::PasswordState::failed(std::string(CloudPhrases::localFailed.text())));
    EXPECT_FALSE(service.signedIn());
}

TEST(CloudServiceSettings, SettersStoreAtOnceAndRunTheirFollowUps) {
    ServiceHarness h;
    auto& service = h.make();
    int notified = 0;
    service.observe([&](CloudService::Field field) { notified += field == CloudService::Field::settings; });
    service.setSyncClipboard(false);
    service.setSyncStatus(false);
    service.setSyncMedia(false);
    service.setAgentTasks(true);
    service.setAgentAnswers("all");
    EXPECT_EQ(h.defaults.boolean("cloudClipboard"), false);
    EXPECT_EQ(h.defaults.boolean("cloudStatus"), false);
    EXPECT_EQ(h.defaults.boolean("cloudMedia"), false);
    EXPECT_EQ(h.defaults.boolean("cloudAgentTasks"), true);
    EXPECT_EQ(h.defaults.text("cloudAgentAnswers"), "all");
    service.setAgentAnswers(std::nullopt);
    EXPECT_FALSE(h.defaults.contains("cloudAgentAnswers"));
    EXPECT_EQ(notified, 6);

    // Not syncing: the agents hear that the phone takes no part, whatever the switches say.
    service.setSyncAgents(true);
    ASSERT_FALSE(h.agentHooks.empty());
    EXPECT_EQ(h.agentHooks.back(), std::make_pair(std::optional<std::string>{}, false));

    // Without the phone part the beacon stays off even with Beam on.
    service.setBeamNear(false);
    service.setBeamNear(true);
    EXPECT_EQ(h.beacon, std::vector<std::optional<SyncKey>>{std::nullopt});
}

// --- start-up, back-off and refused sessions on a scripted relay

class ServiceOnScript : public ::testing::Test {
protected:
    void storeSession() {
        CloudCredentials credentials;
        credentials.servers = {relay.base()};
        credentials.token = "token-1";
        credentials.email = "ann@example.org";
        credentials.device = "mac-1";
        ASSERT_TRUE(h.vault().save(credentials));
    }
    CloudService& startSyncing() {
        storeSession();
        h.defaults.set("cloudMobile", true);
        auto& service = h.make(relay.base());
        service.start(nullptr);
        EXPECT_TRUE(h.until([&] { return service.syncing(); }));
        return service;
    }
    bool arrives(const std::string& route, int count) { return h.until([&] { return relay.count(route) >= count; }); }

    // The service's requests still in flight end with it, and the relay stops before the
    // state of derived fixtures that scripts may read goes.
    void TearDown() override {
        h.service.reset();
        relay.close();
    }

    ScriptedRelay relay;
    ServiceHarness h;
};

TEST_F(ServiceOnScript, FailedPullsBackOffAndOneSuccessResetsThePause) {
    relay.on("GET /v1/account", [](const auto&) { return Reply{200, accountBody({device("mac-1", "Studio", "mac")})}; });
    // Shared with the script, which may still answer after the test's body has ended.
    struct Pulls {
        std::atomic<int> failures{4};
        std::atomic<bool> waitedEarly{false};
    };
    const auto pulls = std::make_shared<Pulls>();
    std::atomic<int>& failures = pulls->failures;
    std::atomic<bool>& waitedEarly = pulls->waitedEarly;
    relay.on("GET /v1/records", [pulls](const httplib::Request& req) {
        if (pulls->failures > 0) {
            --pulls->failures;
            pulls->waitedEarly = pulls->waitedEarly || req.get_param_value("wait") != "0";
            return Reply{503, refusal("busy", "Busy.")};
        }
        return Reply{200, emptyChanges(), req.get_param_value("wait") != "0"};
    });
    auto& service = startSyncing();
    const std::string route = "GET /v1/records";
    ASSERT_TRUE(arrives(route, 1));
    ASSERT_TRUE(h.until([&] { return service.activity() == CloudService::Activity::offline(); }));

    // Pauses of 2, 4 and 8 seconds between the first pulls, each with no wait.
    int expected = 1;
    for (const int pause : {2, 4, 8}) {
        h.loop.advance(std::chrono::milliseconds(pause * 1000 - 100));
        h.loop.runPending();
        EXPECT_EQ(relay.count(route), expected) << pause;
        h.loop.advance(100ms);
        ASSERT_TRUE(arrives(route, ++expected)) << pause;
        ASSERT_TRUE(h.until([&] { return h.loop.timerCount() > 0; })) << pause;
    }
    EXPECT_EQ(service.activity(), CloudService::Activity::offline());
    h.loop.advance(15900ms);
    h.loop.runPending();
    EXPECT_EQ(relay.count(route), expected);
    h.loop.advance(100ms);
    // The fifth first pull succeeds and the long poll follows; the activity stays offline until
    // a long poll has come back.
    ASSERT_TRUE(arrives(route, expected + 2));
    EXPECT_EQ(service.activity(), CloudService::Activity::offline());
    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(waitedEarly.load());

    service.shutdown();
    EXPECT_FALSE(service.syncing());
}

TEST_F(ServiceOnScript, ALongPollThatComesBackShowsSynced) {
    relay.on("GET /v1/account", [](const auto&) { return Reply{200, accountBody({device("mac-1", "Studio", "mac")})}; });
    const auto polls = std::make_shared<std::atomic<int>>(0);
    relay.on("GET /v1/records", [polls](const httplib::Request& req) {
        const bool longPoll = req.get_param_value("wait") == "25";
        // The first long poll answers with nothing new, later ones stay open.
        return Reply{200, emptyChanges(), longPoll && (*polls)++ > 0};
    });
    auto& service = startSyncing();
    ASSERT_TRUE(h.until([&] { return service.activity().kind == CloudService::Activity::Kind::synced; }));
    EXPECT_EQ(service.activity().at, h.loop.now());
}

TEST_F(ServiceOnScript, ARefusedSessionSignsOutWhereverItIsMet) {
    for (const std::string where : {"records", "account"}) {
        SCOPED_TRACE(where);
        // By value: the relay answers requests of this round still in flight after the loop
        // has moved on, or ended.
        relay.on("GET /v1/account", [where](const auto&) {
            return where == "account" ? Reply{401, refusal("unauthorized", "Sign in again.")}
                                      : Reply{200, accountBody({device("mac-1", "Studio", "mac")})};
        });
        relay.on("GET /v1/records", [](const auto&) { return Reply{401, refusal("unauthorized", "Sign in again.")}; });
        storeSession();
        h.defaults.set("cloudMobile", true);
        auto& service = h.make(relay.base());
        service.start(nullptr);
        ASSERT_TRUE(h.until([&] { return service.activity().kind == CloudService::Activity::Kind::failed; }));
        EXPECT_EQ(service.activity().text, CloudPhrases::signedOutByServer.text());
        EXPECT_FALSE(service.credentials());
        EXPECT_FALSE(service.syncing());
        EXPECT_FALSE(h.vault().load());
        // No pause follows: no timer waits.
        EXPECT_EQ(h.loop.timerCount(), 0u);
    }
}

TEST_F(ServiceOnScript, OtherAccountFailuresChangeNothing) {
    relay.on("GET /v1/account", [](const auto&) { return Reply{500, "not json"}; });
    relay.on("GET /v1/records", [](const auto&) { return Reply{200, emptyChanges(), true}; });
    auto& service = startSyncing();
    ASSERT_TRUE(arrives("GET /v1/account", 1));
    h.loop.runPending();
    EXPECT_TRUE(service.credentials());
    EXPECT_TRUE(service.syncing());
    EXPECT_TRUE(service.devices().empty());
}

// --- agent questions and push notices

class AgentNews : public ServiceOnScript {
protected:
    void SetUp() override {
        relay.on("GET /v1/account", [this](const auto&) {
            std::vector<CloudDevice> devices = {device("mac-1", "Studio", "mac")};
            if (withPhone)
                devices.push_back(device("phone-1", "Ann’s iPhone", "iphone"));
            return Reply{200, accountBody(devices)};
        });
        relay.on("GET /v1/records", [](const httplib::Request& req) {
            return Reply{200, emptyChanges(), req.get_param_value("wait") != "0"};
        });
        relay.on("PUT /v1/records", [](const auto&) { return Reply{200, R"({"rev":1})"}; });
        relay.on("POST /v1/push", [](const auto&) { return Reply{200, R"({"sent":1})"}; });
    }
    AgentApprovals::Pending question(std::string id, int secondsAgo) {
        AgentApprovals::Pending request;
        request.id = std::move(id);
        request.tool = "Bash";
        request.summary = "rm -rf build";
        request.project = "shop";
        request.session = "s-1";
        request.command = std::string(5000, 'c');
        request.date = h.loop.now() - std::chrono::seconds(secondsAgo);
        return request;
    }
    CloudService& syncingWithPending() {
        auto& service = startSyncing();
        EXPECT_TRUE(h.until([&] { return service.hasPhone() == withPhone && service.keys().has_value(); }));
        return service;
    }
    // The sealed news of each push, opened as the phone opens it.
    std::vector<JSONValue> pushes(const CloudService& service) {
        std::vector<JSONValue> opened;
        for (const auto& body : relay.bodies("POST /v1/push")) {
            const auto json = JSONValue::parse(body);
            if (!json)
                continue;
            auto news = phone.ask(JSONObject{{"op", "open"}, {"key", service.keys()->key}, {"epoch", service.keys()->epoch},
                                             {"kind", "push"}, {"id", "news"}, {"text", (*json)["sealed"]}})["value"];
            opened.push_back(JSONObject{{"news", news}, {"title", (*json)["title"]}, {"body", (*json)["body"]},
                                        {"collapse", (*json)["collapse"]}, {"kind", (*json)["kind"]}});
        }
        return opened;
    }

    bool withPhone = true;
    PhoneStandIn phone;
};

TEST_F(AgentNews, AQuestionIsAnnouncedOnceAtOnceWhileAwayAndLaterOnlyIfStillWaiting) {
    h.defaults.set("cloudAgentAnswers", std::string("all"));
    h.pending = {question("q-1", 5)};
    CloudService& cloud = syncingWithPending();

    // Locked: the notice goes at once, with the request id as collapse key.
    h.presence->lockedValue = true;
    cloud.asksChanged();
    ASSERT_TRUE(arrives("POST /v1/push", 1));
    auto sent = pushes(cloud);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["title"], JSONValue("PELMORA"));
    EXPECT_EQ(sent[0]["body"], JSONValue(CloudPhrases::pushLine("ask")));
    EXPECT_EQ(sent[0]["collapse"], JSONValue("q-1"));
    EXPECT_EQ(sent[0]["kind"], JSONValue("ask"));
    EXPECT_EQ(sent[0]["news"]["id"], JSONValue("q-1"));
    EXPECT_EQ(sent[0]["news"]["agent"], JSONValue("claude"));
    EXPECT_EQ(sent[0]["news"]["tool"], JSONValue(AgentHook::title("Bash")));
    EXPECT_EQ(sent[0]["news"]["answers"], JSONValue("all"));
    // Nothing of the question is in the clear.
    EXPECT_EQ(relay.bodies("POST /v1/push")[0].find("rm -rf"), std::string::npos);
    // The agents report follows with the question in it.
    ASSERT_TRUE(h.until([&] { return cloud.pushedAgents() && cloud.pushedAgents()->asks; }));
    EXPECT_EQ(cloud.pushedAgents()->asks->size(), 1u);
    EXPECT_EQ((*cloud.pushedAgents()->asks)[0].command->size(), 4000u);

    // Once per question.
    cloud.asksChanged();
    h.loop.runPending();

    // At the Mac: a question still waiting after 45 s is announced then; one answered before
    // is not.
    h.presence->lockedValue = false;
    h.presence->idleValue = 2;
    h.pending = {question("q-1", 5), question("q-2", 1), question("q-3", 1)};
    cloud.asksChanged();
    h.loop.advance(std::chrono::seconds(44));
    h.loop.runPending();
    EXPECT_EQ(relay.count("POST /v1/push"), 1);
    h.pending = {question("q-1", 5), question("q-2", 1)};
    h.loop.advance(std::chrono::seconds(1));
    ASSERT_TRUE(arrives("POST /v1/push", 2));
    h.loop.advance(std::chrono::seconds(5));
    h.loop.runPending();
    sent = pushes(cloud);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["collapse"], JSONValue("q-2"));
}

AgentStatus installed(AgentKind kind) {
    AgentStatus status(kind);
    status.installed = true;
    status.project = "shop";
    return status;
}

AgentFinish finished(std::string task) {
    AgentFinish run;
    run.kind = AgentKind::claude;
    run.project = "shop";
    run.task = std::move(task);
    run.duration = 300;
    return run;
}

TEST_F(AgentNews, TheReportCarriesRowsRunsAndTheOfferAndALimitIsNoticedOnceWhileAway) {
    h.agentsNow = {{installed(AgentKind::claude), installed(AgentKind::codex)}, {finished("before")}, false};
    h.offer = {{AgentKind::claude}, {"/home/ann/shop"}};
    CloudService& cloud = syncingWithPending();
    // One turn of the push loop: its requests answered, then its pause over.
    const auto tick = [&] {
        ASSERT_TRUE(h.until([&] { return h.loop.timerCount() > 0; }));
        h.loop.advance(2s);
        ASSERT_TRUE(h.until([&] { return h.loop.timerCount() > 0; }));
    };

    // Before the monitor's first scan nothing goes out.
    tick();
    EXPECT_FALSE(cloud.pushedAgents());
    EXPECT_EQ(h.offersMade, 0);

    // Ready: a row per installed agent, the runs known at the first look are not news, the offer.
    h.agentsNow.ready = true;
    tick();
    ASSERT_TRUE(cloud.pushedAgents());
    ASSERT_EQ(cloud.pushedAgents()->agents.size(), 2u);
    EXPECT_EQ(cloud.pushedAgents()->agents[1].kind, "codex");
    EXPECT_TRUE(cloud.pushedAgents()->recent.empty());
    ASSERT_TRUE(cloud.pushedAgents()->launch);
    EXPECT_FALSE(cloud.pushedAgents()->launch->allowed);
    EXPECT_EQ(cloud.pushedAgents()->launch->kinds, std::vector<std::string>{"claude"});
    EXPECT_EQ(cloud.pushedAgents()->launch->projects, std::vector<std::string>{"/home/ann/shop"});
    const int sends = relay.count("PUT /v1/records");

    // A run that finishes is news at once (the shape changed); nine at once keep eight.
    std::vector<AgentFinish> recent;
    for (int i = 0; i < 9; ++i)
        recent.push_back(finished("task " + std::to_string(i)));
    recent.push_back(finished("before"));
    h.agentsNow.recent = recent;
    tick();
    ASSERT_EQ(cloud.pushedAgents()->recent.size(), 8u);
    EXPECT_EQ(cloud.pushedAgents()->recent[0].task, CloudText("task 0"));
    EXPECT_EQ(relay.count("PUT /v1/records"), sends + 1);

    // Counters alone wait for 10 s since the last report.
    h.agentsNow.statuses[0].tokensToday = 5000;
    tick();
    EXPECT_EQ(cloud.pushedAgents()->agents[0].tokens, 0);
    for (int i = 0; i < 5 && cloud.pushedAgents()->agents[0].tokens == 0; ++i)
        tick();
    EXPECT_EQ(cloud.pushedAgents()->agents[0].tokens, 5000);

    // The launcher is asked at most once a minute, and at once when starting from the phone flips.
    EXPECT_EQ(h.offersMade, 1);
    cloud.setAgentTasks(true);
    tick();
    EXPECT_EQ(h.offersMade, 2);
    EXPECT_TRUE(cloud.pushedAgents()->launch->allowed);

    // An agent newly at its limit while the screen is locked: one notice keyed by its kind.
    h.presence->lockedValue = true;
    h.agentsNow.statuses[0].limitHit = true;
    h.agentsNow.statuses[0].limitUntil = agentDate(h.loop.now() + 1h);
    tick();
    ASSERT_TRUE(arrives("POST /v1/push", 1));
    tick();
    tick();
    auto sent = pushes(cloud);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["collapse"], JSONValue("limit.claude"));
    EXPECT_EQ(sent[0]["body"], JSONValue(CloudPhrases::pushLine("limit")));
    EXPECT_EQ(sent[0]["news"]["agent"], JSONValue("claude"));
    EXPECT_EQ(sent[0]["news"]["project"], JSONValue("shop"));

    // One at its limit while the person types: no notice, then or later.
    h.presence->lockedValue = false;
    h.presence->idleValue = 1;
    h.agentsNow.statuses[1].limitHit = true;
    tick();
    h.presence->lockedValue = true;
    tick();
    tick();
    EXPECT_EQ(pushes(cloud).size(), 1u);

    // Agents off: the record is taken back once; runs are still collected meanwhile.
    cloud.setSyncAgents(false);
    h.agentsNow.recent.insert(h.agentsNow.recent.begin(), finished("while off"));
    tick();
    EXPECT_FALSE(cloud.pushedAgents());
    EXPECT_EQ(cloud.finishes()[0].task, CloudText("while off"));
}

TEST_F(AgentNews, AResultGoesUpAndALongRunIsAnnouncedWhileAway) {
    AgentResult result;
    result.id = "r4";
    result.kind = "claude";
    result.session = "s-1";
    result.project = "shop";
    result.folder = "/home/ann/shop";
    result.task = "Fix the cart";
    result.message = "Done.";
    result.files = {{"cart.cpp", 12, 3, "M"}};
    result.duration = 59;
    result.date = h.loop.now();
    h.results = {result};
    h.minimumMinutes = 1;
    CloudService& cloud = syncingWithPending();
    const auto uploadedResults = [&] {
        int found = 0;
        for (const auto& body : relay.bodies("PUT /v1/records"))
            found += body.find(R"("kind":"result")") != std::string::npos && body.find(R"("id":"r4")") != std::string::npos;
        return found;
    };

    // Short, and the person away: uploaded, not announced.
    h.presence->lockedValue = true;
    cloud.resultsChanged();
    ASSERT_TRUE(h.until([&] { return uploadedResults() == 1; }));
    // Long enough, the person at the machine: not announced.
    h.results[0].duration = 60;
    h.presence->lockedValue = false;
    h.presence->idleValue = 5;
    cloud.resultsChanged();
    ASSERT_TRUE(h.until([&] { return uploadedResults() == 2; }));
    EXPECT_EQ(relay.count("POST /v1/push"), 0);
    // Long enough and a minute without input: the "done" notice, keyed by the result.
    h.presence->idleValue = 61;
    cloud.resultsChanged();
    ASSERT_TRUE(arrives("POST /v1/push", 1));
    const auto sent = pushes(cloud);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["collapse"], JSONValue("r4"));
    EXPECT_EQ(sent[0]["kind"], JSONValue("done"));
    EXPECT_EQ(sent[0]["body"], JSONValue(CloudPhrases::pushLine("done")));
    EXPECT_EQ(sent[0]["news"]["added"].numberOr(0), 12);
    EXPECT_EQ(sent[0]["news"]["files"].numberOr(0), 1);
    EXPECT_EQ(relay.bodies("POST /v1/push")[0].find("Fix the cart"), std::string::npos);

    // Agents off: nothing at all.
    cloud.setSyncAgents(false);
    cloud.resultsChanged();
    h.loop.runPending();
    EXPECT_EQ(uploadedResults(), 3);
}

TEST_F(AgentNews, NoPhoneOnTheAccountNoNotice) {
    withPhone = false;
    auto& service = syncingWithPending();
    PushNews news;
    news.kind = "limit";
    news.agent = "claude";
    news.date = h.loop.now();
    service.send(news, "limit.claude");
    h.loop.runPending();
    EXPECT_EQ(relay.count("POST /v1/push"), 0);
}

// --- web sign-in

class WebSignIn : public ServiceOnScript {
protected:
    void SetUp() override {
        relay.on("GET /v1/account", [](const auto&) { return Reply{200, accountBody({device("mac-9", "Studio", "mac")})}; });
        relay.on("GET /v1/records", [](const auto&) { return Reply{200, emptyChanges(), true}; });
        relay.on("POST /v1/links", [this](const auto&) {
            CloudLink link{"AB C/D", "poll-1", expires, interval};
            return Reply{200, link.toJSON().text()};
        });
        relay.on("POST /v1/links/poll", [this](const auto&) {
            std::lock_guard lock(mutex);
            if (answers.empty())
                return Reply{200, R"({"status":"pending"})"};
            Reply reply = answers.front();
            answers.erase(answers.begin());
            return reply;
        });
        expires = nowSeconds() + 600;
    }
    void then(Reply reply) {
        std::lock_guard lock(mutex);
        answers.push_back(std::move(reply));
    }
    std::int64_t nowSeconds() const {
        return std::chrono::duration_cast<std::chrono::seconds>(h.loop.now().time_since_epoch()).count();
    }
    static Reply allowed() {
        CloudLinkAnswer answer{"allowed", "token-9", CloudAccount{"acc-1", "ann@example.org"},
                               device("mac-9", "Studio", "mac")};
        return Reply{200, answer.toJSON().text()};
    }
    // Advances to the next poll and waits for it.
    bool nextPoll(int count, std::chrono::milliseconds pause = 2s) {
        if (!h.until([this] { return h.loop.timerCount() > 0; }))
            return false;
        h.loop.advance(pause);
        return arrives("POST /v1/links/poll", count);
    }

    std::int64_t expires = 0;
    std::int64_t interval = 1;
    std::mutex mutex;
    std::vector<Reply> answers;
};

TEST_F(WebSignIn, OpensTheAccountPagePollsAndKeepsTheSession) {
    auto& service = h.make(relay.base());
    service.setUseLocalServer(true);
    service.signInWithLink();
    EXPECT_FALSE(service.useLocalServer());
    EXPECT_EQ(service.remoteAddress(), relay.base());
    ASSERT_TRUE(h.until([&] { return service.link().kind == CloudService::LinkState::Kind::waiting; }));
    EXPECT_EQ(service.link().code, "AB C/D");
    ASSERT_EQ(h.opened.size(), 1u);
    EXPECT_EQ(h.opened[0], service.accountPage() + "#link=AB%20C%2FD");
    EXPECT_TRUE(service.accountPage().starts_with("https://"));

    // An interval under 2 s polls every 2 s.
    h.loop.advance(1900ms);
    h.loop.runPending();
    EXPECT_EQ(relay.count("POST /v1/links/poll"), 0);
    h.loop.advance(100ms);
    ASSERT_TRUE(arrives("POST /v1/links/poll", 1));
    // "allowed" without its parts, then the relay busy, then no answer: polling goes on.
    then(Reply{200, R"({"status":"allowed","token":"t"})"});
    then(Reply{429, refusal("slow_down", "Slow down.")});
    ASSERT_TRUE(h.until([&] { return h.loop.timerCount() > 0; }));
    ASSERT_TRUE(nextPoll(2));
    ASSERT_TRUE(h.until([&] { return h.loop.timerCount() > 0; }));
    ASSERT_TRUE(nextPoll(3));
    ASSERT_TRUE(h.until([&] { return h.loop.timerCount() > 0; }));
    then(allowed());
    ASSERT_TRUE(nextPoll(4));
    ASSERT_TRUE(h.until([&] { return service.link() == CloudService::LinkState::idle() && service.signedIn(); }));
    const auto stored = h.vault().load();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->servers, std::vector<std::string>{relay.base()});
    EXPECT_EQ(stored->token, "token-9");
    EXPECT_EQ(stored->email, "ann@example.org");
    EXPECT_EQ(stored->device, "mac-9");
    EXPECT_EQ(stored->key, "");
    ASSERT_TRUE(service.keys());
    EXPECT_EQ(h.vault().loadKeys(), service.keys());
    EXPECT_EQ(service.devices().size(), 1u);
}

TEST_F(WebSignIn, RefusalsExpiryAndCancelShowInTheLinkState) {
    struct Case {
        std::string what;
        Reply reply;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"denied", Reply{403, refusal("link_denied", "Denied.")}, std::string(CloudPhrases::linkDenied.text())},
        {"expired", Reply{410, refusal("link_expired", "Gone.")}, std::string(CloudPhrases::linkExpired.text())},
        {"other", Reply{400, refusal("bad", "Bad\nrequest.")}, "Bad request."},
    };
    auto& service = h.make(relay.base());
    int polls = 0;
    for (const auto& c : cases) {
        service.signInWithLink();
        ASSERT_TRUE(h.until([&] { return service.link().kind == CloudService::LinkState::Kind::waiting; })) << c.what;
        then(c.reply);
        ASSERT_TRUE(nextPoll(++polls)) << c.what;
        ASSERT_TRUE(h.until([&] { return service.link().kind == CloudService::LinkState::Kind::failed; })) << c.what;
        EXPECT_EQ(service.link().text, c.shown) << c.what;
        EXPECT_FALSE(service.signedIn());
    }

    // A link that expired on the way: failed without a single poll.
    expires = nowSeconds() - 100;
    service.signInWithLink();
    ASSERT_TRUE(h.until([&] { return service.link().kind == CloudService::LinkState::Kind::failed; }));
    EXPECT_EQ(service.link().text, CloudPhrases::linkExpired.text());
    EXPECT_EQ(h.loop.timerCount(), 0u);

    // The Mac's own clock ends a link the relay keeps answering "pending".
    expires = nowSeconds() + 5;
    service.signInWithLink();
    ASSERT_TRUE(h.until([&] { return service.link().kind == CloudService::LinkState::Kind::waiting; }));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(nextPoll(++polls));
    ASSERT_TRUE(h.until([&] { return service.link().kind == CloudService::LinkState::Kind::failed; }));
    EXPECT_EQ(service.link().text, CloudPhrases::linkExpired.text());

    // Cancelled while it sleeps: idle, and no further poll.
    expires = nowSeconds() + 600;
    service.signInWithLink();
    ASSERT_TRUE(h.until([&] { return service.link().kind == CloudService::LinkState::Kind::waiting; }));
    service.cancelLink();
    EXPECT_EQ(service.link(), CloudService::LinkState::idle());
    then(allowed());
    h.loop.advance(10s);
    h.loop.runPending();
    EXPECT_EQ(relay.count("POST /v1/links/poll"), polls);
    EXPECT_FALSE(service.signedIn());
}

TEST_F(WebSignIn, PickingAnotherRelayEndsTheWebSignIn) {
    auto& service = h.make(relay.base());
    service.signInWithLink();
    ASSERT_TRUE(h.until([&] { return service.link().kind == CloudService::LinkState::Kind::waiting; }));
    service.chooseRelay(CloudService::Relay::other);
    EXPECT_EQ(service.link(), CloudService::LinkState::idle());
    then(allowed());
    h.loop.advance(10s);
    h.loop.runPending();
    EXPECT_EQ(relay.count("POST /v1/links/poll"), 0);
    EXPECT_FALSE(service.signedIn());
}

TEST_F(WebSignIn, ASessionTheKeychainRefusesIsNotKept) {
    std::static_pointer_cast<MemoryKeychain>(h.keychain)->setAvailable(false);
    auto& service = h.make(relay.base());
    service.signInWithLink();
    ASSERT_TRUE(h.until([&] { return service.link().kind == CloudService::LinkState::Kind::waiting; }));
    then(allowed());
    ASSERT_TRUE(nextPoll(1));
    ASSERT_TRUE(h.until([&] { return service.link().kind == CloudService::LinkState::Kind::failed; }));
    EXPECT_EQ(service.link().text, CloudService::keychainFailedText());
    EXPECT_FALSE(service.signedIn());
    // The relay is told to end the session it handed out.
    EXPECT_TRUE(arrives("DELETE /v1/sessions/current", 1));
}

TEST(CloudServiceLinks, OnlyTheHttpsAccountPageOpens) {
    const std::vector<std::pair<std::string, bool>> pages = {
        {"https://example.org/account.html", true},
        {"http://example.org/account.html", false},
        {"file:///etc/passwd", false},
        {"https://example.org/account.html#x", false},
    };
    for (const auto& [page, opens] : pages) {
        ServiceHarness h;
        CloudService::Hosts hosts{h.loop};
        hosts.openURL = [&](const std::string& url) { h.opened.push_back(url); };
        hosts.accountPage = page;
        hosts.local = std::make_unique<LocalCloudServer>(h.support.path(), freePort(), std::nullopt);
        CloudService service(std::move(hosts));
        service.openLink("a#b&c");
        service.openLink("");
        if (opens)
            EXPECT_EQ(h.opened, (std::vector<std::string>{page + "#link=a%23b%26c", page + "#link="}));
        else
            EXPECT_TRUE(h.opened.empty()) << page;
    }
}

} // namespace
