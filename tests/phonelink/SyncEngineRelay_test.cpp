// SPDX-License-Identifier: MIT
// The sync engine against the relay script this program runs: a Mac and a phone signed in to one
// account, each with its own device id, writing and reading the one record store.
#include "RelayTestKit.h"
#include "phonelink/CloudClient.h"
#include "phonelink/LocalCloudServer.h"
#include "phonelink/SyncEngine.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;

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

} // namespace
