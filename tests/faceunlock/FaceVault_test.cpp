// SPDX-License-Identifier: MIT
#include "faceunlock/FaceVault.h"

#include "host/MemoryKeychain.h"

#include <OstrelCore/JSONValue.h>

#include <gtest/gtest.h>

#include <limits>

using namespace pelmora;

namespace {

constexpr std::string_view svc = FaceVault::service;

FaceVault::Secret sample() {
    FaceVault::Secret secret;
    secret.revision = 7;
    secret.prints = {{0.6f, 0.8f}, {1.0f, 0.0f}};
    secret.created = 788918400.25;
    secret.password = "p\u00e4ss \"word\"\\";
    return secret;
}

struct VaultFixture : testing::Test {
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::vector<std::string> checked;
    FaceVault vault{keychain, [this](std::string_view password) {
                        checked.emplace_back(password);
                        return password == "right";
                    }};
    void put(std::string_view account, std::string_view bytes) {
        ASSERT_EQ(keychain->add(svc, account, bytes), KeychainStatus::success);
    }
    bool has(std::string_view account) const { return keychain->exists(svc, account); }
};

using FaceVaultTest = VaultFixture;

} // namespace

TEST_F(FaceVaultTest, ARecordGoesInAndComesBackWhole) {
    auto secret = sample();
    secret.learned = std::vector<FacePrint>{{0.0f, 1.0f}};
    ASSERT_TRUE(vault.save(secret));
    EXPECT_TRUE(vault.isSetUp());
    const auto loaded = vault.load(false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, secret);
    // The stored text is the record's JSON with its five keys.
    const auto stored = keychain->find(svc, FaceVault::account);
    ASSERT_TRUE(stored);
    const auto json = ostrel::JSONValue::parse(*stored);
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["revision"].asInt(), 7);
    EXPECT_DOUBLE_EQ((*json)["created"].numberOr(0), 788918400.25);
    EXPECT_TRUE((*json)["learned"].isArray());
    EXPECT_EQ((*json).size(), 5u);
}

TEST_F(FaceVaultTest, WithoutLearnedPrintsTheKeyIsLeftOut) {
    ASSERT_TRUE(vault.save(sample()));
    const auto loaded = vault.load(true);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->learned);
    ASSERT_TRUE(vault.save(*loaded));
    const auto json = ostrel::JSONValue::parse(*keychain->find(svc, FaceVault::account));
    ASSERT_TRUE(json);
    EXPECT_EQ((*json).find("learned"), nullptr);
}

TEST_F(FaceVaultTest, RecordsThatDoNotReadAreDamaged) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not JSON", "{\"revision\":"},
        {"no password", R"({"revision":1,"prints":[[1]],"created":1})"},
        {"a revision that is a fraction",
         R"({"revision":1.5,"prints":[[1]],"created":1,"password":"x"})"},
        {"a print of texts", R"({"revision":1,"prints":[["a"]],"created":1,"password":"x"})"},
        {"a password that is a number",
         R"({"revision":1,"prints":[[1]],"created":1,"password":5})"},
        {"learned that is no list",
         R"({"revision":1,"prints":[[1]],"created":1,"password":"x","learned":3})"},
        {"an array", "[]"},
    };
    for (const auto& [name, text] : cases) {
        keychain->remove(svc, FaceVault::account);
        put(FaceVault::account, text);
        const auto loaded = vault.load(false);
        ASSERT_FALSE(loaded) << name;
        EXPECT_EQ(loaded.error(), FaceVault::Failure::damaged) << name;
    }
    keychain->remove(svc, FaceVault::account);
    put(FaceVault::account,
        R"({"revision":1,"prints":[[1]],"created":1,"password":"x","learned":null,"other":2})");
    const auto loaded = vault.load(false);
    ASSERT_TRUE(loaded) << "null learned and other keys are fine";
    EXPECT_FALSE(loaded->learned);
}

TEST_F(FaceVaultTest, TheEarlierTwoItemsAreJoinedIntoOne) {
    put(FaceVault::legacyFaces, R"({"revision":3,"prints":[[0.5,0.5]],"created":12.5})");
    EXPECT_FALSE(vault.isSetUp()) << "only one earlier item";
    const auto alone = vault.load(false);
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error(), FaceVault::Failure::missing);
    put(FaceVault::legacyPassword, "old secret");
    EXPECT_TRUE(vault.isSetUp());
    const auto joined = vault.load(false);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->revision, 3);
    EXPECT_EQ(joined->password, "old secret");
    EXPECT_DOUBLE_EQ(joined->created, 12.5);
    EXPECT_FALSE(joined->learned);
    EXPECT_TRUE(has(FaceVault::account));
    EXPECT_FALSE(has(FaceVault::legacyFaces));
    EXPECT_FALSE(has(FaceVault::legacyPassword));
}

TEST_F(FaceVaultTest, DamagedEarlierItems) {
    for (const auto& [faces, password] : std::vector<std::pair<std::string, std::string>>{
             {R"({"revision":3,"prints":[[1]]})", "pw"},
             {R"({"revision":3,"prints":[[1]],"created":1})", "\xff\xfe"}}) {
        vault.erase();
        put(FaceVault::legacyFaces, faces);
        put(FaceVault::legacyPassword, password);
        const auto loaded = vault.load(false);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), FaceVault::Failure::damaged);
        EXPECT_TRUE(has(FaceVault::legacyFaces)) << "nothing is deleted";
    }
}

TEST_F(FaceVaultTest, TheCurrentItemWinsAndTheEarlierOnesGoWithTheNextSave) {
    put(FaceVault::legacyFaces, R"({"revision":3,"prints":[[1]],"created":1})");
    put(FaceVault::legacyPassword, "old");
    ASSERT_TRUE(vault.save(sample())) << "a save replaces the earlier items too";
    EXPECT_FALSE(has(FaceVault::legacyFaces));
    put(FaceVault::legacyFaces, R"({"revision":3,"prints":[[1]],"created":1})");
    const auto loaded = vault.load(false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->revision, 7);
    EXPECT_TRUE(has(FaceVault::legacyFaces));
}

TEST_F(FaceVaultTest, AFailedWriteKeepsTheOldRecord) {
    ASSERT_TRUE(vault.save(sample()));
    auto changed = sample();
    changed.password = "new";
    keychain->setAvailable(false);
    EXPECT_FALSE(vault.save(changed));
    keychain->setAvailable(true);
    const auto loaded = vault.load(false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->password, sample().password);
    EXPECT_EQ(loaded->prints, sample().prints);
}

TEST_F(FaceVaultTest, PrintsThatAreNoNumbersAreNotWritten) {
    ASSERT_TRUE(vault.save(sample()));
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        auto secret = sample();
        secret.prints[1][0] = bad;
        EXPECT_FALSE(vault.save(secret));
        auto learned = sample();
        learned.learned = std::vector<FacePrint>{{bad}};
        EXPECT_FALSE(vault.save(learned));
    }
    EXPECT_EQ(vault.load(false)->password, sample().password);
}

TEST_F(FaceVaultTest, ALockedOrUnreachableKeychainIsDenied) {
    ASSERT_TRUE(vault.save(sample()));
    keychain->setLocked(true);
    const auto quiet = vault.load(false);
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error(), FaceVault::Failure::denied);
    EXPECT_TRUE(vault.load(true)) << "asking may unlock it";
    EXPECT_TRUE(vault.isSetUp()) << "looking the item up needs no unlocking";
    keychain->setLocked(false);
    keychain->setAvailable(false);
    EXPECT_EQ(vault.load(true).error(), FaceVault::Failure::denied);
    EXPECT_FALSE(vault.isSetUp());
    FaceVault none(nullptr, nullptr);
    EXPECT_EQ(none.load(true).error(), FaceVault::Failure::denied);
    EXPECT_FALSE(none.save(sample()));
}

TEST_F(FaceVaultTest, EraseRemovesAllThreeAndAnEmptyKeychainIsMissing) {
    vault.erase(); // nothing there: nothing happens
    EXPECT_FALSE(vault.isSetUp());
    EXPECT_EQ(vault.load(false).error(), FaceVault::Failure::missing);
    ASSERT_TRUE(vault.save(sample()));
    put(FaceVault::legacyFaces, "{}");
    put(FaceVault::legacyPassword, "x");
    vault.erase();
    EXPECT_EQ(keychain->count(), 0u);
}

TEST_F(FaceVaultTest, VerifyAsksOnlyForARealPassword) {
    EXPECT_FALSE(vault.verify(""));
    EXPECT_TRUE(checked.empty());
    EXPECT_FALSE(vault.verify("wrong"));
    EXPECT_TRUE(vault.verify("right"));
    EXPECT_EQ(checked.size(), 2u);
}

TEST(FaceVaultSecretTest, PasswordsAreWipedWhenLetGo) {
    std::string text = "a long password that is not short";
    const char* buffer = text.data();
    const std::size_t size = text.size();
    wipeText(text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(std::string(buffer, size), std::string(size, '\0'));
    FaceVault::Secret from = sample();
    FaceVault::Secret to = std::move(from);
    EXPECT_TRUE(from.password.empty());
    EXPECT_EQ(to.password, sample().password);
}
