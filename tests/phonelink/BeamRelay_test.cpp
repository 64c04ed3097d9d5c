// SPDX-License-Identifier: MIT
// Beam end to end: the phone (the separately written stand-in) seals beams and touches with the
// account's key and sends them through the relay script this program runs; the phone-link
// service hands them to the Beam stage, whose every wait runs on the manual clock.
#include "CloudServiceKit.h"
#include "PhoneStandIn.h"

#include "phonelink/BeamStage.h"
#include "phonelink/CloudPhrases.h"

#include "host/MemoryScreens.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;
using ostrel::JSONObject;
using ostrel::JSONValue;
using Kind = BeamItem::Kind;
using Side = BeamItem::Side;

namespace {

CloudRecord record(std::string kind, std::string id, std::optional<std::string> sealed) {
    CloudRecord made;
    made.kind = std::move(kind);
    made.id = std::move(id);
    made.sealed = std::move(sealed);
    return made;
}

std::string pngBase64(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64().toStdString();
}

class BeamOnRelay : public ::testing::Test {
protected:
    void SetUp() override {
        relay.start();
        ASSERT_EQ(relay.state(), LocalCloudServer::State::running()) << relay.state().text;
        auto session = CloudClient(relay.address()).registerAccount("ann@example.org", "correct horse", relay.invite(),
                                                                    {"Studio", "mac"});
        ASSERT_TRUE(session) << session.error().message;
        CloudCredentials credentials;
        credentials.servers = {relay.address()};
        credentials.token = session->token;
        credentials.email = session->account.email;
        credentials.device = session->device.id;
        ASSERT_TRUE(h.vault().save(credentials));

        downloads = folder.path() / "Downloads";
        std::filesystem::create_directories(downloads);
        screens.list = {{"one", Rect(0, 0, 1440, 900), 0, std::nullopt}};
        screens.main = 0;
        BeamStage::Hosts hosts;
        hosts.screens = &screens;
        hosts.settling = {[this](const std::string& t) { texts.push_back(t); },
                          [this](const Bytes& b, const std::string& m) { pictures.emplace_back(b, m); },
                          [this](IslandNotice n) { notices.push_back(std::move(n)); },
                          [this](const std::string& a) { opened.push_back(a); },
                          [](const std::filesystem::path&) {}};
        hosts.downloads = [this]() -> std::optional<std::filesystem::path> { return downloads; };
        hosts.background = [](std::function<void()> work) { work(); };
        hosts.reduceMotion = [] { return false; };
        hosts.beacon = [](bool, std::function<void(double)>) {};
        hosts.showPanels = false;
        stage = std::make_unique<BeamStage>(h.loop, std::move(hosts));

        // As the hub wires them.
        h.defaults.set(std::string(CloudService::keyMobile), true);
        CloudService& service = h.make();
        service.beamStage = {[this](const BeamItem& i, const std::string& f) { stage->land(i, f); },
                             [this](const BeamItem& i, const std::string& f) { stage->arm(i, f); },
                             [this](const std::string& id) { return stage->isArmed(id); },
                             [this](const std::string& id) { stage->disarm(id); },
                             [this](const BeamTouch& t) { stage->touched(t); },
                             [this](const BeamItem& i) { stage->quietly(i); }};
        service.start(nullptr);
        ASSERT_TRUE(h.until([&] { return service.syncing() && !service.devices().empty(); }));

        // The phone pairs and is allowed.
        std::optional<CloudService::LinkAnswer> answer;
        service.pairingLink([&](CloudService::LinkAnswer got) { answer = std::move(got); });
        ASSERT_TRUE(h.until([&] { return answer.has_value(); }));
        ASSERT_TRUE(answer && *answer);
        const PairLink link = (*answer)->first;
        auto claimed = CloudClient(relay.address()).claim(link.code, {"Ann’s iPhone", "iphone"});
        ASSERT_TRUE(claimed);
        phoneToken = claimed->token;
        const auto scan = phone.ask(JSONObject{{"op", "scan"}, {"link", link.url()},
                                               {"device", claimed->device.id}, {"name", "Ann’s iPhone"}});
        ASSERT_TRUE(CloudClient(relay.address(), phoneToken)
                        .upload({record("hello", claimed->device.id, scan["hello"].stringOr(""))}));
        ASSERT_TRUE(h.until([&] { return service.request().has_value(); }));
        ASSERT_TRUE(h.finish([&, request = *service.request()](auto done) { service.allow(request, done); }));
        keys = service.keys();
        ASSERT_TRUE(keys);
    }
    void TearDown() override {
        h.service.reset();
        stage.reset();
        h.loop.runPending();
        relay.stop();
    }

    // The phone sends a record sealed with the account's key.
    void send(const std::string& kind, const std::string& id, const JSONValue& value) {
        const std::string sealed = phone.ask(JSONObject{{"op", "sealRecord"}, {"key", keys->key}, {"epoch", keys->epoch},
                                                        {"kind", kind}, {"id", id}, {"value", value}})["text"]
                                       .stringOr("");
        ASSERT_FALSE(sealed.empty());
        ASSERT_TRUE(CloudClient(relay.address(), phoneToken).upload({record(kind, id, sealed)}));
    }

    // Lets the landing under way play to its end on the manual clock.
    void playOut() {
        for (int i = 0; i < 80 && (stage->playing() || stage->queued() > 0); ++i) {
            h.loop.advance(250ms);
            h.loop.runPending();
        }
        EXPECT_FALSE(stage->playing());
    }

    std::vector<std::filesystem::path> saved() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(downloads))
            files.push_back(entry.path());
        return files;
    }

    ServiceHarness h;
    TempFolder folder;
    LocalCloudServer relay{folder.path() / "Cloud", freePort(), std::filesystem::path(RELAY_SCRIPT),
                           [] {
                               LocalCloudServer::Options options;
                               options.host = "127.0.0.1";
                               return options;
                           }()};
    PhoneStandIn phone;
    std::string phoneToken;
    std::optional<MacKeys> keys;
    MemoryScreens screens;
    std::filesystem::path downloads;
    std::vector<std::string> texts;
    std::vector<std::pair<Bytes, std::string>> pictures;
    std::vector<IslandNotice> notices;
    std::vector<std::string> opened;
    std::unique_ptr<BeamStage> stage;
};

TEST_F(BeamOnRelay, APictureLandsIsSavedDocksAndIsCopied) {
    BeamItem picture{.id = "b1", .kind = Kind::image, .from = "Ann", .side = Side::bottom, .near = true,
                     .date = h.loop.now()};
    picture.image = pngBase64(600, 400);
    send("beam", "b1", picture.toJSON());
    ASSERT_TRUE(h.until([&] { return stage->playing(); }));
    playOut();
    const auto files = saved();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_EQ(name.rfind("iPhone ", 0), 0u) << name;
    EXPECT_EQ(files[0].extension(), ".png");
    EXPECT_NE(stage->dock().panel(), nullptr);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].second, "image/png");
    EXPECT_TRUE(notices.empty()); // a docked picture needs no notice
}

TEST_F(BeamOnRelay, ANearLinkOpensAndALateTextSettlesQuietly) {
    BeamItem link{.id = "l1", .kind = Kind::link, .from = "Ann", .side = Side::right, .near = true,
                  .date = h.loop.now()};
    link.url = "https://example.org/page";
    send("beam", "l1", link.toJSON());
    ASSERT_TRUE(h.until([&] { return stage->playing(); }));
    playOut();
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/page"});
    EXPECT_EQ(texts, std::vector<std::string>{"https://example.org/page"});

    // Sent eleven minutes ago: no landing, straight to the clipboard with a notice.
    BeamItem late{.id = "t1", .kind = Kind::text, .from = "Ann", .near = true, .date = h.loop.now() - 660s};
    late.text = "from the train";
    send("beam", "t1", late.toJSON());
    ASSERT_TRUE(h.until([&] { return texts.size() == 2; }));
    EXPECT_FALSE(stage->playing());
    EXPECT_EQ(texts[1], "from the train");
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().detail, "from the train");
}

TEST_F(BeamOnRelay, AnArmedItemGlowsThenLandsWhereThePhoneKnocks) {
    BeamItem armed{.id = "a1", .kind = Kind::text, .from = "Ann", .side = Side::left, .near = true,
                   .date = h.loop.now(), .armed = true};
    armed.text = "knock knock";
    send("beam", "a1", armed.toJSON());
    ASSERT_TRUE(h.until([&] { return stage->isArmed("a1"); }));
    ASSERT_NE(stage->readyModel(), nullptr);
    EXPECT_EQ(stage->readyModel()->side(), Side::left);
    EXPECT_GE(stage->readyModel()->closeness(), 0.26);
    EXPECT_FALSE(stage->playing());

    BeamTouch touch{.id = "a1", .side = Side::right, .near = true, .date = h.loop.now()};
    send("touch", "a1", touch.toJSON());
    ASSERT_TRUE(h.until([&] { return stage->playing(); }));
    ASSERT_NE(stage->landingModel(), nullptr);
    EXPECT_EQ(stage->landingModel()->side(), Side::right);
    EXPECT_FALSE(stage->isArmed("a1"));
    playOut();
    EXPECT_EQ(texts, std::vector<std::string>{"knock knock"});
}

} // namespace
