// SPDX-License-Identifier: MIT
// The pairing window itself, offscreen, against the relay script this program runs, with the
// phone played by the stand-in: the code shows, the link is copied, a phone's hello brings the
// window forward to confirm, and Allow, "Not mine" and closing mid-flow do what they say.
#include "CloudServiceKit.h"
#include "PhoneStandIn.h"

#include "phonelink/CloudBase64.h"
#include "phonelink/CloudPhrases.h"
#include "phonelink/PairView.h"

#include "platform/kit/PillButton.h"

#include <QApplication>
#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using ostrel::JSONObject;
using ostrel::JSONValue;
using Kind = PairModel::Phase::Kind;

namespace {

class PairWindowOnRelay : public ::testing::Test {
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
        h.defaults.set(std::string(CloudService::keyMobile), true);
        auto& service = h.make();
        service.start(nullptr);
        ASSERT_TRUE(h.until([&] { return service.syncing() && !service.devices().empty(); }));
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        h.service.reset();
        relay.stop();
    }

    static LocalCloudServer::Options loopbackOnly() {
        LocalCloudServer::Options options;
        options.host = "127.0.0.1";
        return options;
    }

    // A phone claims a pairing of the link and says hello; gives the stand-in's view of it.
    JSONValue phoneSaysHello(PhoneStandIn& phone, const PairLink& link, const std::string& name) {
        auto session = CloudClient(relay.address()).claim(link.code, {name, "iphone"});
        EXPECT_TRUE(session) << (session ? "" : session.error().message);
        if (!session)
            return {};
        const auto scan = phone.ask(JSONObject{{"op", "scan"}, {"link", link.url()},
                                               {"device", session->device.id}, {"name", name}});
        CloudRecord hello;
        hello.kind = "hello";
        hello.id = session->device.id;
        hello.sealed = scan["hello"].stringOr("");
        EXPECT_TRUE(CloudClient(relay.address(), session->token).upload({hello}));
        return scan;
    }

    // What the program does with the service's call to bring the pairing window forward.
    void windowFollowsHellos() {
        h.pairingShown = 0;
        shownBefore = 0;
    }
    bool broughtForward() {
        if (!h.until([&] { return h.pairingShown > shownBefore; }))
            return false;
        shownBefore = h.pairingShown;
        window->show();
        return true;
    }

    ServiceHarness h;
    TempFolder folder;
    LocalCloudServer relay{folder.path() / "Cloud", freePort(), std::filesystem::path(RELAY_SCRIPT), loopbackOnly()};
    CloudSession mac;
    std::vector<std::string> copied;
    std::unique_ptr<PairWindow> window;
    int shownBefore = 0;
};

TEST_F(PairWindowOnRelay, FromTheCodeToAllowedAndClosed) {
    CloudService& service = *h.service;
    window = std::make_unique<PairWindow>(h.loop, service, [&](const std::string& text) { copied.push_back(text); });
    windowFollowsHellos();
    window->show();
    ASSERT_TRUE(window->isOpen());
    EXPECT_EQ(window->window()->size(), QSize(PairView::kWidth, PairView::kHeight));
    ASSERT_TRUE(h.until([&] { return window->view()->phase().kind == Kind::showing; }));
    const PairLink link = window->view()->phase().link;
    EXPECT_TRUE(window->view()->codeImage());
    EXPECT_FALSE(window->view()->countdownText().isEmpty());

    // Copy hands the link to the concealed clipboard writer.
    ASSERT_EQ(window->view()->buttons().size(), 1u);
    window->view()->buttons()[0]->click();
    EXPECT_EQ(copied, std::vector<std::string>{link.url()});
    EXPECT_TRUE(window->model()->copied());

    // The phone's hello brings the window forward with the phone's code to compare.
    PhoneStandIn phone;
    const JSONValue scan = phoneSaysHello(phone, link, "Ann’s iPhone");
    ASSERT_TRUE(broughtForward());
    ASSERT_EQ(window->view()->phase().kind, Kind::confirm);
    ASSERT_TRUE(window->view()->codeLabel());
    EXPECT_EQ(window->view()->codeLabel()->text().toStdString(), scan["confirm"].stringOr("-"));
    EXPECT_EQ(window->view()->codeLabel()->objectName(), "pair-code");

    // Allow: done with the phone's name, the phone is paired, and the window goes 2.5 s later.
    ASSERT_EQ(window->view()->buttons().size(), 2u);
    window->view()->buttons()[1]->click();
    ASSERT_TRUE(h.until([&] { return window->view()->phase().kind == Kind::done; }));
    EXPECT_EQ(window->view()->phase().text, "Ann’s iPhone");
    ASSERT_TRUE(service.keys());
    EXPECT_EQ(service.keys()->peers.size(), 1u);
    h.loop.advance(std::chrono::milliseconds(2400));
    EXPECT_TRUE(window->isOpen());
    h.loop.advance(std::chrono::milliseconds(100));
    h.loop.runPending();
    EXPECT_FALSE(window->isOpen());
}

TEST_F(PairWindowOnRelay, ClosedMidFlowTheRequestWaitsAndNotMineTurnsItDown) {
    CloudService& service = *h.service;
    window = std::make_unique<PairWindow>(h.loop, service, [&](const std::string& text) { copied.push_back(text); });
    windowFollowsHellos();
    window->show();
    ASSERT_TRUE(h.until([&] { return window->view()->phase().kind == Kind::showing; }));
    const PairLink link = window->view()->phase().link;
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->isOpen());

    // The hello arrives with the window closed: the request waits for it.
    PhoneStandIn phone;
    phoneSaysHello(phone, link, "Bob’s iPhone");
    ASSERT_TRUE(h.until([&] { return service.request().has_value(); }));
    ASSERT_TRUE(broughtForward());
    ASSERT_TRUE(window->isOpen());
    ASSERT_TRUE(h.until([&] { return window->view()->phase().kind == Kind::confirm; }));
    EXPECT_EQ(window->view()->phase().request->name, "Bob’s iPhone");

    // "Not mine": turned down, nobody paired, and the window stays with the failure.
    window->view()->buttons()[0]->click();
    ASSERT_TRUE(h.until([&] { return window->view()->phase().kind == Kind::failed; }));
    EXPECT_EQ(window->view()->phase().text, CloudPhrases::turnedDown.text());
    EXPECT_FALSE(service.request());
    EXPECT_TRUE(!service.keys() || service.keys()->peers.empty());
    h.loop.advance(std::chrono::seconds(5));
    EXPECT_TRUE(window->isOpen());

    // "New code" begins again.
    ASSERT_EQ(window->view()->buttons().size(), 1u);
    window->view()->buttons()[0]->click();
    ASSERT_TRUE(h.until([&] { return window->view()->phase().kind == Kind::showing; }));
    EXPECT_NE(window->view()->phase().link.url(), link.url());
}

} // namespace

namespace {

class PairWindowRefusal : public PairWindowOnRelay {};

// Someone with the relay's code but not the link's secret claims it: the window does not keep
// offering the code that claim spent, and nobody joins.
TEST_F(PairWindowRefusal, AClaimWithoutTheSecretBringsAFreshCode) {
    CloudService& service = *h.service;
    window = std::make_unique<PairWindow>(h.loop, service, [&](const std::string& text) { copied.push_back(text); });
    window->show();
    ASSERT_TRUE(h.until([&] { return window->view()->phase().kind == Kind::showing; }));
    const PairLink link = window->view()->phase().link;

    PhoneStandIn phone;
    auto eve = CloudClient(relay.address()).claim(link.code, {"Eve", "iphone"});
    ASSERT_TRUE(eve);
    const auto identity = phone.ask(JSONObject{{"op", "identity"}});
    const auto hello = phone.ask(JSONObject{{"op", "hello"}, {"phoneKey", identity["public"].stringOr("")},
                                            {"name", "Eve"}, {"secret", CloudBase64::encode(std::string(32, 'x'))},
                                            {"device", eve->device.id}});
    CloudRecord record;
    record.kind = "hello";
    record.id = eve->device.id;
    record.sealed = hello["text"].stringOr("");
    ASSERT_TRUE(CloudClient(relay.address(), eve->token).upload({record}));

    ASSERT_TRUE(h.until([&] {
        h.loop.advance(PairModel::pollEvery);
        const auto& phase = window->view()->phase();
        return phase.kind == Kind::showing && phase.link.code != link.code;
    }));
    EXPECT_FALSE(service.request());
    EXPECT_TRUE(window->isOpen());
    // The code that claim spent is gone from the relay.
    EXPECT_EQ(CloudClient(relay.address()).claim(link.code, {"Eve", "iphone"}).error().status, 404);
}

} // namespace

namespace {

class PairWindowClaims : public PairWindowOnRelay {};

// A phone claims the code and never says hello: it is never shown as a phone, the window moves
// on to a fresh code, and closing the window takes the claim off the account with its session.
TEST_F(PairWindowClaims, AClaimWithoutHelloIsNoPhoneSpendsItsCodeAndGoesWithTheWindow) {
    CloudService& service = *h.service;
    window = std::make_unique<PairWindow>(h.loop, service, [&](const std::string& text) { copied.push_back(text); });
    window->show();
    ASSERT_TRUE(h.until([&] { return window->view()->phase().kind == Kind::showing; }));
    const PairLink link = window->view()->phase().link;
    auto eve = CloudClient(relay.address()).claim(link.code, {"Eve", "iphone"});
    ASSERT_TRUE(eve);

    ASSERT_TRUE(h.until([&] {
        h.loop.advance(PairModel::pollEvery);
        const auto& phase = window->view()->phase();
        return phase.kind == Kind::showing && phase.link.code != link.code;
    })) << "the window kept offering the code the claim spent";
    EXPECT_EQ(service.claimsSeen(), 1u);
    EXPECT_FALSE(service.hasPhone());
    EXPECT_TRUE(std::none_of(service.devices().begin(), service.devices().end(),
                             [&](const CloudDevice& device) { return device.id == eve->device.id; }));
    EXPECT_EQ(service.devices().size(), 1u);

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const CloudClient asEve(relay.address(), eve->token);
    ASSERT_TRUE(h.until([&] {
        const auto answer = asEve.download(0, 0);
        return !answer && answer.error().signedOut();
    })) << "the claim kept a working session after the window closed";
    // Its hello after the window closed finds no session to say it with.
    CloudRecord hello;
    hello.kind = "hello";
    hello.id = eve->device.id;
    hello.sealed = "aGVsbG8";
    const auto late = asEve.upload({hello});
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().signedOut());
    EXPECT_FALSE(service.request());
}

} // namespace

namespace {

class PairWindowClosing : public PairWindowOnRelay {};

// The window closes when the person asks, not only when its countdown ends: by its close
// button, and by Escape wherever the keyboard is in it.
TEST_F(PairWindowClosing, TheCloseButtonAndEscapeCloseIt) {
    CloudService& service = *h.service;
    window = std::make_unique<PairWindow>(h.loop, service, [&](const std::string& text) { copied.push_back(text); });
    window->show();
    ASSERT_TRUE(h.until([&] { return window->view()->phase().kind == Kind::showing; }));
    ASSERT_TRUE(window->view()->closeButton());
    EXPECT_EQ(window->view()->closeButton()->accessibleName().toStdString(), CloudPhrases::pairClose.text());
    EXPECT_TRUE(window->view()->rect().contains(window->view()->closeButton()->geometry()));
    window->view()->closeButton()->click();
    h.loop.runPending();
    EXPECT_FALSE(window->isOpen());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    window->show();
    ASSERT_TRUE(h.until([&] { return window->view()->phase().kind == Kind::showing; }));
    ASSERT_FALSE(window->view()->buttons().empty());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window->view()->buttons()[0], &escape);
    EXPECT_FALSE(window->isOpen());
}

} // namespace
