// SPDX-License-Identifier: MIT
// Runs through keyring-session.sh: the phone-link service's start-up on a GNOME Keyring of its
// own, read off the main thread.
#include "CloudServiceKit.h"

#include "phonelink/CloudPhrases.h"

#include "host/SecretServiceKeychain.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pelmora;
using namespace pelmora::test;

namespace {

TEST(CloudServiceKeyring, StartUpReadsTheSessionAndStoresTheKeySet) {
    const char* keyring = std::getenv("PELMORA_TEST_KEYRING");
    if (!keyring || std::string(keyring) != "1")
        GTEST_SKIP() << "No GNOME Keyring could be started for this test (run it through ctest)";
    ServiceHarness h;
    h.keychain = std::make_shared<SecretServiceKeychain>();
    CloudCredentials credentials;
    credentials.servers = {"http://127.0.0.1:" + std::to_string(freePort())};
    credentials.token = "token";
    credentials.email = "ann@example.org";
    credentials.device = "mac-1";
    ASSERT_TRUE(h.vault().save(credentials));
    // An older item of the first key format goes at start-up.
    ASSERT_TRUE(h.vault().write("old", "key"));

    auto& service = h.make();
    service.start(nullptr);
    ASSERT_TRUE(h.until([&] { return service.keys().has_value(); }));
    EXPECT_EQ(service.credentials(), credentials);
    EXPECT_EQ(h.vault().loadKeys(), service.keys());
    EXPECT_EQ(service.keys()->email, "ann@example.org");
    EXPECT_FALSE(h.vault().read("key"));
    // The relay does not answer: nothing changes, nothing syncs without the phone part.
    EXPECT_FALSE(service.syncing());

    // Sign-out removes the session item and keeps the key set.
    ASSERT_TRUE(h.finish([&](auto done) { service.signOut(done); }));
    EXPECT_FALSE(h.vault().load());
    EXPECT_TRUE(h.vault().loadKeys());
}

// With no Secret Service, a sign-in the keyring cannot keep says so, and leaves no session
// behind on the relay nor in the program.
TEST(CloudServiceWithoutKeyring, ASignInSaysTheKeyringDidNotKeepItAndKeepsNothing) {
    const char* none = std::getenv("PELMORA_TEST_NO_KEYRING");
    if (!none || std::string(none) != "1")
        GTEST_SKIP() << "Runs as its own test, with PELMORA_TEST_NO_KEYRING=1 and no session bus";
    ServiceHarness h;
    h.keychain = std::make_shared<SecretServiceKeychain>();
    TempFolder folder;
    const int port = freePort();
    h.local = [&] {
        LocalCloudServer::Options options;
        options.host = "127.0.0.1";
        return std::make_unique<LocalCloudServer>(folder.path() / "Own", port, std::filesystem::path(RELAY_SCRIPT),
                                                  options);
    };
    auto& service = h.make();
    service.start(nullptr);
    service.chooseRelay(CloudService::Relay::thisComputer);
    ASSERT_TRUE(h.finish([&](auto done) { service.signInWithPassword("ann@example.org", "correct horse", {}, done); }));
    EXPECT_EQ(service.password(), CloudService::PasswordState::failed(CloudService::keychainFailedText()));
    EXPECT_EQ(CloudService::keychainFailedText(), CloudPhrases::keychainFailed.text());
    EXPECT_FALSE(service.signedIn());
    EXPECT_FALSE(service.credentials());
    // The session the relay gave was ended, so its device is gone too.
    const auto check = CloudClient(service.local().address()).signIn("ann@example.org", "correct horse", {"Check", "mac"});
    ASSERT_TRUE(check) << check.error().message;
    ASSERT_TRUE(h.until([&] {
        const auto account = CloudClient(service.local().address(), check->token).account();
        return account && account->devices.size() == 1;
    }));
    service.shutdown();
}

} // namespace
