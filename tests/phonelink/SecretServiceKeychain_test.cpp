// SPDX-License-Identifier: MIT
// Runs through keyring-session.sh: each test on a private session bus with a GNOME Keyring of
// its own, or, for NoSecretService, with no Secret Service at all.
#include "host/SecretServiceKeychain.h"
#include "phonelink/CloudVault.h"

#include <Base/ChildProcess.h>
#include <Base/Clock.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pelmora;

namespace {

bool environmentIs(const char* name) {
    const char* value = std::getenv(name);
    return value && std::string(value) == "1";
}

#define NEEDS_KEYRING()                                                                             \
    if (!environmentIs("PELMORA_TEST_KEYRING"))                                                    \
    GTEST_SKIP() << "No GNOME Keyring could be started for this test (run it through ctest, with " \
                    "gnome-keyring and dbus installed)"

// Items as an independent client sees them: libsecret's own command-line tool.
int itemsSeenBySecretTool(const std::string& service, const std::string& account) {
    base::ChildProcess tool({"secret-tool", "search", "--all", "service", service, "account", account});
    tool.mergeStandardError = true;
    tool.timeLimit = std::chrono::seconds(20);
    auto result = tool.run();
    if (!result)
        return -1;
    int count = 0;
    for (std::size_t at = 0; (at = result->standardOutput.find("\nlabel = ", at)) != std::string::npos; ++at)
        ++count;
    if (result->standardOutput.starts_with("label = "))
        ++count;
    return count;
}

CloudCredentials sample() {
    CloudCredentials credentials;
    credentials.servers = {"https://relay.example/api"};
    credentials.token = "bearer-token";
    credentials.email = "x@y.z";
    credentials.device = "d1";
    credentials.mac = "Desk Mac";
    credentials.epoch = 4;
    return credentials;
}

} // namespace

TEST(SecretServiceKeychain, ItemsAreFoundUpdatedAddedAndRemovedByServiceAndAccount) {
    NEEDS_KEYRING();
    SecretServiceKeychain keychain;
    ASSERT_TRUE(keychain.reachable());
    EXPECT_EQ(keychain.find("svc", "acct").error(), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.update("svc", "acct", "x"), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.remove("svc", "acct"), KeychainStatus::itemNotFound);

    const std::string bytes("one\0two\xff", 8);
    EXPECT_EQ(keychain.add("svc", "acct", bytes), KeychainStatus::success);
    EXPECT_EQ(keychain.add("svc", "acct", "again"), KeychainStatus::duplicateItem);
    EXPECT_EQ(*keychain.find("svc", "acct"), bytes);
    EXPECT_EQ(keychain.find("svc", "other").error(), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.find("svc2", "acct").error(), KeychainStatus::itemNotFound);

    EXPECT_EQ(keychain.update("svc", "acct", "second"), KeychainStatus::success);
    EXPECT_EQ(*keychain.find("svc", "acct"), "second");
    EXPECT_EQ(itemsSeenBySecretTool("svc", "acct"), 1);

    EXPECT_EQ(keychain.remove("svc", "acct"), KeychainStatus::success);
    EXPECT_EQ(keychain.find("svc", "acct").error(), KeychainStatus::itemNotFound);
    EXPECT_EQ(itemsSeenBySecretTool("svc", "acct"), 0);
}

TEST(SecretServiceKeychain, TheVaultKeepsTheSessionAndTheKeySetInTheKeyring) {
    NEEDS_KEYRING();
    const CloudVault vault(std::make_shared<SecretServiceKeychain>());
    EXPECT_EQ(vault.loadChecked().state, VaultState::missing);
    ASSERT_TRUE(vault.save(sample()));
    auto second = sample();
    second.token = "another-token";
    ASSERT_TRUE(vault.save(second));
    EXPECT_EQ(itemsSeenBySecretTool("com.pelmora.cloud", "session"), 1);

    // A new client, as after a restart.
    const CloudVault again(std::make_shared<SecretServiceKeychain>());
    EXPECT_EQ(again.load(), second);

    base::ManualClock clock;
    auto keys = MacKeys::fresh("x@y.z", clock);
    ASSERT_TRUE(keys.ok());
    ASSERT_TRUE(again.saveKeys(*keys));
    EXPECT_EQ(vault.loadKeys(), *keys);
    EXPECT_EQ(vault.load(), second);

    vault.remove();
    EXPECT_FALSE(again.load());
    EXPECT_EQ(again.loadKeys(), *keys);
}

TEST(SecretServiceKeychain, ADamagedItemIsReportedAndKeptAside) {
    NEEDS_KEYRING();
    auto keychain = std::make_shared<SecretServiceKeychain>();
    const CloudVault vault(keychain);
    ASSERT_EQ(keychain->add("com.pelmora.cloud", "keys", "{\"identity\":"), KeychainStatus::success);
    EXPECT_EQ(vault.loadKeysChecked().state, VaultState::damaged);
    EXPECT_EQ(vault.read("keys"), "{\"identity\":");
    EXPECT_EQ(vault.read("keys.damaged"), "{\"identity\":");
}

TEST(NoSecretService, EveryCallFailsAndNothingIsStored) {
    if (!environmentIs("PELMORA_TEST_NO_KEYRING"))
        GTEST_SKIP() << "Runs as its own test, with PELMORA_TEST_NO_KEYRING=1 and no session bus";
    auto keychain = std::make_shared<SecretServiceKeychain>();
    EXPECT_FALSE(keychain->reachable());
    EXPECT_EQ(keychain->find("svc", "acct").error(), KeychainStatus::failed);
    EXPECT_EQ(keychain->add("svc", "acct", "x"), KeychainStatus::failed);
    EXPECT_EQ(keychain->update("svc", "acct", "x"), KeychainStatus::failed);
    EXPECT_EQ(keychain->remove("svc", "acct"), KeychainStatus::failed);

    const CloudVault vault(keychain);
    EXPECT_FALSE(vault.save(sample()));
    EXPECT_EQ(vault.loadChecked().state, VaultState::unavailable);
    EXPECT_FALSE(vault.load());
}
