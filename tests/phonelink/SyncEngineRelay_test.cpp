// SPDX-License-Identifier: MIT
// The sync engine against the relay script this program runs: a Mac and a phone signed in to one
// account, each with its own device id, writing and reading the one record store.
#include "PhoneStandIn.h"
#include "RelayTestKit.h"
#include "phonelink/CloudBase64.h"
#include "phonelink/CloudClient.h"
#include "phonelink/LocalCloudServer.h"
#include "phonelink/PairCrypto.h"
#include "phonelink/SyncEngine.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;
using ostrel::JSONObject;

namespace {

const base::WallTime t0 = base::WallTime{1'700'000'000s};

SyncKey keyOf(std::uint8_t fill, std::optional<std::int64_t> epoch) {
    SyncKey::Data data;
    data.fill(fill);
    return SyncKey(data, epoch);
}

ClipEntry clip(int n) {
    return ClipEntry{"C-" + std::to_string(n), "text", "entry " + std::to_string(n), t0, std::nullopt, false};
}

std::vector<SyncItem> clips(int count) {
    std::vector<SyncItem> items;
    for (int n = 0; n < count; ++n)
        items.emplace_back(clip(n));
    return items;
}

class SyncEngineRelay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        LocalCloudServer::Options options;
        options.host = "127.0.0.1";
        server = std::make_unique<LocalCloudServer>(folder.path() / "Cloud", port, std::filesystem::path(RELAY_SCRIPT),
                                                    options);
        server->start();
        ASSERT_EQ(server->state(), LocalCloudServer::State::running())
            << server->state().text << "\n" << readFile(folder.path() / "Cloud" / "server.log");
        const auto registered = CloudClient(server->address(), std::nullopt)
                                    .registerAccount("ann@example.org", "correct horse", server->invite(),
                                                     CloudNewDevice{"Studio", "mac"});
        ASSERT_TRUE(registered) << registered.error().message;
        mac = *registered;
        const auto signedIn = CloudClient(server->address(), std::nullopt)
                                  .signIn("ann@example.org", "correct horse", CloudNewDevice{"Phone", "iphone"});
        ASSERT_TRUE(signedIn) << signedIn.error().message;
        phone = *signedIn;
    }
    void TearDown() override {
        if (server)
            server->stop();
    }

    SyncEngine engineOf(const CloudSession& session, SyncKey key = keyOf(1, 2), std::vector<SyncKey> older = {}) {
        return SyncEngine(CloudClient(server->address(), session.token), key, std::move(older), std::nullopt,
                          std::nullopt);
    }

    // A record as the session's device writes it: the relay names that device as its writer.
    void write(const CloudSession& by, const std::string& kind, const std::string& id,
               std::optional<std::string> text) {
        const auto written = CloudClient(server->address(), by.token).upload({CloudRecord{kind, id, std::move(text), {}, {}, {}}});
        ASSERT_TRUE(written) << written.error().message;
    }

    TempFolder folder;
    int port = freePort();
    std::unique_ptr<LocalCloudServer> server;
    CloudSession mac, phone;
};

TEST_F(SyncEngineRelay, APushInSlicesIsReadBackWholeByTheOtherDevice) {
    auto onMac = engineOf(mac);
    ASSERT_TRUE(onMac.push(clips(250)));
    EXPECT_EQ(onMac.cursor(), 0); // uploads never move the cursor
    auto onPhone = engineOf(phone);
    const auto changes = onPhone.pull();
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->size(), 250u);
    EXPECT_EQ(changes->front().id, "C-0");
    EXPECT_EQ(changes->back().id, "C-249");
    EXPECT_EQ(changes->at(7), (SyncChange{"clip", "C-7", SyncItem(clip(7)), mac.device.id}));
    const std::int64_t cursor = onPhone.cursor();
    EXPECT_GT(cursor, 0);
    // Nothing new: the same cursor, no changes.
    const auto again = onPhone.pull();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->empty());
    EXPECT_EQ(onPhone.cursor(), cursor);
}

TEST_F(SyncEngineRelay, RemovalsAndRecordsFromThePhoneReachTheMac) {
    auto onPhone = engineOf(phone);
    ASSERT_TRUE(onPhone.push(clips(2)));
    ASSERT_TRUE(onPhone.remove("clip", {"C-0", "C-9"}));
    auto onMac = engineOf(mac);
    const auto changes = onMac.pull();
    ASSERT_TRUE(changes);
    // C-1 still there, and the two removals, written by the phone.
    ASSERT_EQ(changes->size(), 3u);
    EXPECT_EQ(changes->at(0), (SyncChange{"clip", "C-1", SyncItem(clip(1)), phone.device.id}));
    EXPECT_EQ(changes->at(1), (SyncChange{"clip", "C-0", std::nullopt, phone.device.id}));
    EXPECT_EQ(changes->at(2), (SyncChange{"clip", "C-9", std::nullopt, phone.device.id}));
}

TEST_F(SyncEngineRelay, OnlyTheKeysOfTheirEpochOpenTheRecords) {
    const SyncKey current = keyOf(1, 2), previous = keyOf(2, 1), stranger = keyOf(3, 2);
    ASSERT_TRUE(engineOf(phone, current).push({SyncItem(clip(0))}));
    ASSERT_TRUE(engineOf(phone, previous).push({SyncItem(clip(1))}));
    ASSERT_TRUE(engineOf(phone, stranger).push({SyncItem(clip(2))}));
    auto onMac = engineOf(mac, current, {previous});
    const auto changes = onMac.pull();
    ASSERT_TRUE(changes);
    std::vector<std::string> opened;
    for (const SyncChange& change : *changes)
        if (change.item)
            opened.push_back(change.id);
    EXPECT_EQ(opened, (std::vector<std::string>{"C-0", "C-1"}));
}

TEST_F(SyncEngineRelay, ReportsUnderOtherIdsAndEntriesNamingOtherIdsAreDropped) {
    const auto key = keyOf(1, 2);
    const SyncItem status = MacStatus{.name = "M", .version = "1", .updated = t0};
    write(phone, "status", "other", *key.seal(std::get<MacStatus>(status.payload()).toJSON(), "status", "other"));
    write(phone, "clip", "C-9", *key.seal(clip(1).toJSON(), "clip", "C-9"));
    write(phone, "status", "mac", *status.sealed(key));
    auto onMac = engineOf(mac, key);
    const auto changes = onMac.pull();
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->size(), 1u);
    EXPECT_EQ(changes->front(), (SyncChange{"status", "mac", status, phone.device.id}));
}

// A beam whose sealed text is larger than the format allows is dropped before it is opened;
// the relay itself takes it, as it is well within a request's size.
TEST_F(SyncEngineRelay, ABeamBeyondItsSealedLimitIsNotOpened) {
    const auto key = keyOf(1, 2);
    BeamItem small{.id = "B-1", .kind = BeamItem::Kind::image, .image = std::string(1000, 'A'), .from = "P", .date = t0};
    BeamItem huge = small;
    huge.id = "B-2";
    huge.image = std::string(BeamItem::sealedLimit, 'A');
    const auto hugeText = *key.seal(huge.toJSON(), "beam", "B-2");
    ASSERT_GT(hugeText.size(), BeamItem::sealedLimit);
    write(phone, "beam", "B-2", hugeText);
    write(phone, "beam", "B-1", *key.seal(small.toJSON(), "beam", "B-1"));
    auto onMac = engineOf(mac, key);
    const auto changes = onMac.pull();
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->size(), 1u);
    EXPECT_EQ(changes->front(), (SyncChange{"beam", "B-1", SyncItem(small), phone.device.id}));
}

// Every write on the relay has its session's device as writer; a hello without a writer can
// only be shown by the stand-in relay.
TEST_F(SyncEngineRelay, AHelloCountsOnlyUnderItsWritersIdAndAKeyringOnlyForItsPhone) {
    const auto tablet = CloudClient(server->address(), std::nullopt)
                            .signIn("ann@example.org", "correct horse", CloudNewDevice{"Tablet", "ipad"});
    ASSERT_TRUE(tablet) << tablet.error().message;
    const PairHello hello{CloudBase64::encode(std::string(32, '\x05')), "Phone", "cHJvb2Y"};
    write(phone, "hello", "dev-b", hello.text());       // under another device's id
    write(phone, "hello", phone.device.id, hello.text()); // under its own
    write(*tablet, "hello", tablet->device.id, std::string("h2.!!"));
    const base::Bytes pairwise(32, 0x42);
    const PairKeyring ring{keyOf(1, 2).cloudBase64(), 2, "Studio"};
    write(mac, "keyring", phone.device.id, *PairCrypto::sealKeyring(ring, pairwise, phone.device.id));
    write(mac, "keyring", tablet->device.id, *PairCrypto::sealKeyring(ring, pairwise, tablet->device.id));

    auto onMac = engineOf(mac);
    auto changes = onMac.pull();
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->size(), 1u);
    EXPECT_EQ(changes->front(), (SyncChange{"hello", phone.device.id, SyncItem(hello), phone.device.id}));

    SyncEngine onPhone(CloudClient(server->address(), phone.token), keyOf(1, 2), {}, phone.device.id, pairwise);
    changes = onPhone.pull();
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->size(), 2u);
    EXPECT_EQ(changes->at(1), (SyncChange{"keyring", phone.device.id, SyncItem(ring), mac.device.id}));
    SyncEngine wrongKey(CloudClient(server->address(), phone.token), keyOf(1, 2), {}, phone.device.id,
                        base::Bytes(32, 0x43));
    changes = wrongKey.pull();
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->size(), 1u);
}

// The phone's own implementation seals a command for this machine and opens its status, both
// through the relay.
TEST_F(SyncEngineRelay, RecordsOfThePhoneStandInTravelBothWays) {
    test::PhoneStandIn standIn;
    ASSERT_TRUE(standIn.running());
    const auto key = keyOf(4, 3);
    const RemoteCommand command{.id = "K-7", .action = "media.seek", .date = t0, .from = "Phone", .value = 42.5};
    const auto sealed = standIn.ask(JSONObject{{"op", "sealRecord"}, {"key", key.cloudBase64()}, {"epoch", 3},
                                               {"kind", "command"}, {"id", "K-7"}, {"value", command.toJSON()}});
    write(phone, "command", "K-7", sealed["text"].stringOr(""));

    auto onMac = engineOf(mac, key);
    const MacStatus status{.name = "Studio", .awake = true, .version = "2", .updated = t0, .fans = std::vector<double>{1500}};
    ASSERT_TRUE(onMac.push({status}));
    const auto changes = onMac.pull();
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->size(), 2u);
    EXPECT_EQ(changes->at(0), (SyncChange{"command", "K-7", SyncItem(command), phone.device.id}));

    const auto read = CloudClient(server->address(), phone.token).download(0, 0);
    ASSERT_TRUE(read) << read.error().message;
    std::optional<std::string> stored;
    for (const CloudRecord& record : read->records)
        if (record.kind == "status" && record.id == "mac")
            stored = record.sealed;
    ASSERT_TRUE(stored);
    const auto opened = standIn.ask(JSONObject{{"op", "openRecord"}, {"key", key.cloudBase64()}, {"epoch", 3},
                                               {"kind", "status"}, {"id", "mac"}, {"text", *stored}});
    EXPECT_EQ(*MacStatus::fromJSON(opened["value"]), status);
}

} // namespace
