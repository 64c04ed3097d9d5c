// SPDX-License-Identifier: MIT
// The phone-link card over the service, offscreen, with the relay script run as this computer's relay
// and the phone played by the stand-in reaching it as a device on the local network would: the
// person picks "This computer", signs in with e-mail and password, pairs the phone through the link's
// network address, and records go both ways. Nothing leaves the loopback network.
#include "CardInput.h"
#include "CloudServiceKit.h"
#include "PhoneStandIn.h"

#include "phonelink/CloudCard.h"
#include "phonelink/CloudPhrases.h"
#include "phonelink/WebAddress.h"

#include <QAbstractButton>
#include <QLabel>

#include <Base/Clock.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelmora;
using namespace pelmora::test;
using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

// The address the relay takes for another device on the network, and the one the link names.
const std::string kNetworkSide = "127.0.0.2";

// Carries the phone's requests as they reach this computer's relay from the local network: to the
// server on 127.0.0.1 from 127.0.0.2, which is where the link the phone scanned points.
class FromTheNetwork final : public CloudTransport {
public:
    base::Result<base::HttpResponse, base::HttpError> fetch(const base::HttpRequest& request,
                                                            std::stop_token) const override {
        const auto address = WebAddress::parse(request.url);
        if (!address || address->host != kNetworkSide || address->port.empty())
            return base::Failure{base::HttpError{base::HttpErrorKind::other, "not the network address"}};
        const char* verbs[] = {"GET", "POST", "PUT", "DELETE"};
        std::string text = std::string(verbs[static_cast<int>(request.method)]) + " " + address->path +
                           (address->hasQuery ? "?" + address->query : std::string()) +
                           " HTTP/1.1\r\nHost: " + kNetworkSide + "\r\nConnection: close\r\n";
        for (const auto& [name, value] : request.headers)
            text += name + ": " + value + "\r\n";
        text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n\r\n" + request.body;
        const int fd = connectFrom(std::stoi(address->port), kNetworkSide);
        if (fd < 0)
            return base::Failure{base::HttpError{base::HttpErrorKind::cannotConnect, "no connection"}};
        for (std::size_t sent = 0; sent < text.size();) {
            const ssize_t done = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (done <= 0)
                break;
            sent += static_cast<std::size_t>(done);
        }
        const RawAnswer answer = readAnswer(readToEnd(fd));
        ::close(fd);
        if (answer.status == 0)
            return base::Failure{base::HttpError{base::HttpErrorKind::other, "no answer"}};
        base::HttpResponse response;
        response.head.status = answer.status;
        response.body = answer.body;
        return response;
    }
};

const CloudRecord* findRecord(const std::vector<CloudRecord>& records, const std::string& kind, const std::string& id) {
    for (const auto& record : records)
        if (record.kind == kind && record.id == id)
            return &record;
    return nullptr;
}

class CardOnThisComputer : public ::testing::Test {
protected:
    void SetUp() override {
        h.local = [this] {
            LocalCloudServer::Options options;
            options.host = "127.0.0.1";
            options.hostName = [] { return std::string("studio"); };
            options.interfaces = [] {
                return std::vector<LocalCloudServer::Interface>{{"lo", "127.0.0.1", true, true},
                                                                {"eth0", kNetworkSide, true, false}};
            };
            return std::make_unique<LocalCloudServer>(folder.path() / "Cloud", port, std::filesystem::path(RELAY_SCRIPT),
                                                      options);
        };
        h.defaults.set(std::string(CloudService::keyMobile), true);
        service = &h.make();
        service->start(nullptr);
        card = CloudCard::over(h.loop, *service, false, [this] { ++pairingAsked; }, nullptr);
        card->resize(420, 1000);
        card->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        delete card;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        service->shutdown();
        h.service.reset();
    }

    // The loop's work and the card's redraws, until the condition holds.
    bool until(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
        return h.until(
            [&] {
                QApplication::processEvents();
                return condition();
            },
            limit);
    }
    template <class T> T* find(const char* name) const { return card->findChild<T*>(name); }

    ServiceHarness h;
    TempFolder folder;
    int port = freePort();
    CloudService* service = nullptr;
    CloudCard* card = nullptr;
    int pairingAsked = 0;
};

TEST_F(CardOnThisComputer, PickThisComputerSignInPairAndSyncBothWays) {
    ASSERT_EQ(card->face(), CloudCard::Face::invitation);
    pickSegment(find<GlassSegmented>("relay"), 1);
    EXPECT_EQ(service->relayChoice(), CloudService::Relay::thisComputer);
    ASSERT_TRUE(until([&] { return card->face() == CloudCard::Face::password; }));
    ASSERT_TRUE(until([&] { return service->localState() == LocalCloudServer::State::running(); }))
        << service->localState().text;
    EXPECT_EQ(find<GlassField>("address"), nullptr);
    EXPECT_EQ(find<GlassField>("password")->editor()->echoMode(), QLineEdit::Password);

    // Only this computer is served until the phone part syncs through this server.
    const auto fromNetwork = [&] { return rawRequest(port, "GET", "/v1/health", {}, std::nullopt, kNetworkSide).status; };
    EXPECT_EQ(fromNetwork(), 503);

    typeInto(find<GlassField>("email"), "ann@example.org");
    typeInto(find<GlassField>("password"), "correct horse");
    find<QAbstractButton>("passwordSignIn")->click();
    ASSERT_TRUE(until([&] { return card->face() == CloudCard::Face::signedIn && service->syncing(); }))
        << service->password().text;
    const auto stored = h.vault().load();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->servers, std::vector<std::string>{service->local().address()});
    EXPECT_EQ(stored->email, "ann@example.org");
    EXPECT_EQ(find<QObject>("manage"), nullptr);
    ASSERT_TRUE(until([&] { return fromNetwork() == 200; }));

    // "Connect iPhone": the pairing link names this computer's relay as the network reaches it.
    find<QAbstractButton>("pair")->click();
    EXPECT_EQ(pairingAsked, 1);
    std::optional<CloudService::LinkAnswer> answer;
    service->pairingLink([&](CloudService::LinkAnswer got) { answer = std::move(got); });
    ASSERT_TRUE(until([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer) << answer->error().message;
    const PairLink link = (*answer)->first;
    const std::string network = "http://" + kNetworkSide + ":" + std::to_string(port);
    EXPECT_EQ(link.servers, std::vector<std::string>{network});

    // The phone scans it and pairs, all from the network side.
    PhoneStandIn phone;
    const auto transport = std::make_shared<FromTheNetwork>();
    const JSONValue scan = phone.ask(JSONObject{{"op", "scan"}, {"link", link.url()}, {"device", "pending"}, {"name", "Ann’s iPhone"}});
    ASSERT_EQ(scan["servers"], JSONValue(ostrel::JSONArray{JSONValue(network)}));
    auto session = CloudClient(network, std::nullopt, transport).claim(link.code, {"Ann’s iPhone", "iphone"});
    ASSERT_TRUE(session) << session.error().message;
    const CloudClient phoneClient(network, session->token, transport);
    const JSONValue hello = phone.ask(JSONObject{{"op", "scan"}, {"link", link.url()}, {"device", session->device.id},
                                                 {"name", "Ann’s iPhone"}});
    CloudRecord helloRecord;
    helloRecord.kind = "hello";
    helloRecord.id = session->device.id;
    helloRecord.sealed = hello["hello"].stringOr("");
    ASSERT_TRUE(phoneClient.upload({helloRecord}));
    ASSERT_TRUE(until([&] { return service->request().has_value(); }));
    EXPECT_EQ(service->request()->code, hello["confirm"].stringOr("-"));
    ASSERT_TRUE(h.finish([&](auto done) { service->allow(*service->request(), done); }));
    ASSERT_EQ(service->keys()->peers.size(), 1u);

    const auto everything = [&] {
        auto changes = phoneClient.download(0, 0);
        return changes ? changes->records : std::vector<CloudRecord>{};
    };
    std::vector<CloudRecord> records = everything();
    const CloudRecord* keyring = findRecord(records, "keyring", session->device.id);
    ASSERT_TRUE(keyring && keyring->sealed);
    const JSONValue opened = phone.ask(JSONObject{{"op", "keyring"}, {"text", *keyring->sealed}, {"device", session->device.id}});
    ASSERT_EQ(opened["key"].stringOr(""), service->keys()->key);

    // Phone to computer: a text sent from the phone reaches the clipboard.
    const InboxMessage message{"in-1", "from the phone", h.loop.now(), "Ann"};
    CloudRecord inbox;
    inbox.kind = "inbox";
    inbox.id = "in-1";
    inbox.sealed = phone.ask(JSONObject{{"op", "sealRecord"}, {"key", opened["key"]}, {"epoch", opened["epoch"]},
                                        {"kind", "inbox"}, {"id", "in-1"}, {"value", message.toJSON()}})["text"]
                       .stringOr("");
    ASSERT_TRUE(phoneClient.upload({inbox}));
    ASSERT_TRUE(until([&] { return !h.pasted.empty(); }));
    EXPECT_EQ(h.pasted, std::vector<std::string>{"from the phone"});

    // Computer to phone: a copied text reaches the phone, which opens it with the key it was given.
    CloudReports::ClipItem clip;
    clip.id = "clip-1";
    clip.kind = "text";
    clip.text = "from the computer";
    clip.date = h.loop.now();
    h.clips = {clip};
    const CloudRecord* sent = nullptr;
    ASSERT_TRUE(until([&] {
        h.loop.advance(std::chrono::seconds(2));
        records = everything();
        sent = findRecord(records, "clip", "clip-1");
        return sent && sent->sealed;
    }));
    const JSONValue read = phone.ask(JSONObject{{"op", "openRecord"}, {"key", opened["key"]}, {"epoch", opened["epoch"]},
                                                {"kind", "clip"}, {"id", "clip-1"}, {"text", *sent->sealed}});
    EXPECT_EQ(read["value"]["text"], JSONValue("from the computer"));
}

TEST_F(CardOnThisComputer, AWrongPasswordShowsOnTheCardAndNothingIsKept) {
    // The account exists on this computer's relay already.
    service->local().start();
    ASSERT_EQ(service->local().state(), LocalCloudServer::State::running()) << service->local().state().text;
    ASSERT_TRUE(CloudClient(service->local().address())
                    .registerAccount("ann@example.org", "correct horse", service->local().invite(), {"Laptop", "mac"}));
    pickSegment(find<GlassSegmented>("relay"), 1);
    ASSERT_TRUE(until([&] { return card->face() == CloudCard::Face::password; }));
    typeInto(find<GlassField>("email"), "ann@example.org");
    typeInto(find<GlassField>("password"), "wrong horse");
    // Enter in the password field signs in.
    pressKey(find<GlassField>("password"), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return find<QLabel>("failure") != nullptr; }));
    EXPECT_EQ(find<QLabel>("failure")->text().toStdString(), CloudPhrases::wrongPassword.text());
    EXPECT_FALSE(service->signedIn());
    EXPECT_FALSE(h.vault().load());
    // What was typed stays for another try.
    EXPECT_EQ(find<GlassField>("email")->text(), "ann@example.org");
}

// Signed out, with another program on this computer's relay port: while the card shows the failure
// it tries again, so the relay is up a few seconds after the port is free.
TEST_F(CardOnThisComputer, SignedOutTheRelayComesBackSoonAfterItsPortIsFree) {
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    pickSegment(find<GlassSegmented>("relay"), 1);
    ASSERT_TRUE(until([&] { return find<QLabel>("localFailure") != nullptr; }))
        << service->local().state().text;
    ASSERT_EQ(service->local().state().kind, LocalCloudServer::State::Kind::failed);

    ::close(holder);
    h.loop.advance(CloudCard::localRetry);
    EXPECT_TRUE(until([&] { return service->local().state() == LocalCloudServer::State::running(); }))
        << service->local().state().text;
    EXPECT_TRUE(until([&] { return find<QLabel>("localFailure") == nullptr; }));
}

// Signed in, the relay not answering from the start: the phone paired before stays on the card,
// said to be unconfirmed, and the card does not ask to install the app.
TEST(CardWithoutAnswers, APairedPhoneStaysWhileTheRelayDoesNotAnswer) {
    ServiceHarness h;
    CloudCredentials credentials;
    credentials.servers = {"http://127.0.0.1:" + std::to_string(freePort())};
    credentials.token = "token-1";
    credentials.email = "ann@example.org";
    credentials.device = "mac-1";
    ASSERT_TRUE(h.vault().save(credentials));
    base::ManualClock clock;
    MacKeys keys = *MacKeys::fresh("ann@example.org", clock);
    keys.peers.push_back(PairPeer{"phone-1", "Ann’s iPhone", "a2V5", "cGFpcndpc2U", clock.now()});
    ASSERT_TRUE(h.vault().saveKeys(keys));
    h.defaults.set(std::string(CloudService::keyMobile), true);
    CloudService& service = h.make();
    service.start(nullptr);
    CloudCard* card = CloudCard::over(h.loop, service, false, [] {}, nullptr);
    card->resize(420, 1000);
    card->show();
    const auto until = [&](const std::function<bool()>& condition) {
        return h.until([&] {
            QApplication::processEvents();
            return condition();
        });
    };
    ASSERT_TRUE(until([&] { return service.activity().kind == CloudService::Activity::Kind::offline; }));
    ASSERT_TRUE(until([&] { return card->findChild<QLabel*>("pairedBefore") != nullptr; }));
    EXPECT_EQ(card->findChild<QLabel*>("mobileGet"), nullptr);
    EXPECT_TRUE(card->state().hasPhone);
    EXPECT_NE(card->findChild<QWidget*>("device:phone-1"), nullptr);
    EXPECT_NE(card->findChild<QWidget*>("device:mac-1"), nullptr);
    delete card;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    service.shutdown();
    h.service.reset();
}

} // namespace
