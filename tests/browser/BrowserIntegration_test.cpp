// SPDX-License-Identifier: MIT
// The extension's copy and the host manifests in real temporary folders, kept while the
// program runs on virtual time, the help page the card's button opens, and the shipped
// extension's identifier.
#include "browser/BrowserIntegration.h"

#include "host/ManualRunLoop.h"

#include "OstrelCore/JSONValue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sys/stat.h>

using pelmora::browser::BrowserIntegration;
using pelmora::browser::ManifestWatch;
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
        places = {root / "source", root / "support" / "PELMORA" / "Extension", root / "config", "/opt/PELMORA/bin/PELMORA",
                  root / "home"};
        fs::create_directories(places.home);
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

namespace {

class ManifestWatchTest : public BrowserIntegrationTest {
protected:
    ManifestWatchTest() { fs::create_directories(places.config); }
    std::string expected() const {
        return BrowserIntegration::hostManifest(*BrowserIntegration::extensionID(places.source / "manifest.json"),
                                                places.executable);
    }
    static std::string manifestIn(const fs::path& profile) {
        return contentsOf(profile / "NativeMessagingHosts" / "com.pelmora.bridge.json");
    }
    // The folders' changes are read, and the writing they call for comes a moment later.
    void settle() {
        watch->pump();
        loop.advance(ManifestWatch::kSettle);
    }
    void make(const fs::path& folder) { fs::create_directories(folder); }

    pelmora::ManualRunLoop loop{std::chrono::system_clock::now()};
    std::unique_ptr<ManifestWatch> watch;
};

} // namespace

TEST_F(BrowserIntegrationTest, PackagedBrowsersProfilesAreServedUnderTheHomeFolder) {
    const auto folders = BrowserIntegration::profileFolders(places);
    const auto has = [&](const fs::path& folder) { return std::find(folders.begin(), folders.end(), folder) != folders.end(); };
    EXPECT_TRUE(has(places.config / "chromium"));
    EXPECT_TRUE(has(places.config / "google-chrome"));
    EXPECT_TRUE(has(places.config / "BraveSoftware/Brave-Browser"));
    EXPECT_TRUE(has(places.home / "snap/chromium/common/chromium"));
    EXPECT_TRUE(has(places.home / ".var/app/org.chromium.Chromium/config/chromium"));
    EXPECT_TRUE(has(places.home / ".var/app/com.google.Chrome/config/google-chrome"));

    fs::create_directories(places.home / "snap/chromium/common/chromium");
    BrowserIntegration::prepare(places);
    EXPECT_EQ(contentsOf(places.home / "snap/chromium/common/chromium/NativeMessagingHosts/com.pelmora.bridge.json"),
              BrowserIntegration::hostManifest(*BrowserIntegration::extensionID(places.source / "manifest.json"),
                                               places.executable));
    EXPECT_FALSE(fs::exists(places.home / ".var"));

    BrowserIntegration::Places homeless = places;
    homeless.home.clear();
    EXPECT_EQ(BrowserIntegration::profileFolders(homeless).size(), BrowserIntegration::browsers().size());
}

TEST_F(BrowserIntegrationTest, FirefoxGetsItsManifestWhereItReadsThemOnceItHasRun) {
    write(places.source / "manifest.json", R"({"manifest_version":3,"key":")" + std::string(kKey) +
                                               R"(","browser_specific_settings":{"gecko":{"id":"bridge@pelmora.com"}}})");
    const fs::path person = places.home / ".mozilla/native-messaging-hosts/com.pelmora.bridge.json";
    const fs::path snap = places.home / "snap/firefox/common/.mozilla/native-messaging-hosts/com.pelmora.bridge.json";
    const fs::path flatpak =
        places.home / ".var/app/org.mozilla.firefox/.mozilla/native-messaging-hosts/com.pelmora.bridge.json";
    BrowserIntegration::prepare(places);
    EXPECT_FALSE(fs::exists(places.home / ".mozilla")) << "Firefox never ran here";

    // A Firefox that keeps its profiles in the configuration folder still reads ~/.mozilla.
    fs::create_directories(places.config / "mozilla/firefox/abc.default-esr");
    BrowserIntegration::prepare(places);
    const std::string expected = BrowserIntegration::firefoxManifest("bridge@pelmora.com", places.executable);
    EXPECT_EQ(contentsOf(person), expected);
    const auto parsed = ostrel::JSONValue::parse(expected);
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["name"].stringOr(""), "com.pelmora.bridge");
    EXPECT_EQ((*parsed)["path"].stringOr(""), "/opt/PELMORA/bin/PELMORA");
    EXPECT_EQ((*parsed)["type"].stringOr(""), "stdio");
    EXPECT_EQ((*parsed)["allowed_extensions"][0].stringOr(""), "bridge@pelmora.com");
    EXPECT_TRUE((*parsed)["allowed_origins"].isNull());
    EXPECT_FALSE(fs::exists(snap.parent_path()));
    EXPECT_FALSE(fs::exists(flatpak.parent_path()));

    // The snap's and the flatpak's, once each has its folder; one edited by hand is written again.
    fs::create_directories(places.home / "snap/firefox/common");
    fs::create_directories(places.home / ".var/app/org.mozilla.firefox");
    write(person, "{}");
    BrowserIntegration::prepare(places);
    EXPECT_EQ(contentsOf(snap), expected);
    EXPECT_EQ(contentsOf(flatpak), expected);
    EXPECT_EQ(contentsOf(person), expected);

    // An older Firefox's own ~/.mozilla is enough; without a gecko id no Firefox manifest changes,
    // while Chromium's still come.
    BrowserIntegration::Places older = places;
    older.config = root / "other-config";
    older.home = root / "other-home";
    fs::create_directories(older.home / ".mozilla/firefox");
    fs::create_directories(older.config / "chromium");
    BrowserIntegration::prepare(older);
    EXPECT_EQ(contentsOf(older.home / ".mozilla/native-messaging-hosts/com.pelmora.bridge.json"), expected);
    write(places.source / "manifest.json", R"({"manifest_version":3,"key":")" + std::string(kKey) + "\"}");
    write(person, "edited");
    BrowserIntegration::prepare(places);
    EXPECT_EQ(contentsOf(person), "edited");
    BrowserIntegration::prepare(older);
    EXPECT_FALSE(contentsOf(older.config / "chromium/NativeMessagingHosts/com.pelmora.bridge.json").empty());
}

TEST_F(BrowserIntegrationTest, TheFirefoxBuildIsCopiedBesideTheOtherAndTheShippedOneIsFirefoxs) {
    places.firefoxSource = root / "firefox-source";
    places.firefoxFolder = root / "support" / "PELMORA" / "Extension-Firefox";
    fs::create_directories(places.firefoxSource);
    write(places.firefoxSource / "manifest.json", R"({"background":{"scripts":["background.js"]}})");
    BrowserIntegration::prepare(places);
    EXPECT_EQ(contentsOf(places.firefoxFolder / "manifest.json"), R"({"background":{"scripts":["background.js"]}})");
    EXPECT_EQ(contentsOf(places.folder / "js" / "a.js"), "a");
    write(places.firefoxSource / "manifest.json", "{}");
    BrowserIntegration::prepare(places);
    EXPECT_EQ(contentsOf(places.firefoxFolder / "manifest.json"), "{}");

    // The build tree's Firefox build: an event page instead of a worker, the gecko id, no key,
    // and the sites Firefox may ask for among its optional permissions; the same other files.
    const fs::path built = fs::path(PELMORA_BINARY_DIR) / "share/PELMORA/Extension-Firefox";
    const auto manifest = ostrel::JSONValue::parse(contentsOf(built / "manifest.json"));
    ASSERT_TRUE(manifest) << built;
    EXPECT_EQ((*manifest)["browser_specific_settings"]["gecko"]["id"].stringOr(""), "bridge@pelmora.com");
    EXPECT_EQ((*manifest)["background"]["scripts"][0].stringOr(""), "background.js");
    EXPECT_TRUE((*manifest)["background"]["service_worker"].isNull());
    EXPECT_TRUE((*manifest)["key"].isNull());
    EXPECT_TRUE((*manifest)["optional_host_permissions"].isNull());
    EXPECT_EQ((*manifest)["optional_permissions"][0].stringOr(""), "http://*/*");
    const fs::path shipped = fs::path(PELMORA_SOURCE_DIR) / "PELMORA/browser/Extension";
    for (const char* file : {"background.js", "popup.js", "popup.html", "_locales/fr/messages.json"})
        EXPECT_EQ(contentsOf(built / file), contentsOf(shipped / file)) << file;
    EXPECT_TRUE(fs::is_regular_file(fs::path(PELMORA_BINARY_DIR) / "share/PELMORA/pelmora-bridge.xpi"));
}

TEST_F(ManifestWatchTest, ABrowsersFolderMadeAfterTheStartGetsItsManifest) {
    watch = std::make_unique<ManifestWatch>(ManifestWatch::Hosts{loop, places});
    watch->start();
    EXPECT_FALSE(fs::exists(places.config / "chromium"));

    // Chromium's first start makes its folder; the manifest follows it.
    make(places.config / "chromium" / "Default");
    watch->pump();
    EXPECT_TRUE(watch->pending());
    EXPECT_EQ(manifestIn(places.config / "chromium"), "") << "written before the burst settled";
    loop.advance(ManifestWatch::kSettle);
    EXPECT_EQ(manifestIn(places.config / "chromium"), expected());

    // Removed by hand, or the folder emptied: written again.
    fs::remove(places.config / "chromium" / "NativeMessagingHosts" / "com.pelmora.bridge.json");
    settle();
    EXPECT_EQ(manifestIn(places.config / "chromium"), expected());
    fs::remove_all(places.config / "chromium" / "NativeMessagingHosts");
    settle();
    EXPECT_EQ(manifestIn(places.config / "chromium"), expected());

    // A folder two steps down, made one step at a time.
    make(places.config / "BraveSoftware");
    settle();
    make(places.config / "BraveSoftware" / "Brave-Browser");
    settle();
    EXPECT_EQ(manifestIn(places.config / "BraveSoftware" / "Brave-Browser"), expected());

    // A flatpak browser's first start, with no flatpak folder in the home before.
    make(places.home / ".var/app/org.chromium.Chromium/config/chromium");
    settle();
    EXPECT_EQ(manifestIn(places.home / ".var/app/org.chromium.Chromium/config/chromium"), expected());

    // Nothing else gets a folder of its own.
    EXPECT_FALSE(fs::exists(places.config / "google-chrome"));
    EXPECT_FALSE(fs::exists(places.home / "snap"));
}

TEST_F(ManifestWatchTest, FirefoxsFirstStartAfterTheProgramGetsItsManifest) {
    write(places.source / "manifest.json", R"({"key":")" + std::string(kKey) +
                                               R"(","browser_specific_settings":{"gecko":{"id":"bridge@pelmora.com"}}})");
    watch = std::make_unique<ManifestWatch>(ManifestWatch::Hosts{loop, places});
    watch->start();
    const fs::path file = places.home / ".mozilla/native-messaging-hosts/com.pelmora.bridge.json";
    const std::string expected = BrowserIntegration::firefoxManifest("bridge@pelmora.com", places.executable);
    EXPECT_FALSE(fs::exists(places.home / ".mozilla"));
    make(places.config / "mozilla");
    settle();
    EXPECT_EQ(contentsOf(file), expected);
    fs::remove(file);
    settle();
    EXPECT_EQ(contentsOf(file), expected);
    fs::remove_all(places.home / ".mozilla");
    settle();
    EXPECT_EQ(contentsOf(file), expected);
    make(places.home / "snap/firefox/common");
    settle();
    EXPECT_EQ(contentsOf(places.home / "snap/firefox/common/.mozilla/native-messaging-hosts/com.pelmora.bridge.json"), expected);
}

TEST_F(ManifestWatchTest, WatchesTheNearestPresentFolderOnTheWayAndChangesWithIt) {
    watch = std::make_unique<ManifestWatch>(ManifestWatch::Hosts{loop, places});
    watch->start();
    const auto watched = [&](const fs::path& folder) {
        const auto all = watch->watched();
        return std::find(all.begin(), all.end(), folder) != all.end();
    };
    EXPECT_TRUE(watched(places.config));
    EXPECT_TRUE(watched(places.home));
    EXPECT_FALSE(watched(places.config / "chromium"));
    make(places.config / "chromium");
    settle();
    EXPECT_TRUE(watched(places.config / "chromium" / "NativeMessagingHosts"));
    EXPECT_TRUE(watched(places.config)) << "still watched for the other browsers";

    // A change that makes no browser's folder writes nothing and leaves the manifests' dates.
    const fs::path file = places.config / "chromium" / "NativeMessagingHosts" / "com.pelmora.bridge.json";
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
    const auto dated = fs::last_write_time(file);
    make(places.config / "some-other-program");
    settle();
    EXPECT_EQ(fs::last_write_time(file), dated);

    // Without the events read nothing is written: only what the folders tell counts.
    fs::remove(file);
    loop.advance(std::chrono::seconds(60));
    EXPECT_FALSE(fs::exists(file));
    settle();
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(BrowserIntegrationTest, TheCardsButtonOpensTheHelpPageInTheBrowserAndRegistersTheHost) {
    // A browser on the PATH that only notes what it was given.
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    write(bin / "chromium", "#!/bin/sh\nexit 0\n");
    fs::permissions(bin / "chromium", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", bin.c_str(), 1);
    fs::create_directories(places.config / "chromium");

    BrowserIntegration::Help help{"Browser <extension>", {"Open & switch on.", "Pick the folder.", "Use it."}, "fr"};
    const auto command = BrowserIntegration::helpCommand(std::nullopt, help, places);
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(command);
    ASSERT_EQ(command->size(), 2u);
    EXPECT_EQ(command->at(0), (bin / "chromium").string());
    // A page a browser opens from its command line, not one of its own (chrome://…).
    EXPECT_EQ(command->at(1), "file://" + BrowserIntegration::helpFile(places).string());
    const std::string page = contentsOf(BrowserIntegration::helpFile(places));
    EXPECT_NE(page.find("<html lang=\"fr\">"), std::string::npos);
    EXPECT_NE(page.find("<title>Browser &lt;extension&gt;</title>"), std::string::npos);
    EXPECT_NE(page.find("<li>Open &amp; switch on.<br><code>chrome://extensions</code></li>"), std::string::npos) << page;
    EXPECT_NE(page.find("<li>Pick the folder.<br><code>" + places.folder.string() + "</code></li>"), std::string::npos) << page;
    EXPECT_NE(page.find("<li>Use it.</li>"), std::string::npos);
    // The press registered the host and made the copy it names.
    EXPECT_EQ(contentsOf(manifestOf("chromium")),
              BrowserIntegration::hostManifest(*BrowserIntegration::extensionID(places.source / "manifest.json"),
                                               places.executable));
    EXPECT_TRUE(fs::exists(places.folder / "manifest.json"));

    // No listed browser installed: the host is still registered, and nothing is opened.
    ::setenv("PATH", (root / "empty").c_str(), 1);
    fs::remove(manifestOf("chromium"));
    const auto none = BrowserIntegration::helpCommand(std::nullopt, help, places);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(none);
    EXPECT_TRUE(fs::exists(manifestOf("chromium")));
}

TEST_F(BrowserIntegrationTest, TheBrowsersInstalledAreThoseOnThePathWithOneFirefox) {
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    for (const char* program : {"firefox", "firefox-esr", "chromium", "vivaldi"}) {
        write(bin / program, "#!/bin/sh\nexit 0\n");
        fs::permissions(bin / program, fs::perms::owner_all);
    }
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (root / "empty:" ).string().append(bin.string()).c_str(), 1);
    const auto installed = BrowserIntegration::installedBrowsers();
    ::setenv("PATH", path.c_str(), 1);
    std::vector<std::pair<std::string, fs::path>> found;
    for (const auto& [browser, program] : installed)
        found.emplace_back(browser.name, program);
    EXPECT_EQ(found, (std::vector<std::pair<std::string, fs::path>>{
                         {"Chromium", bin / "chromium"}, {"Vivaldi", bin / "vivaldi"}, {"Firefox", bin / "firefox-esr"}}));
    places.firefoxSource = root / "share" / "PELMORA" / "Extension-Firefox";
    EXPECT_EQ(BrowserIntegration::firefoxPackage(places), root / "share" / "PELMORA" / "pelmora-bridge.xpi");
}

TEST_F(BrowserIntegrationTest, InFirefoxTheHelpPageSaysHowToLoadItsBuild) {
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    for (const char* program : {"firefox-esr", "chromium"}) {
        write(bin / program, "#!/bin/sh\nexit 0\n");
        fs::permissions(bin / program, fs::perms::owner_all);
    }
    places.firefoxSource = root / "firefox-source";
    places.firefoxFolder = root / "support" / "PELMORA" / "Extension-Firefox";
    fs::create_directories(places.firefoxSource);
    write(places.firefoxSource / "manifest.json", "{}");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", bin.c_str(), 1);
    BrowserIntegration::Help help{"Browser", {"Open.", "Pick.", "Use it."}, "en", {"Type it.", "Choose it.", "Use it."}};
    // Named by the host that spoke last, Firefox wins over the Chromium installed beside it.
    const auto command = BrowserIntegration::helpCommand(std::string("Firefox"), help, places);
    const auto chromium = BrowserIntegration::helpCommand(std::nullopt, help, places);
    const std::string chromiumPage = contentsOf(BrowserIntegration::helpFile(places));
    fs::remove(bin / "chromium");
    const auto alone = BrowserIntegration::helpCommand(std::nullopt, help, places);
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(command);
    ASSERT_TRUE(chromium);
    ASSERT_TRUE(alone);
    EXPECT_EQ(command->at(0), (bin / "firefox-esr").string());
    EXPECT_EQ(chromium->at(0), (bin / "chromium").string());
    EXPECT_NE(chromiumPage.find("<code>chrome://extensions</code>"), std::string::npos) << chromiumPage;
    EXPECT_EQ(alone->at(0), (bin / "firefox-esr").string());
    EXPECT_EQ(alone->at(1), "file://" + BrowserIntegration::helpFile(places).string());
    const std::string page = contentsOf(BrowserIntegration::helpFile(places));
    EXPECT_NE(page.find("<li>Type it.<br><code>about:debugging#/runtime/this-firefox</code></li>"), std::string::npos) << page;
    EXPECT_NE(page.find("<li>Choose it.<br><code>" + (places.firefoxFolder / "manifest.json").string() + "</code></li>"),
              std::string::npos) << page;
    EXPECT_TRUE(fs::exists(places.firefoxFolder / "manifest.json")) << "the press made the copy it names";
}
