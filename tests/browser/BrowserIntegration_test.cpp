// SPDX-License-Identifier: MIT
// The extension's copy and the host manifests in real temporary folders, and the shipped
// extension's identifier.
#include "browser/BrowserIntegration.h"

#include "OstrelCore/JSONValue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using pelmora::browser::BrowserIntegration;
namespace fs = std::filesystem;

namespace {

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class BrowserIntegrationTest : public ::testing::Test {
protected:
    BrowserIntegrationTest() {
        std::random_device random;
        root = fs::temp_directory_path() / ("pelmora-integration-" + std::to_string(random()));
        places = {root / "source", root / "support" / "PELMORA" / "Extension", root / "config", "/opt/PELMORA/bin/PELMORA"};
        fs::create_directories(places.source / "js");
        write(places.source / "manifest.json", R"({"manifest_version":3,"name":"x","key":")" + std::string(kKey) + "\"}");
        write(places.source / "js" / "a.js", "a");
    }
    ~BrowserIntegrationTest() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    static void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    fs::path manifestOf(const std::string& browser) const {
        return places.config / browser / "NativeMessagingHosts" / "com.pelmora.bridge.json";
    }

    // A short public key and the identifier Chromium gives it.
    static constexpr const char* kKey = "AAECAwQFBgcICQ==";
    fs::path root;
    BrowserIntegration::Places places;
};

} // namespace

TEST_F(BrowserIntegrationTest, TheIdentifierComesFromTheKeyAndABadKeyGivesNone) {
    const auto id = BrowserIntegration::extensionID(places.source / "manifest.json");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 32u);
    EXPECT_EQ(id->find_first_not_of("abcdefghijklmnop"), std::string::npos);
    // SHA-256 of the bytes 0…9 begins with 1f 82 5a a2 …
    EXPECT_EQ(id->substr(0, 8), "bpicfkkc");
    for (const std::string& manifest : {std::string(R"({"key":"AAEC AwQ="})"), std::string(R"({"key":7})"),
                                        std::string(R"({"name":"x"})"), std::string("[1]"), std::string("nope")}) {
        write(root / "bad.json", manifest);
        EXPECT_FALSE(BrowserIntegration::extensionID(root / "bad.json")) << manifest;
    }
    EXPECT_FALSE(BrowserIntegration::extensionID(root / "missing.json"));
    // The shipped extension has a key.
    EXPECT_TRUE(BrowserIntegration::extensionID(fs::path(PELMORA_SOURCE_DIR) / "PELMORA/browser/Extension/manifest.json"));
}

TEST_F(BrowserIntegrationTest, ManifestsGoToPresentBrowsersOnlyAndUnchangedOnesAreLeftAlone) {
    fs::create_directories(places.config / "chromium");
    fs::create_directories(places.config / "BraveSoftware" / "Brave-Browser");
    BrowserIntegration::prepare(places);
    const std::string expected = BrowserIntegration::hostManifest(
        *BrowserIntegration::extensionID(places.source / "manifest.json"), places.executable);
    EXPECT_EQ(contentsOf(manifestOf("chromium")), expected);
    EXPECT_EQ(contentsOf(manifestOf("BraveSoftware/Brave-Browser")), expected);
    EXPECT_FALSE(fs::exists(places.config / "google-chrome"));
    const auto parsed = ostrel::JSONValue::parse(expected);
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["name"].stringOr(""), "com.pelmora.bridge");
    EXPECT_EQ((*parsed)["path"].stringOr(""), "/opt/PELMORA/bin/PELMORA");
    EXPECT_EQ((*parsed)["type"].stringOr(""), "stdio");
    EXPECT_EQ((*parsed)["allowed_origins"][0].stringOr(""), "chrome-extension://bpicfkkc" +
                                                                 BrowserIntegration::extensionID(places.source / "manifest.json")->substr(8) + "/");
    EXPECT_NE(expected.find("\"/opt/PELMORA/bin/PELMORA\""), std::string::npos);
    EXPECT_NE(expected.find('\n'), std::string::npos);

    // An unchanged manifest keeps its date; one edited by hand is written again.
    const auto before = fs::last_write_time(manifestOf("chromium"));
    fs::last_write_time(manifestOf("chromium"), before - std::chrono::hours(1));
    const auto dated = fs::last_write_time(manifestOf("chromium"));
    write(manifestOf("BraveSoftware/Brave-Browser"), "{}");
    BrowserIntegration::prepare(places);
    EXPECT_EQ(fs::last_write_time(manifestOf("chromium")), dated);
    EXPECT_EQ(contentsOf(manifestOf("BraveSoftware/Brave-Browser")), expected);

    // Without a usable key the copy is still made, but no manifest changes.
    write(places.source / "manifest.json", R"({"key":"!!"})");
    write(manifestOf("chromium"), "edited");
    BrowserIntegration::prepare(places);
    EXPECT_EQ(contentsOf(manifestOf("chromium")), "edited");
    EXPECT_EQ(contentsOf(places.folder / "manifest.json"), R"({"key":"!!"})");
}

TEST_F(BrowserIntegrationTest, TheCopyIsReplacedWholeOnlyWhenTheSourceChanged) {
    BrowserIntegration::prepare(places);
    EXPECT_EQ(contentsOf(places.folder / "js" / "a.js"), "a");
    EXPECT_EQ(BrowserIntegration::fingerprint(places.folder), BrowserIntegration::fingerprint(places.source));

    // What the browser adds to its copy does not count as a change.
    fs::create_directories(places.folder / "_metadata");
    write(places.folder / "_metadata" / "verified.json", "{}");
    write(places.folder / ".DS_Store", "x");
    EXPECT_EQ(BrowserIntegration::fingerprint(places.folder), BrowserIntegration::fingerprint(places.source));
    BrowserIntegration::prepare(places);
    EXPECT_TRUE(fs::exists(places.folder / "_metadata" / "verified.json"));

    write(places.source / "js" / "a.js", "changed");
    BrowserIntegration::prepare(places);
    EXPECT_EQ(contentsOf(places.folder / "js" / "a.js"), "changed");
    EXPECT_FALSE(fs::exists(places.folder / "_metadata"));
    for (const auto& entry : fs::directory_iterator(places.folder.parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".Extension-")) << entry.path();

    // No shipped extension: nothing happens.
    BrowserIntegration::Places none = places;
    none.source = root / "absent";
    none.folder = root / "other";
    BrowserIntegration::prepare(none);
    EXPECT_FALSE(fs::exists(none.folder));
}
