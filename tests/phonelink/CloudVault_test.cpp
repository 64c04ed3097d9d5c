// SPDX-License-Identifier: MIT
#include "phonelink/CloudVault.h"
#include "phonelink/OstrelCloudAddress.h"
#include "phonelink/WebAddress.h"

#include "host/MemoryKeychain.h"

#include <Base/Clock.h>

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

CloudCredentials sample() {
    CloudCredentials credentials;
    credentials.servers = {"https://relay.example/api", "http://127.0.0.1:8787"};
    credentials.token = "bearer-token";
    credentials.key = "";
    credentials.email = "x@y.z";
    credentials.device = "d1";
    return credentials;
}


} // namespace

TEST(CloudVault, CredentialsSurviveSaveAndLoad) {
    auto keychain = std::make_shared<MemoryKeychain>();
    const CloudVault vault(keychain);
    EXPECT_EQ(vault.loadChecked().state, VaultState::missing);
    EXPECT_FALSE(vault.load());

    auto credentials = sample();
    ASSERT_TRUE(vault.save(credentials));
    EXPECT_EQ(vault.load(), credentials);
    EXPECT_EQ(vault.read("session"), credentials.toKeychainText());

    credentials.mac = "Desk Mac";
    credentials.epoch = -3;
    credentials.key = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    ASSERT_TRUE(vault.save(credentials));
    EXPECT_EQ(keychain->count(), 1u);
    const auto loaded = vault.loadChecked();
    EXPECT_EQ(loaded.state, VaultState::stored);
    EXPECT_EQ(loaded.value, credentials);
    ASSERT_TRUE(loaded.value->syncKey());
    EXPECT_EQ(loaded.value->syncKey()->epoch(), -3);

    // Another account of the same service is another item.
    ASSERT_TRUE(vault.save(sample(), CloudVault::service, "other"));
    EXPECT_EQ(vault.load(CloudVault::service, "other"), sample());
    EXPECT_EQ(keychain->count(), 2u);

    vault.remove();
    EXPECT_FALSE(vault.load());
    vault.remove(); // nothing there: nothing happens
    EXPECT_EQ(keychain->count(), 1u);
}

TEST(CloudVault, LoadMovesRelaysOffTheFormerHostButLeavesTheItem) {
    auto keychain = std::make_shared<MemoryKeychain>();
    const CloudVault vault(keychain);
    const std::string former(OstrelCloudAddress::former());
    auto credentials = sample();
    credentials.servers = {"https://" + former + "/relay/v1?x=1", "http://" + former + "/p"};
    ASSERT_TRUE(vault.save(credentials));
    const auto loaded = vault.load();
    ASSERT_TRUE(loaded);
    const auto current = WebAddress::parse(OstrelCloudAddress::current());
    EXPECT_EQ(loaded->servers[0], "https://" + current->host + "/relay/v1?x=1");
    EXPECT_EQ(loaded->servers[1], "http://" + former + "/p");
    EXPECT_EQ(vault.read("session"), credentials.toKeychainText());
}

TEST(CloudVault, TheCredentialsJSONIsReadStrictly) {
    auto keychain = std::make_shared<MemoryKeychain>();
    const CloudVault vault(keychain);
    const std::string head = R"({"servers":["https://r.example"],"token":"t","key":"","email":"e")";
    struct Case {
        const char* what;
        std::string text;
        bool reads;
    };
    const Case cases[] = {
        {"without mac and epoch", head + R"(,"device":"d"})", true},
        {"with null mac and epoch, and an unknown key", head + R"(,"device":"d","mac":null,"epoch":null,"more":1})", true},
        {"without device", head + "}", false},
        {"epoch 3.5", head + R"(,"device":"d","epoch":3.5})", false},
        {"epoch as text", head + R"(,"device":"d","epoch":"12"})", false},
        {"a server that is no address", R"({"servers":["relay example"],"token":"t","key":"","email":"e","device":"d"})", false},
        {"a server that is a number", R"({"servers":[5],"token":"t","key":"","email":"e","device":"d"})", false},
        {"not JSON", "{servers", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(vault.write(c.text, "session"));
        const auto loaded = vault.loadChecked();
        EXPECT_EQ(loaded.value.has_value(), c.reads);
        EXPECT_EQ(loaded.state, c.reads ? VaultState::stored : VaultState::damaged);
    }
}

TEST(CloudVault, ADamagedItemIsReportedAndSetAsideBeforeAnythingReplacesIt) {
    auto keychain = std::make_shared<MemoryKeychain>();
    const CloudVault vault(keychain);
    const std::string damaged = R"({"identity":"x","key":)";
    ASSERT_TRUE(vault.write(damaged, "keys"));

    const auto loaded = vault.loadKeysChecked();
    EXPECT_EQ(loaded.state, VaultState::damaged);
    EXPECT_FALSE(loaded.value);
    EXPECT_FALSE(vault.loadKeys());
    EXPECT_EQ(vault.read("keys"), damaged);          // left as it was
    EXPECT_EQ(vault.read("keys.damaged"), damaged);  // and kept aside

    base::ManualClock clock;
    auto fresh = MacKeys::fresh("x@y.z", clock);
    ASSERT_TRUE(fresh.ok());
    ASSERT_TRUE(vault.saveKeys(*fresh));
    EXPECT_EQ(vault.loadKeys(), *fresh);
    EXPECT_EQ(vault.read("keys.damaged"), damaged);
}

TEST(CloudVault, TheKeySetSurvivesSaveAndLoad) {
    auto keychain = std::make_shared<MemoryKeychain>();
    const CloudVault vault(keychain);
    EXPECT_EQ(vault.loadKeysChecked().state, VaultState::missing);
    base::ManualClock clock;
    auto keys = MacKeys::fresh(std::nullopt, clock);
    ASSERT_TRUE(keys.ok());
    keys->peers.push_back({"phone", "Phone", "key", "pairwise", clock.now()});
    ASSERT_TRUE(keys->rotate(clock.now()).ok());
    ASSERT_TRUE(vault.saveKeys(*keys));
    EXPECT_EQ(vault.loadKeys(), *keys);
    EXPECT_EQ(vault.read("keys"), keys->toKeychainText());
    EXPECT_FALSE(vault.load()); // the session is another item
}

TEST(CloudVault, AnUnreachableKeychainFailsByResultOnly) {
    auto keychain = std::make_shared<MemoryKeychain>();
    const CloudVault vault(keychain);
    ASSERT_TRUE(vault.save(sample()));
    keychain->setAvailable(false);
    EXPECT_EQ(vault.loadChecked().state, VaultState::unavailable);
    EXPECT_FALSE(vault.load());
    EXPECT_FALSE(vault.save(sample()));
    EXPECT_FALSE(vault.read("session"));
    EXPECT_FALSE(vault.write("x", "keys"));
    vault.remove();
    keychain->setAvailable(true);
    EXPECT_EQ(vault.load(), sample());

    const CloudVault none(nullptr);
    EXPECT_EQ(none.loadChecked().state, VaultState::unavailable);
    EXPECT_FALSE(none.save(sample()));
}
