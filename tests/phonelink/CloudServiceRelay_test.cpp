// SPDX-License-Identifier: MIT
// The phone-link service against the relay script this program runs, with the phone played by
// the separately written stand-in over the same relay: start-up, pairing, key renewal and the
// records a phone sends.
#include "CloudServiceKit.h"
#include "PhoneStandIn.h"

#include "phonelink/CloudBase64.h"
#include "phonelink/CloudPhrases.h"
#include "phonelink/PairModel.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include <csignal>

#include <unistd.h>

using namespace pelmora;
using namespace pelmora::test;
using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

LocalCloudServer::Options loopbackOnly() {
    LocalCloudServer::Options options;
    options.host = "127.0.0.1";
    return options;
}

CloudRecord record(std::string kind, std::string id, std::optional<std::string> sealed) {
    CloudRecord made;
    made.kind = std::move(kind);
    made.id = std::move(id);
    made.sealed = std::move(sealed);
    return made;
}

class ServiceOnRelay : public ::testing::Test {
protected:
    void SetUp() override {
        relay.start();
        ASSERT_EQ(relay.state(), LocalCloudServer::State::running()) << relay.state().text;
        auto session = CloudClient(relay.address()).registerAccount("ann@example.org", "correct horse", relay.invite(),
                                                                    {"Studio", "mac"});
        ASSERT_TRUE(session) << session.error().message;
        mac = *session;
        CloudCredentials credentials;
        credentials.servers = {relay.address()};
        credentials.token = mac.token;
        credentials.email = mac.account.email;
        credentials.device = mac.device.id;
        ASSERT_TRUE(h.vault().save(credentials));
    }
    void TearDown() override {
        h.service.reset();
        relay.stop();
    }

    // Starts the service with the stored session and the phone part on, up to its first pull.
    CloudService& started() {
        h.defaults.set(std::string(CloudService::keyMobile), true);
        auto& service = h.make();
        countPolls(service);
        service.start(nullptr);
        EXPECT_TRUE(h.until([&] { return service.syncing() && !service.devices().empty(); }));
        return service;
    }

    CloudClient as(const std::string& token) const { return CloudClient(relay.address(), token); }

    std::vector<CloudRecord> everything(const std::string& token) const {
        auto changes = as(token).download(0, 0);
        EXPECT_TRUE(changes) << (changes ? "" : changes.error().message);
        return changes ? changes->records : std::vector<CloudRecord>{};
    }

    static const CloudRecord* find(const std::vector<CloudRecord>& records, const std::string& kind,
                                   const std::string& id) {
        for (const auto& record : records)
            if (record.kind == kind && record.id == id)
                return &record;
        return nullptr;
    }

    // A phone claims a pairing of the link and says hello; gives its session and the
    // stand-in's view of the pairing.
    std::pair<CloudSession, JSONValue> phoneSaysHello(PhoneStandIn& phone, const PairLink& link,
                                                      const std::string& name) {
        auto session = CloudClient(relay.address()).claim(link.code, {name, "iphone"});
        EXPECT_TRUE(session) << (session ? "" : session.error().message);
        if (!session)
            return {};
        const auto scan = phone.ask(JSONObject{{"op", "scan"}, {"link", link.url()},
                                               {"device", session->device.id}, {"name", name}});
        EXPECT_TRUE(as(session->token).upload({record("hello", session->device.id, scan["hello"].stringOr(""))}));
        return {*session, scan};
    }

    PairLink newLink(CloudService& service) {
        std::optional<CloudService::LinkAnswer> answer;
        service.pairingLink([&](CloudService::LinkAnswer got) { answer = std::move(got); });
        EXPECT_TRUE(h.until([&] { return answer.has_value(); }));
        EXPECT_TRUE(answer && *answer) << (answer && !*answer ? answer->error().message : "");
        return answer && *answer ? (*answer)->first : PairLink{};
    }

    // A sealed record the phone writes with the account's sync key.
    std::string sealed(PhoneStandIn& phone, const MacKeys& keys, const std::string& kind, const std::string& id,
                       const JSONValue& value) {
        return phone.ask(JSONObject{{"op", "sealRecord"}, {"key", keys.key}, {"epoch", keys.epoch},
                                    {"kind", kind}, {"id", id}, {"value", value}})["text"]
            .stringOr("");
    }

    // Waits until the service has applied one more long poll than when `before` was taken.
    int polls() const { return syncs; }
    bool polledAfter(int before) { return h.until([&] { return syncs > before; }); }
    void countPolls(CloudService& service) {
        service.observe([this, &service](CloudService::Field field) {
            if (field != CloudService::Field::activity)
                return;
            shown.push_back(service.activity().kind);
            if (service.activity().kind == CloudService::Activity::Kind::synced)
                ++syncs;
        });
    }

    int syncs = 0;
    std::vector<CloudService::Activity::Kind> shown; // every activity, in order
    ServiceHarness h;
    TempFolder folder;
    LocalCloudServer relay{folder.path() / "Cloud", freePort(), std::filesystem::path(RELAY_SCRIPT), loopbackOnly()};
    CloudSession mac;
};

TEST_F(ServiceOnRelay, StartUpPreparesKeysRefreshesDevicesAndSyncs) {
    auto& service = started();
    ASSERT_TRUE(service.credentials());
    EXPECT_EQ(service.name(), "Studio");
    ASSERT_TRUE(service.keys());
    EXPECT_EQ(service.keys()->email, "ann@example.org");
    EXPECT_EQ(service.keys()->epoch, 1);
    EXPECT_TRUE(service.keys()->since.has_value());
    // The key set was stored, and is the one in use.
    EXPECT_EQ(h.vault().loadKeys(), service.keys());
    ASSERT_EQ(service.devices().size(), 1u);
    EXPECT_EQ(service.devices()[0].id, mac.device.id);
    EXPECT_FALSE(service.hasPhone());
    // Working first; the service's own first writes may already have woken the long poll since.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), CloudService::Activity::Kind::working);
    EXPECT_NE(service.activity().kind, CloudService::Activity::Kind::failed) << service.activity().text;
    // Syncing with agents on: the phone takes part in the agents' hooks (no answers mode yet).
    ASSERT_FALSE(h.agentHooks.empty());
    EXPECT_EQ(h.agentHooks.back(), std::make_pair(std::optional<std::string>{}, true));

    // A write to the relay wakes the long poll, which then shows the sync as done.
    const int before = polls();
    ASSERT_TRUE(as(mac.token).upload({record("status", "mac", "c2VhbGVk")}));
    ASSERT_TRUE(polledAfter(before));
    EXPECT_EQ(service.activity().kind, CloudService::Activity::Kind::synced);
    EXPECT_EQ(service.activity().at, h.loop.now());

    // A second start does nothing.
    service.start(nullptr);
    h.loop.runPending();
    EXPECT_TRUE(service.syncing());

    service.shutdown();
    EXPECT_FALSE(service.syncing());
}

TEST_F(ServiceOnRelay, WithoutThePhonePartKeysAreReadyButNothingSyncs) {
    auto& service = h.make();
    service.start(nullptr);
    ASSERT_TRUE(h.until([&] { return !service.devices().empty(); }));
    EXPECT_TRUE(service.keys());
    EXPECT_FALSE(service.syncing());
    EXPECT_EQ(service.activity(), CloudService::Activity::idle());

    // Turned on later, the next refresh starts the sync; turned off, the next one stops it.
    h.defaults.set(std::string(CloudService::keyMobile), true);
    ASSERT_TRUE(h.finish([&](auto done) { service.refreshDevices(done); }));
    EXPECT_TRUE(service.syncing());
    h.defaults.set(std::string(CloudService::keyMobile), false);
    ASSERT_TRUE(h.finish([&](auto done) { service.refreshDevices(done); }));
    EXPECT_FALSE(service.syncing());
    EXPECT_EQ(service.activity(), CloudService::Activity::idle());
}

TEST_F(ServiceOnRelay, KeysOfAnotherAccountAreReplacedAndUndecodableOnesRemade) {
    {
        base::ManualClock clock;
        auto other = *MacKeys::fresh("bob@example.org", clock);
        other.epoch = 7;
        ASSERT_TRUE(h.vault().saveKeys(other));
        auto& service = started();
        ASSERT_TRUE(service.keys());
        EXPECT_EQ(service.keys()->email, "ann@example.org");
        EXPECT_EQ(service.keys()->epoch, 1);
        EXPECT_TRUE(service.keys()->peers.empty());
        EXPECT_EQ(h.vault().loadKeys(), service.keys());
    }
    // Bytes that are no key set read as none; the fresh set is stored, the damaged bytes kept aside.
    h.service.reset();
    ASSERT_TRUE(h.vault().write("{not keys", CloudVault::keysAccount));
    auto& service = started();
    ASSERT_TRUE(service.keys());
    EXPECT_EQ(h.vault().loadKeys(), service.keys());
    EXPECT_EQ(h.vault().read(std::string(CloudVault::keysAccount) + std::string(CloudVault::damagedSuffix)),
              "{not keys");
}

TEST_F(ServiceOnRelay, PairingAllowRemoveAndRenewal) {
    auto& service = started();
    PhoneStandIn phone;
    ASSERT_TRUE(phone.running());

    const PairLink link = newLink(service);
    EXPECT_EQ(link.servers, std::vector<std::string>{relay.address()});
    EXPECT_EQ(link.mac, "Studio");
    EXPECT_EQ(link.macKey, MacKeys(*service.keys()).publicKey().value());

    auto [ann, scan] = phoneSaysHello(phone, link, "Ann’s iPhone");
    ASSERT_FALSE(ann.token.empty());
    ASSERT_TRUE(h.until([&] { return service.request().has_value(); }));
    const auto request = *service.request();
    EXPECT_EQ(request.device, ann.device.id);
    EXPECT_EQ(request.name, "Ann’s iPhone");
    EXPECT_EQ(request.code, scan["confirm"].stringOr("-"));
    EXPECT_EQ(CloudBase64::encode(request.pairwise), scan["pairwise"].stringOr("-"));
    EXPECT_EQ(h.pairingShown, 1);

    ASSERT_TRUE(h.finish([&](auto done) { service.allow(request, done); }));
    EXPECT_FALSE(service.request());
    ASSERT_EQ(service.keys()->peers.size(), 1u);
    EXPECT_EQ(service.keys()->peers[0].device, ann.device.id);
    EXPECT_EQ(h.vault().loadKeys(), service.keys());
    EXPECT_TRUE(service.hasPhone());

    // The phone finds its keyring and opens it; its hello is gone.
    auto records = everything(ann.token);
    const auto* keyring = find(records, "keyring", ann.device.id);
    ASSERT_TRUE(keyring && keyring->sealed);
    const auto opened = phone.ask(JSONObject{{"op", "keyring"}, {"text", *keyring->sealed}, {"device", ann.device.id}});
    EXPECT_EQ(opened, JSONValue(JSONObject{{"key", service.keys()->key}, {"epoch", 1}, {"mac", "Studio"}}));
    const auto* hello = find(records, "hello", ann.device.id);
    ASSERT_TRUE(hello);
    EXPECT_FALSE(hello->sealed);
    EXPECT_LT(keyring->rev.value_or(0), hello->rev.value_or(0));

    // The same phone's hello is not heard twice, and the secret of an allowed pairing is gone:
    // another phone with the same link is not heard either.
    PhoneStandIn second;
    auto again = CloudClient(relay.address()).claim(newLink(service).code, {"Spare", "iphone"});
    ASSERT_TRUE(again);
    const auto staleHello = second.ask(JSONObject{{"op", "scan"}, {"link", link.url()},
                                                  {"device", again->device.id}, {"name", "Spare"}});
    const int before = polls();
    ASSERT_TRUE(as(again->token).upload({record("hello", again->device.id, staleHello["hello"].stringOr(""))}));
    ASSERT_TRUE(polledAfter(before));
    EXPECT_FALSE(service.request());
    EXPECT_EQ(h.pairingShown, 1);

    // Thirty days on, the key is renewed for age alone: a new epoch, keyrings again, no notice.
    // (The sync stops meanwhile, so the push loop does not tick through the month.)
    service.shutdown();
    h.loop.advance(std::chrono::hours(24 * 31));
    ASSERT_TRUE(h.finish([&](auto done) { service.refreshDevices(done); }));
    EXPECT_EQ(service.keys()->epoch, 2);
    EXPECT_TRUE(service.keys()->previous.has_value());
    EXPECT_TRUE(h.notices.empty());
    records = everything(ann.token);
    keyring = find(records, "keyring", ann.device.id);
    ASSERT_TRUE(keyring && keyring->sealed);
    EXPECT_EQ(phone.ask(JSONObject{{"op", "keyring"}, {"text", *keyring->sealed}, {"device", ann.device.id}})["epoch"],
              JSONValue(2));

    // The phone leaves the account: renewal without it, its keyring removed, a notice.
    const auto spare = std::find_if(service.devices().begin(), service.devices().end(),
                                    [&](const CloudDevice& d) { return d.id == ann.device.id; });
    ASSERT_NE(spare, service.devices().end());
    ASSERT_TRUE(h.finish([&, device = *spare](auto done) { service.remove(device, done); }));
    EXPECT_EQ(service.keys()->epoch, 3);
    EXPECT_TRUE(service.keys()->peers.empty());
    EXPECT_EQ(h.vault().loadKeys(), service.keys());
    // The notice follows the removal's last request, which may answer after the renewal.
    ASSERT_TRUE(h.until([&] { return !h.notices.empty(); }));
    ASSERT_EQ(h.notices.size(), 1u);
    EXPECT_EQ(h.notices[0].symbol, "key.fill");
    EXPECT_EQ(h.notices[0].title, CloudPhrases::keysRenewed.text());
    records = everything(mac.token);
    keyring = find(records, "keyring", ann.device.id);
    ASSERT_TRUE(keyring);
    EXPECT_FALSE(keyring->sealed);
    EXPECT_TRUE(service.syncing());
}

TEST_F(ServiceOnRelay, DenyRemovesTheHelloAndThePhone) {
    auto& service = started();
    PhoneStandIn phone;
    auto [bob, scan] = phoneSaysHello(phone, newLink(service), "Bob’s iPhone");
    ASSERT_TRUE(h.until([&] { return service.request().has_value(); }));
    ASSERT_TRUE(h.finish([&, request = *service.request()](auto done) { service.deny(request, done); }));
    EXPECT_FALSE(service.request());
    EXPECT_TRUE(service.keys()->peers.empty());
    for (const auto& device : service.devices())
        EXPECT_NE(device.id, bob.device.id);
    const auto records = everything(mac.token);
    const auto* hello = find(records, "hello", bob.device.id);
    ASSERT_TRUE(hello);
    EXPECT_FALSE(hello->sealed);
}

// A claim of the relay's code whose hello does not prove the link's secret is no phone of the
// person's: the computer removes it at once, its session and its hello with it.
TEST_F(ServiceOnRelay, AClaimWhoseHelloDoesNotProveTheSecretIsRemovedAtOnce) {
    auto& service = started();
    PhoneStandIn phone;
    const auto identity = phone.ask(JSONObject{{"op", "identity"}});
    const std::string phoneKey = identity["public"].stringOr("");
    const std::string otherSecret = CloudBase64::encode(std::string(32, 'x'));
    struct Case {
        const char* what;
        std::function<std::string(const PairLink&, const std::string& device)> hello;
    };
    const std::vector<Case> cases = {
        {"a proof of another secret",
         [&](const PairLink&, const std::string& device) {
             return phone.ask(JSONObject{{"op", "hello"}, {"phoneKey", phoneKey}, {"name", "Eve"},
                                         {"secret", otherSecret}, {"device", device}})["text"].stringOr("");
         }},
        {"a proof for another device",
         [&](const PairLink& link, const std::string&) {
             return phone.ask(JSONObject{{"op", "hello"}, {"phoneKey", phoneKey}, {"name", "Eve"},
                                         {"secret", CloudBase64::encode(*link.secret)}, {"device", "someone-else"}})["text"]
                 .stringOr("");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t refusedBefore = service.refusedClaims();
        const PairLink link = newLink(service);
        auto eve = CloudClient(relay.address()).claim(link.code, {"Eve", "iphone"});
        ASSERT_TRUE(eve);
        ASSERT_TRUE(as(eve->token).upload({record("hello", eve->device.id, c.hello(link, eve->device.id))}));
        ASSERT_TRUE(h.until([&] { return !as(eve->token).download(0, 0); }));
        EXPECT_TRUE(as(eve->token).download(0, 0).error().signedOut());
        EXPECT_EQ(service.refusedClaims(), refusedBefore + 1);
        EXPECT_FALSE(service.request());
        ASSERT_TRUE(h.until([&] {
            const auto records = everything(mac.token);
            const auto* hello = find(records, "hello", eve->device.id);
            return hello && !hello->sealed;
        }));
        const auto account = as(mac.token).account();
        ASSERT_TRUE(account);
        for (const auto& device : account->devices)
            EXPECT_NE(device.id, eve->device.id);
        ASSERT_TRUE(h.finish([&](auto done) { service.refreshDevices(done); }));
        for (const auto& device : service.devices())
            EXPECT_NE(device.id, eve->device.id);
        EXPECT_FALSE(service.hasPhone());
    }

    // A record that cannot be read as a hello makes no request, and blocks no later hello.
    const PairLink link = newLink(service);
    auto session = CloudClient(relay.address()).claim(link.code, {"Ann’s iPhone", "iphone"});
    ASSERT_TRUE(session);
    for (const std::string& unreadable :
         {"h2." + CloudBase64::encode(std::string(R"({"key":"%%%","name":"Eve","proof":"x"})")), std::string("h2.bm90IGpzb24")}) {
        const int before = polls();
        ASSERT_TRUE(as(session->token).upload({record("hello", session->device.id, unreadable)}));
        ASSERT_TRUE(polledAfter(before));
        EXPECT_FALSE(service.request());
    }
    // The genuine phone's hello, after all those, is heard.
    const auto good = phone.ask(JSONObject{{"op", "hello"}, {"phoneKey", phoneKey}, {"name", "Ann’s iPhone"},
                                           {"secret", CloudBase64::encode(*link.secret)}, {"device", session->device.id}});
    ASSERT_TRUE(as(session->token).upload({record("hello", session->device.id, good["text"].stringOr(""))}));
    ASSERT_TRUE(h.until([&] { return service.request().has_value(); }));

    // A hello after its link's expiry proves nothing any more.
    ASSERT_TRUE(h.finish([&, request = *service.request()](auto done) { service.deny(request, done); }));
    h.loop.advance(std::chrono::seconds(static_cast<int>(CloudService::secretLifetime) + 1));
    PhoneStandIn late;
    auto lateSession = CloudClient(relay.address()).claim(newLink(service).code, {"Late", "iphone"});
    ASSERT_TRUE(lateSession);
    const auto lateHello = late.ask(JSONObject{{"op", "scan"}, {"link", link.url()},
                                               {"device", lateSession->device.id}, {"name", "Late"}});
    ASSERT_TRUE(as(lateSession->token).upload({record("hello", lateSession->device.id, lateHello["hello"].stringOr(""))}));
    ASSERT_TRUE(h.until([&] { return !as(lateSession->token).download(0, 0); }));
    EXPECT_FALSE(service.request());
}

TEST_F(ServiceOnRelay, ARemovedPhoneTakesItsHelloWithIt) {
    auto& service = started();
    PhoneStandIn phone;
    auto [ann, scan] = phoneSaysHello(phone, newLink(service), "Ann’s iPhone");
    ASSERT_TRUE(h.until([&] { return service.request().has_value(); }));
    ASSERT_TRUE(h.finish([&, request = *service.request()](auto done) { service.allow(request, done); }));
    // A hello the phone writes again after its pairing, as a phone may.
    ASSERT_TRUE(as(ann.token).upload({record("hello", ann.device.id, scan["hello"].stringOr(""))}));
    const auto before = everything(mac.token);
    const auto* written = find(before, "hello", ann.device.id);
    ASSERT_TRUE(written && written->sealed);
    const auto listed = std::find_if(service.devices().begin(), service.devices().end(),
                                     [&](const CloudDevice& device) { return device.id == ann.device.id; });
    ASSERT_NE(listed, service.devices().end());
    ASSERT_TRUE(h.finish([&, device = *listed](auto done) { service.remove(device, done); }));
    const auto after = everything(mac.token);
    const auto* hello = find(after, "hello", ann.device.id);
    ASSERT_TRUE(hello);
    EXPECT_FALSE(hello->sealed);
}

TEST_F(ServiceOnRelay, InboxFromAPairedPhoneReachesTheClipboardOnce) {
    auto& service = started();
    PhoneStandIn phone;
    auto [ann, scan] = phoneSaysHello(phone, newLink(service), "Ann’s iPhone");
    ASSERT_TRUE(h.until([&] { return service.request().has_value(); }));
    ASSERT_TRUE(h.finish([&, request = *service.request()](auto done) { service.allow(request, done); }));
    const MacKeys keys = *service.keys();

    // A stranger that claimed a code: the relay takes no inbox text of it.
    auto strangerLink = newLink(service);
    auto stranger = CloudClient(relay.address()).claim(strangerLink.code, {"Stranger", "iphone"});
    ASSERT_TRUE(stranger);
    const InboxMessage foreign{"in-0", "not for you", h.loop.now(), "Stranger"};
    EXPECT_EQ(as(stranger->token).upload({record("inbox", "in-0", sealed(phone, keys, "inbox", "in-0", foreign.toJSON()))})
                  .error()
                  .code,
              "not_allowed_yet");

    const std::string text = "  \n" + std::string(100, 'a') + "\n ";
    const InboxMessage message{"in-1", text, h.loop.now(), "Ann"};
    ASSERT_TRUE(as(ann.token).upload({record("inbox", "in-1", sealed(phone, keys, "inbox", "in-1", message.toJSON()))}));
    ASSERT_TRUE(h.until([&] { return !h.pasted.empty(); }));
    EXPECT_EQ(h.pasted, std::vector<std::string>{text});
    ASSERT_EQ(h.notices.size(), 1u);
    EXPECT_EQ(h.notices[0].symbol, "iphone");
    EXPECT_EQ(h.notices[0].title, CloudPhrases::fromPhone.text());
    EXPECT_EQ(h.notices[0].detail, std::string(80, 'a'));
    EXPECT_EQ(h.notices[0].style, IslandNotice::Style::success);
    ASSERT_TRUE(h.until([&] {
        const auto records = everything(mac.token);
        const auto* mine = find(records, "inbox", "in-1");
        return mine && !mine->sealed && !find(records, "inbox", "in-0");
    }));
    EXPECT_EQ(h.defaults.texts(std::string(CloudService::keyHandled)), std::vector<std::string>{"in-1"});

    // A blank text still reaches the clipboard whole; the notice says where it came from.
    const InboxMessage blank{"in-2", " \n\t", h.loop.now(), "Ann"};
    ASSERT_TRUE(as(ann.token).upload({record("inbox", "in-2", sealed(phone, keys, "inbox", "in-2", blank.toJSON()))}));
    ASSERT_TRUE(h.until([&] { return h.pasted.size() == 2; }));
    EXPECT_EQ(h.pasted[1], " \n\t");
    EXPECT_EQ(h.notices.back().detail, CloudPhrases::fromPhoneDetail.text());

    // A restart reads the relay from the start again: handled texts are not pasted twice.
    h.make();
    h.service->start(nullptr);
    ASSERT_TRUE(h.until([&] { return h.service->syncing(); }));
    ASSERT_TRUE(as(ann.token).upload({record("inbox", "in-1", sealed(phone, keys, "inbox", "in-1", message.toJSON()))}));
    ASSERT_TRUE(h.until([&] {
        const auto records = everything(mac.token);
        const auto* again = find(records, "inbox", "in-1");
        return again && !again->sealed;
    }));
    EXPECT_EQ(h.pasted.size(), 2u);
}

TEST_F(ServiceOnRelay, CommandsFromAPairedPhoneRunOnceAndAreRemoved) {
    h.defaults.set("cloudAgentAnswers", std::string("words"));
    auto& service = started();
    PhoneStandIn phone;
    auto [ann, scan] = phoneSaysHello(phone, newLink(service), "Ann’s iPhone");
    ASSERT_TRUE(h.until([&] { return service.request().has_value(); }));
    ASSERT_TRUE(h.finish([&, request = *service.request()](auto done) { service.allow(request, done); }));
    const MacKeys keys = *service.keys();
    const auto write = [&](const RemoteCommand& command) {
        ASSERT_TRUE(as(ann.token).upload(
            {record("command", command.id, sealed(phone, keys, "command", command.id, command.toJSON()))}));
    };
    const auto removed = [&](const std::string& id) {
        return h.until([&] {
            const auto records = everything(mac.token);
            const auto* found = find(records, "command", id);
            return found && !found->sealed;
        });
    };
    RemoteCommand ping;
    ping.id = "cmd-1";
    ping.action = "mac.ping";
    ping.date = h.loop.now();
    ping.from = "Ann’s iPhone";
    write(ping);
    ASSERT_TRUE(removed("cmd-1"));
    EXPECT_EQ(h.defaults.texts(std::string(CloudService::keyHandled)), std::vector<std::string>{"cmd-1"});
    ASSERT_EQ(h.notices.size(), 1u);
    EXPECT_EQ(h.notices[0].title, CloudPhrases::waves.text());
    EXPECT_EQ(h.notices[0].detail, "Ann’s iPhone");
    EXPECT_EQ(h.notices[0].mascot, PandaMood::hello);

    // The same id again: removed, not run twice.
    write(ping);
    ASSERT_TRUE(removed("cmd-1"));
    EXPECT_EQ(h.notices.size(), 1u);

    // Dated half a minute ahead: refused; an answer the desk may take: handed over.
    RemoteCommand ahead = ping;
    ahead.id = "cmd-2";
    ahead.date = h.loop.now() + std::chrono::seconds(30);
    write(ahead);
    RemoteCommand answer;
    answer.id = "cmd-3";
    answer.action = "agent.answer";
    answer.date = h.loop.now();
    answer.from = "Ann’s iPhone";
    answer.target = "q-1";
    answer.choice = "deny";
    answer.text = "not now";
    write(answer);
    ASSERT_TRUE(removed("cmd-2"));
    ASSERT_TRUE(removed("cmd-3"));
    EXPECT_EQ(h.notices.size(), 1u);
    ASSERT_EQ(h.answers.size(), 1u);
    EXPECT_EQ(h.answers[0], std::make_tuple(std::string("q-1"), std::string("deny"), std::optional<std::string>("not now")));
    EXPECT_EQ(h.defaults.texts(std::string(CloudService::keyHandled)),
              (std::vector<std::string>{"cmd-1", "cmd-2", "cmd-3"}));
}

// One tick of the push loop: waits until it pauses, then lets the pause pass.
void tick(ServiceHarness& h) {
    ASSERT_TRUE(h.until([&] { return h.loop.timerCount() > 0; }));
    h.loop.advance(std::chrono::seconds(2));
}

TEST_F(ServiceOnRelay, ThePushLoopSendsTheStatusAtOnceThenOnlyWhenItChangesOrAges) {
    CloudReports::Machine machine;
    machine.cpu = 12;
    machine.memoryFraction = 0.4;
    machine.version = "2.4.1";
    machine.language = "en";
    h.machine = [&] { return std::optional<CloudReports::Machine>(machine); };
    h.presence->lockedValue = false;
    h.presence->idleValue = 3;
    auto& service = started();
    PhoneStandIn phone;
    const MacKeys keys = *service.keys();
    const auto statusRecord = [&] {
        const auto records = everything(mac.token);
        const auto* status = find(records, "status", "mac");
        return status ? std::optional<CloudRecord>(*status) : std::nullopt;
    };

    // Tick 0 sends the status before any pause.
    ASSERT_TRUE(h.until([&] { return service.pushedStatus().has_value(); }));
    auto first = statusRecord();
    ASSERT_TRUE(first && first->sealed);
    const auto opened = phone.ask(JSONObject{{"op", "openRecord"}, {"key", keys.key}, {"epoch", keys.epoch},
                                             {"kind", "status"}, {"id", "mac"}, {"text", *first->sealed}});
    EXPECT_EQ(opened["value"]["name"], JSONValue("Studio"));
    EXPECT_EQ(opened["value"]["cpu"].numberOr(-1), 12);
    EXPECT_EQ(opened["value"]["locked"], JSONValue(false));
    EXPECT_EQ(opened["value"]["version"], JSONValue("2.4.1"));
    EXPECT_TRUE(opened["value"]["uptime"].isNumber());

    // A quiet Mac: thirty ticks and the status stays as it was.
    for (int i = 0; i < 30; ++i)
        tick(h);
    EXPECT_EQ(statusRecord()->rev, first->rev);
    EXPECT_EQ(service.cpuHistory().size(), 30u);

    // A change the phone shows goes out on the next fifteenth tick.
    machine.cpu = 80;
    for (int i = 0; i < 15; ++i)
        tick(h);
    ASSERT_TRUE(h.until([&] { return service.pushedStatus() && service.pushedStatus()->first.cpu == 80; }));
    const auto second = statusRecord();
    EXPECT_GT(second->rev, first->rev);

    // Unchanged, it is sent again once it is 300 s old.
    const base::WallTime sentAt = service.pushedStatus()->second;
    while (h.loop.now() - sentAt < std::chrono::seconds(300))
        tick(h);
    for (int i = 0; i < 15; ++i)
        tick(h);
    ASSERT_TRUE(h.until([&] { return service.pushedStatus()->second > sentAt; }));

    // A timer on the island reaches the live report.
    IslandTimer timer;
    timer.label = "Tea";
    timer.total = 300;
    timer.endsAt = h.loop.now() + std::chrono::seconds(300);
    h.timers = {timer};
    tick(h);
    ASSERT_TRUE(h.until([&] { return service.pushedLive().has_value(); }));
    EXPECT_EQ(service.pushedLive()->timers.size(), 1u);

    // A relay that refuses everything changes no pushed memory, and the ticks go on.
    const auto pushed = service.pushedStatus();
    relay.stop();
    machine.cpu = 5;
    h.timers.clear();
    for (int i = 0; i < 16; ++i)
        tick(h);
    EXPECT_EQ(service.pushedStatus(), pushed);
    EXPECT_EQ(service.pushedLive()->timers.size(), 1u);
}

TEST_F(ServiceOnRelay, ReportsOfFeaturesThatAreNotThereAreTakenBackOnce) {
    auto& first = started();
    PhoneStandIn phone;
    const MacKeys keys = *first.keys();
    // What an earlier run of this Mac left on the relay.
    MediaNow media;
    media.title = "Song";
    media.artist = "Band";
    media.stamp = h.loop.now();
    const CoverReport cover{"Band\x1FSong", "AAAA"};
    LyricsReport lyrics;
    lyrics.track = "Band\x1FSong";
    ClipEntry clip{"clip-1", "text", "hello", h.loop.now(), std::nullopt, false};
    ASSERT_TRUE(as(mac.token).upload({record("media", "mac", sealed(phone, keys, "media", "mac", media.toJSON())),
                                      record("cover", "mac", sealed(phone, keys, "cover", "mac", cover.toJSON())),
                                      record("lyrics", "mac", sealed(phone, keys, "lyrics", "mac", lyrics.toJSON())),
                                      record("clip", "clip-1", sealed(phone, keys, "clip", "clip-1", clip.toJSON()))}));

    auto& service = h.make();
    service.start(nullptr);
    ASSERT_TRUE(h.until([&] {
        const auto records = everything(mac.token);
        for (const char* kind : {"media", "cover", "lyrics"})
            if (const auto* found = find(records, kind, "mac"); !found || found->sealed)
                return false;
        const auto* entry = find(records, "clip", "clip-1");
        return entry && !entry->sealed;
    }));
    const auto records = everything(mac.token);
    EXPECT_LT(find(records, "media", "mac")->rev, find(records, "cover", "mac")->rev);
    EXPECT_LT(find(records, "cover", "mac")->rev, find(records, "lyrics", "mac")->rev);
    ASSERT_TRUE(h.until([&] { return !service.holdsMedia(); }));
    // Once only: later ticks write nothing more.
    const auto revision = as(mac.token).download(0, 0)->rev;
    for (int i = 0; i < 5; ++i)
        tick(h);
    EXPECT_EQ(as(mac.token).download(0, 0)->rev, revision);
}

TEST_F(ServiceOnRelay, ThePairingFlowFromLinkToDone) {
    auto& service = started();
    int closed = 0;
    std::vector<std::string> copied;
    PairModel model(h.loop, service, [&] { ++closed; }, [&](const std::string& text) { copied.push_back(text); });
    using Kind = PairModel::Phase::Kind;
    model.begin();
    EXPECT_EQ(model.phase().kind, Kind::loading);
    ASSERT_TRUE(h.until([&] { return model.phase().kind == Kind::showing; }));
    const PairLink link = model.phase().link;
    model.copy(link);
    EXPECT_TRUE(model.copied());
    EXPECT_EQ(copied, std::vector<std::string>{link.url()});

    PhoneStandIn phone;
    auto [ann, scan] = phoneSaysHello(phone, link, "Ann’s iPhone");
    ASSERT_TRUE(h.until([&] { return service.request().has_value(); }));
    // The 400 ms poll finds the request.
    h.loop.advance(PairModel::pollEvery);
    ASSERT_EQ(model.phase().kind, Kind::confirm);
    EXPECT_EQ(model.phase().request->code, scan["confirm"].stringOr("-"));

    model.allow(*model.phase().request);
    ASSERT_TRUE(h.until([&] { return model.phase().kind == Kind::done; }));
    EXPECT_EQ(model.phase().text, "Ann’s iPhone");
    h.loop.advance(std::chrono::milliseconds(2400));
    EXPECT_EQ(closed, 0);
    h.loop.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(closed, 1);

    // A new flow forgets the copy; "Not mine" turns the phone down; an unused link expires.
    model.begin();
    EXPECT_FALSE(model.copied());
    ASSERT_TRUE(h.until([&] { return model.phase().kind == Kind::showing; }));
    PhoneStandIn other;
    auto [bob, bobScan] = phoneSaysHello(other, model.phase().link, "Bob’s iPhone");
    ASSERT_TRUE(h.until([&] { return service.request().has_value(); }));
    model.confirmWaiting();
    ASSERT_EQ(model.phase().kind, Kind::confirm);
    model.deny(*model.phase().request);
    ASSERT_TRUE(h.until([&] { return model.phase().kind == Kind::failed; }));
    EXPECT_EQ(model.phase().text, CloudPhrases::turnedDown.text());

    model.begin();
    ASSERT_TRUE(h.until([&] { return model.phase().kind == Kind::showing; }));
    const auto expires = model.phase().expires;
    service.shutdown(); // no push loop ticking through the quarter hour
    while (h.loop.now() < expires + PairModel::pollEvery && model.phase().kind == Kind::showing)
        h.loop.advance(PairModel::pollEvery);
    EXPECT_EQ(model.phase().kind, Kind::expired);

    // Signed out, the link cannot be made.
    ASSERT_TRUE(h.finish([&](auto done) { service.signOut(done); }));
    model.begin();
    ASSERT_TRUE(h.until([&] { return model.phase().kind == Kind::failed; }));
    EXPECT_EQ(model.phase().text, CloudPhrases::signedOutByServer.text());
}

TEST_F(ServiceOnRelay, SignOutAlwaysClearsTheLocalSession) {
    auto& service = started();
    const auto keys = service.keys();
    relay.stop(); // the relay cannot be reached any more
    ASSERT_TRUE(h.finish([&](auto done) { service.signOut(done); }));
    EXPECT_FALSE(service.credentials());
    EXPECT_TRUE(service.devices().empty());
    EXPECT_FALSE(service.syncing());
    EXPECT_EQ(service.activity(), CloudService::Activity::idle());
    EXPECT_FALSE(h.vault().load());
    EXPECT_EQ(service.keys(), keys);
    EXPECT_EQ(h.vault().loadKeys(), keys);
    EXPECT_FALSE(service.client());
}

// Allowed while the relay was away, the phone still gets its keyring: at the next start of sync
// (after a restart too) or the next device refresh, whichever comes first.
TEST_F(ServiceOnRelay, AKeyringTheRelayDidNotTakeIsSentAgainUntilItDoes) {
    const auto allowedWhileAway = [&](CloudService& service, PhoneStandIn& phone, const std::string& name) {
        auto [session, scan] = phoneSaysHello(phone, newLink(service), name);
        EXPECT_TRUE(h.until([&] { return service.request().has_value(); }));
        relay.stop();
        const auto request = *service.request();
        EXPECT_TRUE(h.finish([&](auto done) { service.allow(request, done); }));
        EXPECT_FALSE(service.request());
        EXPECT_TRUE(std::any_of(service.keys()->peers.begin(), service.keys()->peers.end(),
                                [&](const PairPeer& peer) { return peer.device == session.device.id; }));
        EXPECT_EQ(service.keyringsOwed(), std::vector<std::string>{session.device.id});
        relay.start();
        EXPECT_EQ(relay.state(), LocalCloudServer::State::running());
        EXPECT_FALSE(find(everything(session.token), "keyring", session.device.id));
        return session;
    };
    const auto keyringOpens = [&](PhoneStandIn& phone, const CloudSession& session, const MacKeys& keys) {
        const auto records = everything(session.token);
        const auto* keyring = find(records, "keyring", session.device.id);
        if (!keyring || !keyring->sealed)
            return false;
        const auto opened = phone.ask(JSONObject{{"op", "keyring"}, {"text", *keyring->sealed}, {"device", session.device.id}});
        const auto* hello = find(records, "hello", session.device.id);
        return opened["key"] == JSONValue(keys.key) && hello && !hello->sealed;
    };

    // Paid at the start of sync after a restart of the program.
    PhoneStandIn ann;
    const CloudSession annSession = allowedWhileAway(started(), ann, "Ann’s iPhone");
    h.service.reset();
    auto& restarted = started();
    ASSERT_TRUE(h.until([&] { return keyringOpens(ann, annSession, *restarted.keys()); }));
    ASSERT_TRUE(h.until([&] { return restarted.keyringsOwed().empty(); }));

    // Paid by the next device refresh; a refresh while the relay is still away keeps it owed.
    PhoneStandIn bob;
    restarted.shutdown();
    h.defaults.set(std::string(CloudService::keyMobile), false);
    h.service.reset();
    auto& quiet = h.make();
    quiet.start(nullptr);
    ASSERT_TRUE(h.until([&] { return !quiet.devices().empty(); }));
    h.defaults.set(std::string(CloudService::keyMobile), true);
    ASSERT_TRUE(h.finish([&](auto done) { quiet.refreshDevices(done); }));
    ASSERT_TRUE(quiet.syncing());
    const CloudSession bobSession = allowedWhileAway(quiet, bob, "Bob’s iPhone");
    quiet.shutdown();
    h.defaults.set(std::string(CloudService::keyMobile), false);
    relay.stop();
    ASSERT_TRUE(h.finish([&](auto done) { quiet.refreshDevices(done); }));
    EXPECT_EQ(quiet.keyringsOwed(), std::vector<std::string>{bobSession.device.id});
    relay.start();
    ASSERT_TRUE(h.finish([&](auto done) { quiet.refreshDevices(done); }));
    EXPECT_FALSE(quiet.syncing());
    EXPECT_TRUE(quiet.keyringsOwed().empty());
    EXPECT_TRUE(keyringOpens(bob, bobSession, *quiet.keys()));
    EXPECT_TRUE(keyringOpens(ann, annSession, *quiet.keys()));
}

// The relay on this machine serves phones on the local network while this machine syncs
// through it, and stops when the sync stops.
TEST_F(ServiceOnRelay, TheLocalNetworkIsServedWhileTheSyncRunsThroughThisMachinesRelay) {
    const int own = freePort();
    h.local = [&] {
        return std::make_unique<LocalCloudServer>(folder.path() / "Own", own, std::filesystem::path(RELAY_SCRIPT),
                                                  loopbackOnly());
    };
    auto& service = h.make();
    service.local().start();
    ASSERT_EQ(service.local().state(), LocalCloudServer::State::running());
    const auto session = CloudClient(service.local().address())
                             .registerAccount("ann@example.org", "correct horse", service.local().invite(), {"Studio", "mac"});
    ASSERT_TRUE(session);
    CloudCredentials credentials;
    credentials.servers = {service.local().address()};
    credentials.token = session->token;
    credentials.email = session->account.email;
    credentials.device = session->device.id;
    ASSERT_TRUE(h.vault().save(credentials));
    const auto fromNetwork = [&] { return rawRequest(own, "GET", "/v1/health", {}, std::nullopt, "127.0.0.2").status; };
    EXPECT_EQ(fromNetwork(), 503);

    h.defaults.set(std::string(CloudService::keyMobile), true);
    service.start(nullptr);
    ASSERT_TRUE(h.until([&] { return service.syncing(); }));
    EXPECT_TRUE(service.usesLocalServer());
    ASSERT_TRUE(h.until([&] { return fromNetwork() == 200; }));

    h.defaults.set(std::string(CloudService::keyMobile), false);
    ASSERT_TRUE(h.finish([&](auto done) { service.refreshDevices(done); }));
    EXPECT_FALSE(service.syncing());
    ASSERT_TRUE(h.until([&] { return fromNetwork() == 503; }));
    // This computer is still served.
    EXPECT_TRUE(CloudClient(service.local().address(), session->token).account());
    service.shutdown();
}

} // namespace

// --- the reports of the features the program has, read back by the phone

namespace {

CloudReports::ClipItem clipItem(std::string id, std::string text, base::WallTime date) {
    CloudReports::ClipItem item;
    item.id = std::move(id);
    item.kind = "text";
    item.text = std::move(text);
    item.date = date;
    return item;
}

int revision(const std::vector<CloudRecord>& records, const std::string& kind, const std::string& id) {
    for (const auto& record : records)
        if (record.kind == kind && record.id == id)
            return static_cast<int>(record.rev.value_or(-1));
    return -1;
}

bool held(const std::vector<CloudRecord>& records, const std::string& kind, const std::string& id) {
    for (const auto& record : records)
        if (record.kind == kind && record.id == id)
            return record.sealed.has_value();
    return false;
}

QImage decoded(const std::string& base64) {
    return QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(base64)));
}

} // namespace

TEST_F(ServiceOnRelay, ClipboardEntriesFollowTheHistory) {
    for (int i = 0; i < 31; ++i)
        h.clips.push_back(clipItem("c" + std::to_string(i), "text " + std::to_string(i), h.loop.now()));
    CloudReports::ClipItem picture = clipItem("picture", "a.png", h.loop.now());
    picture.kind = "image";
    h.clips.insert(h.clips.begin(), picture);
    auto& service = started();
    PhoneStandIn phone;
    const MacKeys keys = *service.keys();

    ASSERT_TRUE(h.until([&] { return service.pushedClips().size() == 30; }));
    auto records = everything(mac.token);
    EXPECT_TRUE(held(records, "clip", "c0"));
    EXPECT_TRUE(held(records, "clip", "c29"));
    EXPECT_FALSE(held(records, "clip", "c30"));
    EXPECT_FALSE(held(records, "clip", "picture"));
    const auto opened = phone.ask(JSONObject{{"op", "openRecord"}, {"key", keys.key}, {"epoch", keys.epoch},
                                             {"kind", "clip"}, {"id", "c0"},
                                             {"text", *find(records, "clip", "c0")->sealed}});
    EXPECT_EQ(opened["value"]["text"], JSONValue("text 0"));

    // Pinning sends that one entry again, nothing else.
    const int pinnedBefore = revision(records, "clip", "c1");
    const int otherBefore = revision(records, "clip", "c2");
    h.clips[2].pinned = true;
    tick(h);
    ASSERT_TRUE(h.until([&] { return service.pushedClips().at("c1").pinned; }));
    records = everything(mac.token);
    EXPECT_GT(revision(records, "clip", "c1"), pinnedBefore);
    EXPECT_EQ(revision(records, "clip", "c2"), otherBefore);

    // Leaving the history deletes the record; the next eligible entry takes its place.
    h.clips.erase(h.clips.begin() + 3);
    tick(h);
    ASSERT_TRUE(h.until([&] { return !service.pushedClips().contains("c2") && service.pushedClips().contains("c30"); }));
    records = everything(mac.token);
    EXPECT_FALSE(held(records, "clip", "c2"));
    EXPECT_TRUE(held(records, "clip", "c30"));

    // Turning clipboard sync off deletes every entry sent before.
    service.setSyncClipboard(false);
    tick(h);
    ASSERT_TRUE(h.until([&] { return service.pushedClips().empty(); }));
    records = everything(mac.token);
    for (const auto& record : records) {
        if (record.kind == "clip") {
            EXPECT_FALSE(record.sealed) << record.id;
        }
    }
}

TEST_F(ServiceOnRelay, MediaCoverAndLyricsFollowTheTrack) {
    QImage art(600, 400, QImage::Format_RGB32);
    art.fill(Qt::red);
    CloudReports::Playing playing;
    playing.track.title = "Song";
    playing.track.artist = "Band";
    playing.track.duration = 200;
    playing.track.rate = 1;
    playing.track.playing = true;
    playing.track.elapsed = 10;
    playing.track.readAt = h.loop.now();
    playing.app = "Music";
    playing.artwork = art;
    h.playing = playing;
    h.output = CloudReports::Output{"Speakers", 0.5, false};
    h.lyrics.state = CloudReports::Lyrics::State::synced;
    h.lyrics.lines = {{1, "la"}, {2, "la la"}};
    auto& service = started();
    PhoneStandIn phone;
    const MacKeys keys = *service.keys();
    const std::string key = "Band\x1FSong";
    const auto open = [&](const std::string& kind) {
        const auto records = everything(mac.token);
        const auto* record = find(records, kind, "mac");
        if (!record || !record->sealed)
            return JSONValue();
        return phone.ask(JSONObject{{"op", "openRecord"}, {"key", keys.key}, {"epoch", keys.epoch}, {"kind", kind},
                                    {"id", "mac"}, {"text", *record->sealed}})["value"];
    };

    ASSERT_TRUE(h.until([&] { return service.pushedMedia() && service.pushedLyrics() && held(everything(mac.token), "cover", "mac"); }));
    const JSONValue media = open("media");
    EXPECT_EQ(media["title"], JSONValue("Song"));
    EXPECT_EQ(media["output"], JSONValue("Speakers"));
    EXPECT_EQ(media["volume"].numberOr(-1), 0.5);
    EXPECT_EQ(decoded(media["artwork"].stringOr("")).size(), QSize(160, 160));
    const JSONValue cover = open("cover");
    EXPECT_EQ(cover["track"], JSONValue(key));
    EXPECT_EQ(decoded(cover["image"].stringOr("")).size(), QSize(600, 600));
    EXPECT_EQ(open("lyrics")["lines"].size(), 2u);

    // Playing on undisturbed sends nothing; a volume step below 0.02 neither.
    auto records = everything(mac.token);
    const int mediaRev = revision(records, "media", "mac");
    h.output->volume = 0.51;
    for (int i = 0; i < 5; ++i)
        tick(h);
    EXPECT_EQ(revision(everything(mac.token), "media", "mac"), mediaRev);
    EXPECT_EQ(revision(everything(mac.token), "cover", "mac"), revision(records, "cover", "mac"));

    // A seek of 5 s goes out on the next tick.
    h.playing->track.elapsed += 5;
    tick(h);
    ASSERT_TRUE(h.until([&] { return revision(everything(mac.token), "media", "mac") > mediaRev; }));

    // Lyrics still loading for the same track stay on the relay.
    h.lyrics = {CloudReports::Lyrics::State::loading, {}, std::nullopt};
    tick(h);
    tick(h);
    EXPECT_TRUE(service.pushedLyrics());
    EXPECT_TRUE(held(everything(mac.token), "lyrics", "mac"));

    // Nothing playing: media, then cover, then lyrics go, once each.
    h.playing.reset();
    tick(h);
    ASSERT_TRUE(h.until([&] { return !service.holdsMedia(); }));
    records = everything(mac.token);
    EXPECT_FALSE(held(records, "media", "mac"));
    EXPECT_LT(revision(records, "media", "mac"), revision(records, "cover", "mac"));
    EXPECT_LT(revision(records, "cover", "mac"), revision(records, "lyrics", "mac"));

    // A small picture gives the small cover only, and the big one is not tried again.
    QImage small(200, 200, QImage::Format_RGB32);
    small.fill(Qt::blue);
    playing.track.title = "Other";
    playing.track.readAt = h.loop.now();
    playing.artwork = small;
    h.playing = playing;
    tick(h);
    ASSERT_TRUE(h.until([&] { return service.pushedMedia() && service.pushedMedia()->artwork; }));
    for (int i = 0; i < 3; ++i)
        tick(h);
    h.loop.runPending();
    EXPECT_EQ(service.pushedCover(), std::optional<std::string>("Band\x1FOther"));
    EXPECT_FALSE(held(everything(mac.token), "cover", "mac"));
}

TEST_F(ServiceOnRelay, WorkDownloadsIconsAndTheFrontApp) {
    // Two applications with desktop entries: this test program, in front, and a terminal.
    TempFolder data;
    std::filesystem::create_directories(data.path() / "applications");
    QImage red(128, 64, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString((data.path() / "red.png").string())));
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const auto writeEntry = [&](const std::string& id, const std::string& body) {
        std::ofstream(data.path() / "applications" / (id + ".desktop")) << body;
    };
    writeEntry("tester", "[Desktop Entry]\nType=Application\nName=Tester\nName[ru]=Тестер\nIcon=" +
                             (data.path() / "red.png").string() + "\nExec=" + self.filename().string() + " %U\n");
    writeEntry("term", "[Desktop Entry]\nType=Application\nName=Term\nIcon=" + (data.path() / "red.png").string() +
                           "\nExec=env LANG=C /usr/bin/term\n");
    h.icons = std::make_shared<CloudIcons>(std::vector<std::filesystem::path>{data.path()});
    h.presence->frontValue = static_cast<std::int32_t>(getpid());

    CloudReports::Machine machine;
    machine.cpu = 20;
    machine.language = "ru";
    machine.busiest = {{"Tester", 30, (data.path() / "applications" / "tester.desktop").string()},
                       {"Loose", 10, std::nullopt}};
    h.machine = [&] { return std::optional<CloudReports::Machine>(machine); };
    h.usage = std::vector<CloudReports::Usage>{{"Tester", 600, "editor", 100, "tester"},
                                               {"Term", 300, "other", 0, "term"}};
    h.downloads = {{"d-1", "big.iso", 1'000'000, 100'000'000, 30}};
    auto& service = started();
    PhoneStandIn phone;
    const MacKeys keys = *service.keys();
    const auto open = [&](const std::string& kind) {
        const auto records = everything(mac.token);
        const auto* record = find(records, kind, "mac");
        if (!record || !record->sealed)
            return JSONValue();
        return phone.ask(JSONObject{{"op", "openRecord"}, {"key", keys.key}, {"epoch", keys.epoch}, {"kind", kind},
                                    {"id", "mac"}, {"text", *record->sealed}})["value"];
    };

    ASSERT_TRUE(h.until([&] { return service.pushedStatus() && service.pushedWork() && service.pushedLive(); }));
    const JSONValue status = open("status");
    EXPECT_EQ(status["front"], JSONValue("Тестер"));
    ASSERT_EQ(status["apps"].size(), 2u);
    const QImage icon = decoded(status["apps"][0]["icon"].stringOr(""));
    EXPECT_EQ(icon.size(), QSize(64, 64));
    EXPECT_EQ(icon.pixelColor(32, 32), QColor(Qt::red));
    EXPECT_EQ(icon.pixelColor(32, 4).alpha(), 0); // fitted, not stretched
    EXPECT_TRUE(status["apps"][1]["icon"].isNull());
    // The memory keeps the status without its icons.
    EXPECT_FALSE((*service.pushedStatus()->first.apps)[0].icon);

    // The work report: the terminal's icon, the tester's held back (it just went with the status).
    const JSONValue work = open("work");
    EXPECT_EQ(work["active"].numberOr(0), 900);
    ASSERT_EQ(work["apps"].size(), 2u);
    EXPECT_TRUE(work["apps"][0]["icon"].isNull());
    EXPECT_EQ(decoded(work["apps"][1]["icon"].stringOr("")).size(), QSize(64, 64));
    EXPECT_EQ(open("live")["downloads"].size(), 1u);

    // 29 s more a minute later is not sent; a new app is.
    const int workRev = revision(everything(mac.token), "work", "mac");
    (*h.usage)[0].seconds += 29;
    for (int i = 0; i < 30; ++i)
        tick(h);
    h.loop.runPending();
    EXPECT_EQ(revision(everything(mac.token), "work", "mac"), workRev);
    h.usage->push_back({"Notes", 5, "other", 0, "notes"});
    for (int i = 0; i < 30; ++i)
        tick(h);
    ASSERT_TRUE(h.until([&] { return service.pushedWork()->apps.size() == 3; }));

    // Agents off takes the work report back.
    service.setSyncAgents(false);
    for (int i = 0; i < 30; ++i)
        tick(h);
    ASSERT_TRUE(h.until([&] { return !service.pushedWork(); }));
    EXPECT_FALSE(held(everything(mac.token), "work", "mac"));
}

TEST_F(ServiceOnRelay, MediaVolumeAndAgentTaskCommands) {
    h.defaults.set(std::string(CloudService::keyAgentTasks), true);
    CloudReports::Playing playing;
    playing.track.title = "Song";
    playing.track.duration = 200;
    h.playing = playing;
    TempFolder projects;
    const auto shop = projects.path() / "shop";
    const auto away = projects.path() / "away";
    std::filesystem::create_directories(shop);
    std::filesystem::create_directories(away);
    std::filesystem::create_directory_symlink(away, shop / "out");
    h.offer = {{AgentKind::claude}, {shop.string()}};
    h.offeredFolders = {std::filesystem::canonical(shop).string()};
    AgentResult earlier;
    earlier.id = "r0";
    earlier.kind = "claude";
    earlier.session = "s-away";
    earlier.folder = away.string();
    h.results = {earlier};
    auto& service = started();
    PhoneStandIn phone;
    auto [ann, scan] = phoneSaysHello(phone, newLink(service), "Ann’s iPhone");
    ASSERT_TRUE(h.until([&] { return service.request().has_value(); }));
    ASSERT_TRUE(h.finish([&, request = *service.request()](auto done) { service.allow(request, done); }));
    const MacKeys keys = *service.keys();
    int next = 0;
    const auto send = [&](RemoteCommand command) {
        command.id = "cmd-" + std::to_string(++next);
        command.date = h.loop.now();
        command.from = "Ann’s iPhone";
        ASSERT_TRUE(as(ann.token).upload(
            {record("command", command.id, sealed(phone, keys, "command", command.id, command.toJSON()))}));
        ASSERT_TRUE(h.until([&] {
            const auto records = everything(mac.token);
            const auto* found = find(records, "command", command.id);
            return found && !found->sealed;
        }));
    };
    const auto action = [](std::string name, std::optional<double> value = std::nullopt) {
        RemoteCommand command;
        command.action = std::move(name);
        command.value = value;
        return command;
    };

    send(action("media.toggle"));
    send(action("media.next"));
    send(action("media.seek", 30));
    send(action("media.seek", 500));
    send(action("volume.set", 0.35));
    send(action("volume.set", 1.2)); // refused by the gate
    EXPECT_EQ(h.mediaVerbs, (std::vector<std::string>{"toggle", "next"}));
    EXPECT_EQ(h.seeks, (std::vector<double>{0.15, 1.0}));
    EXPECT_EQ(h.volumes, std::vector<double>{0.35});
    h.playing.reset();
    send(action("media.seek", 30)); // nothing playing: nothing happens
    EXPECT_EQ(h.seeks.size(), 2u);

    const auto task = [&](std::string kind, std::filesystem::path project, std::optional<std::string> resume = {}) {
        RemoteCommand command = action("agent.start");
        command.kind = std::move(kind);
        command.project = project.string();
        command.text = "Fix the cart";
        if (resume)
            command.resume = *resume;
        return command;
    };
    const std::string canonicalShop = std::filesystem::canonical(shop).string();
    const std::string canonicalAway = std::filesystem::canonical(away).string();
    struct Case {
        RemoteCommand command;
        std::optional<std::string> folder; // where it started; none: refused
        std::optional<std::string> resumed;
        const char* what;
    };
    const std::vector<Case> cases = {
        {task("claude", shop / "." ), canonicalShop, std::nullopt, "an offered folder, as the phone spells it"},
        {task("codex", shop), std::nullopt, std::nullopt, "no launcher for the kind"},
        {task("claude", away), std::nullopt, std::nullopt, "a folder not on offer"},
        {task("claude", shop / "out"), std::nullopt, std::nullopt, "a link out of an offered folder"},
        {task("claude", projects.path() / "missing"), std::nullopt, std::nullopt, "no such folder"},
        {task("claude", away, "s-other"), std::nullopt, std::nullopt, "a session of no run there"},
        {task("claude", away, "s-away"), canonicalAway, "s-away", "the folder of the run it resumes"},
    };
    for (const auto& c : cases) {
        const auto startedBefore = h.started.size();
        const auto noticesBefore = h.notices.size();
        send(c.command);
        ASSERT_EQ(h.notices.size(), noticesBefore + 1) << c.what;
        const IslandNotice& notice = h.notices.back();
        if (c.folder) {
            ASSERT_EQ(h.started.size(), startedBefore + 1) << c.what;
            EXPECT_EQ(std::get<2>(h.started.back()), *c.folder) << c.what;
            EXPECT_EQ(std::get<3>(h.started.back()), c.resumed) << c.what;
            EXPECT_EQ(std::get<1>(h.started.back()), "Fix the cart");
            EXPECT_EQ(notice.title, CloudPhrases::taskFromPhone.text()) << c.what;
            EXPECT_EQ(notice.detail, std::string(agentTitle(AgentKind::claude)) + " · " +
                                         std::filesystem::path(*c.folder).filename().string());
            EXPECT_EQ(notice.style, IslandNotice::Style::success);
        } else {
            EXPECT_EQ(h.started.size(), startedBefore) << c.what;
            EXPECT_EQ(notice.title, CloudPhrases::taskRefused.text()) << c.what;
            EXPECT_EQ(notice.detail, "Ann’s iPhone") << c.what;
            EXPECT_EQ(notice.style, IslandNotice::Style::warning);
        }
    }
    // A launch that failed in the terminal shows the warning with the agent and the folder.
    h.outcome = AgentLauncher::Outcome::Kind::failed;
    send(task("claude", shop));
    EXPECT_EQ(h.notices.back().title, CloudPhrases::taskRefused.text());
    EXPECT_EQ(h.notices.back().detail, std::string(agentTitle(AgentKind::claude)) + " · shop");
}

// --- signing in with e-mail and password, on the server on this machine and on another one

namespace {

class PasswordSignIn : public ::testing::Test {
protected:
    // The service, its own server on this machine on a port of the test's (loopback only).
    CloudService& made() {
        h.local = [this] {
            return std::make_unique<LocalCloudServer>(folder.path() / "Own", port, std::filesystem::path(RELAY_SCRIPT),
                                                      loopbackOnly());
        };
        auto& service = h.make();
        service.start(nullptr);
        return service;
    }
    bool signIn(CloudService& service, const std::string& email, const std::string& password,
                const std::string& address = {}) {
        return h.finish([&](auto done) { service.signInWithPassword(email, password, address, done); });
    }
    void TearDown() override {
        if (h.service)
            h.service->shutdown();
        h.service.reset();
    }

    ServiceHarness h;
    TempFolder folder;
    int port = freePort();
};

} // namespace

TEST_F(PasswordSignIn, ThisComputerStartsItsServerMakesTheAccountOnceAndSignsIn) {
    auto& service = made();
    service.chooseRelay(CloudService::Relay::thisComputer);
    EXPECT_EQ(h.defaults.boolean(std::string(CloudService::keyLocalServer)), true);
    ASSERT_TRUE(h.until([&] { return service.localState() == LocalCloudServer::State::running(); }))
        << service.localState().text;

    // The first sign-in with an address makes its account on the server.
    ASSERT_TRUE(signIn(service, "  Ann@Example.org ", "correct horse"));
    EXPECT_EQ(service.password(), CloudService::PasswordState::idle()) << service.password().text;
    ASSERT_TRUE(service.signedIn());
    EXPECT_TRUE(service.usesLocalServer());
    const auto stored = h.vault().load();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->servers, std::vector<std::string>{service.local().address()});
    EXPECT_EQ(stored->email, "ann@example.org");
    ASSERT_TRUE(service.keys());
    EXPECT_EQ(service.keys()->email, std::optional<std::string>("ann@example.org"));
    ASSERT_EQ(service.devices().size(), 1u);
    EXPECT_EQ(service.devices()[0].name, "Studio");
    EXPECT_EQ(service.devices()[0].kind, "mac");
    CloudClient server(service.local().address());
    EXPECT_TRUE(server.signIn("ann@example.org", "correct horse", {"Other", "mac"}));

    // A wrong password later: refused, and no second account is made.
    ASSERT_TRUE(h.finish([&](auto done) { service.signOut(done); }));
    ASSERT_TRUE(signIn(service, "ann@example.org", "wrong horse"));
    EXPECT_EQ(service.password(), CloudService::PasswordState::failed(std::string(CloudPhrases::wrongPassword.text())));
    EXPECT_FALSE(service.signedIn());
    EXPECT_FALSE(h.vault().load());
    const auto again = server.registerAccount("ann@example.org", "wrong horse", service.local().invite(), {"Other", "mac"});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().status, 409);

    ASSERT_TRUE(signIn(service, "ann@example.org", "correct horse"));
    EXPECT_TRUE(service.signedIn());
    EXPECT_EQ(service.password(), CloudService::PasswordState::idle());
    // Signed in, nothing more is signed in to.
    ASSERT_TRUE(signIn(service, "bob@example.org", "correct horse"));
    EXPECT_EQ(service.credentials()->email, "ann@example.org");
    EXPECT_FALSE(server.signIn("bob@example.org", "correct horse", {"Other", "mac"}));
}

TEST_F(PasswordSignIn, AnotherServerIsSignedInToAtTheAddressTyped) {
    LocalCloudServer elsewhere(folder.path() / "Elsewhere", freePort(), std::filesystem::path(RELAY_SCRIPT),
                               loopbackOnly());
    elsewhere.start();
    ASSERT_EQ(elsewhere.state(), LocalCloudServer::State::running()) << elsewhere.state().text;
    ASSERT_TRUE(CloudClient(elsewhere.address())
                    .registerAccount("bo@example.org", "correct horse", elsewhere.invite(), {"Laptop", "mac"}));
    const std::string portText = std::to_string(elsewhere.port());

    auto& service = made();
    service.chooseRelay(CloudService::Relay::other);
    for (const std::string& bad : {"ftp://127.0.0.1:" + portText, "http://bo@127.0.0.1:" + portText,
                                  "http://127.0.0.1:" + portText + "/v1", "http://127.0.0.1:" + portText + "/?a=1",
                                  "http://192.0.2.1:" + portText, "127.0.0.1:" + portText}) {
        ASSERT_TRUE(signIn(service, "bo@example.org", "correct horse", bad));
        EXPECT_EQ(service.password(), CloudService::PasswordState::failed(std::string(CloudPhrases::badRelayAddress.text())))
            << bad;
        EXPECT_EQ(service.remoteAddress(), "") << bad;
        EXPECT_FALSE(service.signedIn());
    }

    // Another server makes no account: a wrong password is only refused.
    ASSERT_TRUE(signIn(service, "bo@example.org", "wrong horse", "http://127.0.0.1:" + portText));
    EXPECT_EQ(service.password(), CloudService::PasswordState::failed(std::string(CloudPhrases::wrongPassword.text())));
    ASSERT_TRUE(signIn(service, "new@example.org", "correct horse", "http://127.0.0.1:" + portText));
    EXPECT_EQ(service.password(), CloudService::PasswordState::failed(std::string(CloudPhrases::wrongPassword.text())));
    EXPECT_FALSE(CloudClient(elsewhere.address()).signIn("new@example.org", "correct horse", {"Other", "mac"}));

    ASSERT_TRUE(signIn(service, "bo@example.org", "correct horse", " http://127.0.0.1:" + portText + "/ "));
    ASSERT_TRUE(service.signedIn()) << service.password().text;
    EXPECT_EQ(service.remoteAddress(), "http://127.0.0.1:" + portText);
    EXPECT_EQ(h.defaults.text(std::string(CloudService::keyServer)), "http://127.0.0.1:" + portText);
    EXPECT_EQ(service.credentials()->servers, std::vector<std::string>{"http://127.0.0.1:" + portText});
    EXPECT_FALSE(service.usesLocalServer());
    EXPECT_FALSE(service.usesOstrelCloud());
    EXPECT_EQ(service.relayChoice(), CloudService::Relay::other);
    // This machine's own server was never started.
    EXPECT_EQ(service.localState(), LocalCloudServer::State::off());
    ASSERT_TRUE(h.until([&] { return service.devices().size() == 2; }));
    service.shutdown();
    elsewhere.stop();
}

TEST_F(PasswordSignIn, APortTakenByAnotherProgramFailsBeforeAnyPasswordGoes) {
    httplib::Server other;
    std::mutex mutex;
    std::vector<std::string> arrived;
    other.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex);
            arrived.push_back(req.method + " " + req.path + " " + req.body);
        }
        res.set_content(R"({"ok":true,"service":"pelmora-cloud","version":"1.0","registration":"invite"})",
                        "application/json");
        return httplib::Server::HandlerResponse::Handled;
    });
    ASSERT_TRUE(other.bind_to_port("127.0.0.1", port));
    std::thread serving([&] { other.listen_after_bind(); });
    while (!other.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    auto& service = made();
    service.chooseRelay(CloudService::Relay::thisComputer);
    ASSERT_TRUE(signIn(service, "ann@example.org", "correct horse"));
    EXPECT_EQ(service.password(), CloudService::PasswordState::failed(std::string(CloudPhrases::portTaken.text())));
    EXPECT_FALSE(service.signedIn());
    ASSERT_TRUE(h.until([&] { return service.localState().kind == LocalCloudServer::State::Kind::failed; }));
    EXPECT_EQ(service.localState().text, CloudPhrases::portTaken.text());
    other.stop();
    serving.join();
    std::lock_guard lock(mutex);
    ASSERT_FALSE(arrived.empty());
    for (const auto& request : arrived)
        EXPECT_TRUE(request.starts_with("GET /v1/health ")) << request;
}

namespace {

// A program on the port once the relay there is gone, keeping every request's path and token.
class PortTaker {
public:
    explicit PortTaker(int port) {
        // The relay's socket closes with its process; a bind may find it still there for a moment,
        // and a server takes one try at binding, so each try has a server of its own.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            m_server = std::make_unique<httplib::Server>();
            // The killed relay's connections wait out TIME_WAIT on the port; a program that takes
            // a port, as any server does, binds over them.
            m_server->set_socket_options([](int fd) {
                int yes = 1;
                (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            });
            if ((m_bound = m_server->bind_to_port("127.0.0.1", port)) || std::chrono::steady_clock::now() > end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!m_bound)
            return;
        m_server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(m_mutex);
                m_arrived.push_back(req.method + " " + req.path);
                if (req.has_header("Authorization"))
                    m_tokens.push_back(req.method + " " + req.path);
            }
            res.set_content(R"({"ok":true,"service":"pelmora-cloud","version":"1.0","registration":"invite"})",
                            "application/json");
            return httplib::Server::HandlerResponse::Handled;
        });
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        while (!m_server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PortTaker() {
        m_server->stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool bound() const { return m_bound; }
    std::vector<std::string> arrived() {
        std::lock_guard lock(m_mutex);
        return m_arrived;
    }
    std::vector<std::string> tokens() {
        std::lock_guard lock(m_mutex);
        return m_tokens;
    }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    bool m_bound = false;
    std::mutex m_mutex;
    std::vector<std::string> m_arrived;
    std::vector<std::string> m_tokens;
};

} // namespace

TEST_F(PasswordSignIn, NoTokenGoesToAProgramThatTookThePortOfTheRelayThatStopped) {
    h.defaults.set(std::string(CloudService::keyMobile), true);
    auto& service = made();
    service.chooseRelay(CloudService::Relay::thisComputer);
    ASSERT_TRUE(signIn(service, "ann@example.org", "correct horse"));
    ASSERT_TRUE(service.signedIn()) << service.password().text;
    ASSERT_TRUE(h.until([&] { return service.syncing() && service.activity().kind == CloudService::Activity::Kind::synced; }));

    // The relay dies; before the program hears of it, another program takes the port. On a busy
    // machine the relay's own restart may win the port first: then it dies again.
    std::unique_ptr<PortTaker> taking;
    for (int attempt = 0; attempt < 5 && !(taking && taking->bound()); ++attempt) {
        taking.reset();
        // A relay restarted meanwhile dies too; one not running (waiting to be restarted) is let be.
        if (const auto pid = service.local().processId())
            (void)kill(*pid, SIGKILL);
        else
            ASSERT_GT(attempt, 0) << "no relay ran";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (service.local().state().kind == LocalCloudServer::State::Kind::running &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        taking = std::make_unique<PortTaker>(port);
    }
    ASSERT_TRUE(taking && taking->bound());
    PortTaker& taker = *taking;

    // The sync, the devices, the card and a pairing all try, a few rounds of back-off long.
    const auto portTaken = CloudService::Activity::failed(std::string(CloudPhrases::portTaken.text()));
    ASSERT_TRUE(h.until([&] { return service.activity() == portTaken; })) << service.activity().text;
    for (int round = 0; round < 4; ++round) {
        service.prepare();
        ASSERT_TRUE(h.finish([&](auto done) { service.refreshDevices(done); }));
        bool linked = false;
        service.pairingLink([&](CloudService::LinkAnswer answer) {
            EXPECT_FALSE(answer);
            linked = true;
        });
        ASSERT_TRUE(h.until([&] { return linked; }));
        h.loop.advance(std::chrono::seconds(static_cast<int>(CloudService::longestDelay)));
        // On a loaded machine a call may fail only after the clock moved on: its retry then
        // waits on the clock, which goes on moving while the answer is awaited.
        ASSERT_TRUE(h.until([&] {
            if (service.activity() == portTaken)
                return true;
            h.loop.advance(std::chrono::milliseconds(100));
            return false;
        })) << "activity " << int(service.activity().kind) << " \"" << service.activity().text << "\", "
            << h.loop.timerCount() << " timers";
    }
    EXPECT_TRUE(service.signedIn());
    EXPECT_FALSE(taker.arrived().empty());
    EXPECT_EQ(taker.tokens(), std::vector<std::string>{});
}

// Once the program that took the port leaves, the relay on this computer has it back within a
// few seconds however long the port was held, and the sync goes on; the card said why meanwhile.
TEST_F(PasswordSignIn, TheRelayTakesItsPortBackSoonAfterAProgramHeldIt) {
    h.defaults.set(std::string(CloudService::keyMobile), true);
    auto& service = made();
    service.chooseRelay(CloudService::Relay::thisComputer);
    ASSERT_TRUE(signIn(service, "ann@example.org", "correct horse"));
    ASSERT_TRUE(h.until([&] { return service.syncing() && service.activity().kind == CloudService::Activity::Kind::synced; }));

    std::unique_ptr<PortTaker> taking;
    for (int attempt = 0; attempt < 5 && !(taking && taking->bound()); ++attempt) {
        taking.reset();
        if (const auto pid = service.local().processId())
            (void)kill(*pid, SIGKILL);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (service.local().state().kind == LocalCloudServer::State::Kind::running &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        taking = std::make_unique<PortTaker>(port);
    }
    ASSERT_TRUE(taking && taking->bound());
    const auto portTaken = CloudService::Activity::failed(std::string(CloudPhrases::portTaken.text()));
    // Held for a long while: round after round of trying.
    for (int round = 0; round < 6; ++round) {
        ASSERT_TRUE(h.until([&] { return service.activity() == portTaken; })) << service.activity().text;
        h.loop.advance(std::chrono::seconds(static_cast<int>(CloudService::longestDelay)));
    }
    ASSERT_TRUE(h.until([&] { return service.activity() == portTaken; })) << service.activity().text;

    // The program's clock runs with the real one now: the relay's start takes real time.
    taking.reset();
    const auto left = std::chrono::steady_clock::now();
    bool back = false;
    // Back means the sync is under way again: a record written to the relay reaches it.
    const auto credentials = h.vault().load();
    ASSERT_TRUE(credentials);
    bool written = false;
    while (!back && std::chrono::steady_clock::now() - left < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        h.loop.advance(std::chrono::milliseconds(100));
        h.loop.runPending();
        if (service.local().state().kind != LocalCloudServer::State::Kind::running)
            continue;
        if (!written)
            written = static_cast<bool>(CloudClient(service.local().address(), credentials->token)
                                            .upload({record("touch", "t1", "dG91Y2g")}));
        back = written && service.activity().kind == CloudService::Activity::Kind::synced;
    }
    EXPECT_TRUE(back) << "10 s after the port was free the relay is " << static_cast<int>(service.local().state().kind)
                      << " (" << service.local().state().text << "), the card shows "
                      << static_cast<int>(service.activity().kind) << " (" << service.activity().text << ")";
}

TEST_F(PasswordSignIn, AnAddressTypedButMalformedIsCalledNotValidAndGoesNowhere) {
    auto& service = made();
    service.chooseRelay(CloudService::Relay::thisComputer);
    ASSERT_TRUE(h.until([&] { return service.localState() == LocalCloudServer::State::running(); }));
    for (const char* typed : {"ann", "ann@", "@example.org", "ann smith@example.org", "ann@@example.org"}) {
        ASSERT_TRUE(signIn(service, typed, "correct horse"));
        EXPECT_EQ(service.password(), CloudService::PasswordState::failed(std::string(CloudPhrases::badEmail.text())))
            << typed;
        EXPECT_FALSE(service.signedIn());
    }
    ASSERT_TRUE(signIn(service, "   ", "correct horse"));
    EXPECT_EQ(service.password(), CloudService::PasswordState::failed(std::string(CloudPhrases::missingCredentials.text())));
    // Nothing reached the relay: it knows no account and no device.
    const auto invite = service.local().invite();
    ASSERT_TRUE(invite);
    const auto first = CloudClient(service.local().address()).registerAccount("ann@example.org", "correct horse", invite,
                                                                              {"Check", "mac"});
    ASSERT_TRUE(first) << first.error().message;
}

TEST_F(PasswordSignIn, SigningOutAndInAgainListsThisComputerOnce) {
    auto& service = made();
    service.chooseRelay(CloudService::Relay::thisComputer);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(signIn(service, "ann@example.org", "correct horse"));
        ASSERT_TRUE(service.signedIn()) << service.password().text;
        ASSERT_TRUE(h.until([&] { return !service.devices().empty(); }));
        EXPECT_EQ(service.devices().size(), 1u);
        ASSERT_TRUE(h.finish([&](auto done) { service.signOut(done); }));
    }
}
