// SPDX-License-Identifier: MIT
// Runs through keyring-session.sh: each test on a private session bus with a GNOME Keyring of
// its own, or, for FaceVaultNoSecretService, with no Secret Service at all.
#include "faceunlock/FaceVault.h"

#include "host/SecretServiceKeychain.h"

#include <Base/ChildProcess.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pelmora;

namespace {

bool keyringRuns() {
    const char* value = std::getenv("PELMORA_TEST_KEYRING");
    return value && std::string(value) == "1";
}

#define NEEDS_KEYRING()                                                                            \
    if (!keyringRuns())                                                                            \
    GTEST_SKIP() << "No GNOME Keyring could be started for this test (run it through ctest, with " \
                    "gnome-keyring and dbus installed)"

std::string secretTool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "secret-tool");
    base::ChildProcess tool(arguments);
    tool.mergeStandardError = true;
    tool.timeLimit = std::chrono::seconds(20);
    auto result = tool.run();
    return result ? result->standardOutput : std::string();
}

FaceVault::Secret sample() {
    FaceVault::Secret secret;
    secret.revision = 41;
    secret.prints = {{0.6f, 0.8f}};
    secret.created = 800000000;
    secret.password = "keyring password";
    return secret;
}

FaceVault vaultOnTheBus() {
    return FaceVault(std::make_shared<SecretServiceKeychain>(),
                     [](std::string_view) { return false; });
}

} // namespace

TEST(FaceVaultKeyring, TheRecordLivesInTheKeyringUnderItsLabel) {
    NEEDS_KEYRING();
    auto vault = vaultOnTheBus();
    EXPECT_FALSE(vault.isSetUp());
    EXPECT_EQ(vault.load(true).error(), FaceVault::Failure::missing);
    ASSERT_TRUE(vault.save(sample()));
    auto changed = sample();
    changed.learned = std::vector<FacePrint>{{1.0f, 0.0f}};
    ASSERT_TRUE(vault.save(changed)) << "the second save replaces in place";
    EXPECT_TRUE(vault.isSetUp());
    const auto loaded = vault.load(false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, changed);
    const std::string seen = secretTool({"search", "--all", "service", "com.pelmora.face-unlock"});
    EXPECT_NE(seen.find("label = PELMORA Face Unlock"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("label = ", seen.find("label = ") + 1), std::string::npos)
        << "one item: " << seen;
    vault.erase();
    EXPECT_FALSE(vault.isSetUp());
}

TEST(FaceVaultKeyring, TheEarlierItemsAreJoinedAndDeleted) {
    NEEDS_KEYRING();
    auto keychain = std::make_shared<SecretServiceKeychain>();
    ASSERT_EQ(keychain->add(FaceVault::service, FaceVault::legacyFaces,
                            R"({"revision":2,"prints":[[1,0]],"created":5})"),
              KeychainStatus::success);
    ASSERT_EQ(keychain->add(FaceVault::service, FaceVault::legacyPassword, "older"),
              KeychainStatus::success);
    FaceVault vault(keychain, nullptr);
    EXPECT_TRUE(vault.isSetUp());
    const auto joined = vault.load(false);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->password, "older");
    EXPECT_TRUE(keychain->exists(FaceVault::service, FaceVault::account));
    EXPECT_FALSE(keychain->exists(FaceVault::service, FaceVault::legacyFaces));
    EXPECT_FALSE(keychain->exists(FaceVault::service, FaceVault::legacyPassword));
}

TEST(FaceVaultKeyring, ALockedKeyringIsNeverUnlockedWithoutAsking) {
    NEEDS_KEYRING();
    auto vault = vaultOnTheBus();
    ASSERT_TRUE(vault.save(sample()));
    // The keyring locks its collection as after a while away; opening it again would need a prompt.
    base::ChildProcess lock({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                             "--object-path", "/org/freedesktop/secrets", "--method",
                             "org.freedesktop.Secret.Service.Lock",
                             "[objectpath \"/org/freedesktop/secrets/collection/login\"]"});
    lock.timeLimit = std::chrono::seconds(20);
    auto locked = lock.run();
    ASSERT_TRUE(locked && locked->succeeded());
    const auto quiet = vault.load(false);
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error(), FaceVault::Failure::denied);
    EXPECT_TRUE(vault.isSetUp()) << "the item is still seen without its data";
}

TEST(FaceVaultNoSecretService, EveryCallFailsAndNothingIsWritten) {
    if (keyringRuns())
        GTEST_SKIP() << "a Secret Service runs here";
    auto vault = vaultOnTheBus();
    EXPECT_FALSE(vault.save(sample()));
    EXPECT_FALSE(vault.isSetUp());
    EXPECT_EQ(vault.load(false).error(), FaceVault::Failure::denied);
    vault.erase();
}
