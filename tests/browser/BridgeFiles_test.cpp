// SPDX-License-Identifier: MIT
// The chunked saves into real temporary folders, the clean names, and the extension's link
// state over defaults in memory on virtual time.
#include "browser/BridgeFiles.h"
#include "browser/BrowserLink.h"

#include "host/ManualRunLoop.h"
#include "spine/SettingsDefaults.h"

#include "Base/Base64.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <future>
#include <random>
#include <sys/stat.h>

using namespace pelmora;
using namespace pelmora::browser;
namespace fs = std::filesystem;
using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class BridgeFilesTest : public ::testing::Test {
protected:
    BridgeFilesTest() {
        std::random_device random;
        root = fs::temp_directory_path() / ("pelmora-files-" + std::to_string(random()));
        fs::create_directories(root);
        places = {root / "Pictures" / "PELMORA", root / "Shelf", root / "parts"};
    }
    ~BridgeFilesTest() override {
        std::error_code ignored;
        fs::permissions(root, fs::perms::owner_all, ignored);
        fs::remove_all(root, ignored);
    }
    static JSONObject chunk(JSONValue token, JSONValue index, JSONValue total, std::string bytes,
                            std::optional<std::string> name = std::nullopt) {
        JSONObject m{{"token", std::move(token)}, {"index", std::move(index)}, {"total", std::move(total)},
                     {"data", JSONValue(base::base64Encode(bytes))}};
        if (name)
            m.set("name", JSONValue(*name));
        return m;
    }
    std::string save(const JSONObject& m) { return JSONValue(BridgeFiles::save(m, note(saved), places)).serialized(); }
    std::string shelf(const JSONObject& m) { return JSONValue(BridgeFiles::shelf(m, note(added), places)).serialized(); }
    static BridgeFiles::Notify note(std::vector<std::string>& into) {
        return [&into](const std::string& path) { into.push_back(path); };
    }

    fs::path root;
    BridgeFiles::Places places;
    std::vector<std::string> saved;
    std::vector<std::string> added;
};

} // namespace

TEST_F(BridgeFilesTest, MalformedChunksAreRefusedBeforeAnyFileIsTouched) {
    const std::string ok64(64, 'a');
    struct Case {
        JSONObject message;
        bool shelf;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {chunk(JSONValue(ok64 + "b"), JSONValue(0), JSONValue(2), "x"), false, R"({"error":"chunk"})"},
        {chunk(JSONValue("/. ./é"), JSONValue(0), JSONValue(2), "x"), false, R"({"error":"chunk"})"},
        {chunk(JSONValue(5), JSONValue(0), JSONValue(2), "x"), false, R"({"error":"chunk"})"},
        {chunk(JSONValue("t"), JSONValue(2), JSONValue(2), "x"), false, R"({"error":"chunk"})"},
        {chunk(JSONValue("t"), JSONValue(-1), JSONValue(2), "x"), false, R"({"error":"chunk"})"},
        {chunk(JSONValue("t"), JSONValue(0), JSONValue(0), "x"), false, R"({"error":"chunk"})"},
        {chunk(JSONValue("t"), JSONValue(0.5), JSONValue(2), "x"), false, R"({"error":"chunk"})"},
        {chunk(JSONValue("t"), JSONValue("0"), JSONValue(2), "x"), false, R"({"error":"chunk"})"},
        {chunk(JSONValue("t"), JSONValue(0), JSONValue(4097), "x"), true, R"({"error":"chunk"})"},
        {chunk(JSONValue(ok64), JSONValue(0), JSONValue(4096), "x"), true, R"({"ok":true})"},
        {chunk(JSONValue("t"), JSONValue(0), JSONValue(5000), "x"), false, R"({"ok":true})"},
        {JSONObject{{"token", JSONValue("t")}, {"index", JSONValue(0)}, {"total", JSONValue(2)}, {"data", JSONValue("a b")}},
         false, R"({"error":"chunk"})"},
        {JSONObject{{"token", JSONValue("t")}, {"index", JSONValue(0)}, {"total", JSONValue(2)}}, false,
         R"({"error":"chunk"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shelf ? shelf(c.message) : save(c.message), c.answer) << JSONValue(c.message).serialized();
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(added.empty());
}

TEST_F(BridgeFilesTest, ChunksAreJoinedInAPrivatePartAndLandUnderAFreeName) {
    EXPECT_EQ(save(chunk(JSONValue("../a b"), JSONValue(0), JSONValue(3), "one,")), R"({"ok":true})");
    const fs::path part = places.parts / "pelmora-ab.part";
    EXPECT_EQ(readAll(part), "one,");
    struct stat info {};
    ASSERT_EQ(::stat(places.parts.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(save(chunk(JSONValue("ab"), JSONValue(1), JSONValue(3), "two,")), R"({"ok":true})");
    // A bad chunk leaves the part as it was.
    EXPECT_EQ(save(JSONObject{{"token", JSONValue("ab")}, {"index", JSONValue(2)}, {"total", JSONValue(3)},
                              {"data", JSONValue("!!")}}),
              R"({"error":"chunk"})");
    EXPECT_EQ(readAll(part), "one,two,");
    const fs::path first = places.pictures / "PELMORA.png";
    EXPECT_EQ(save(chunk(JSONValue("ab"), JSONValue(2), JSONValue(3), "three")),
              R"({"ok":true,"path":")" + first.string() + "\"}");
    EXPECT_EQ(readAll(first), "one,two,three");
    EXPECT_FALSE(fs::exists(part));
    EXPECT_EQ(saved, std::vector<std::string>{first.string()});

    // The next one of the same name is numbered; the first stays as it was.
    EXPECT_EQ(save(chunk(JSONValue("z"), JSONValue(0), JSONValue(1), "again")),
              R"({"ok":true,"path":")" + (places.pictures / "PELMORA 2.png").string() + "\"}");
    EXPECT_EQ(readAll(first), "one,two,three");

    EXPECT_EQ(shelf(chunk(JSONValue("s"), JSONValue(0), JSONValue(1), "text", std::string("..notes.."))),
              R"({"ok":true,"path":")" + (places.shelf / "notes.txt").string() + "\"}");
    EXPECT_EQ(added, std::vector<std::string>{(places.shelf / "notes.txt").string()});
}

TEST_F(BridgeFilesTest, AKeptPictureFollowsTheUmaskWhileTheShelfStaysPrivate) {
    const auto mode = [](const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    };
    struct Case {
        mode_t umask;
        mode_t picture;
    };
    for (const Case c : {Case{022, 0644}, Case{027, 0640}, Case{002, 0664}}) {
        const mode_t old = ::umask(c.umask);
        const std::string token = "t" + std::to_string(c.umask);
        const std::string picture = save(chunk(JSONValue(token), JSONValue(0), JSONValue(1), "png", token + ".png"));
        const std::string kept = shelf(chunk(JSONValue(token), JSONValue(0), JSONValue(1), "text", token + ".txt"));
        ::umask(old);
        EXPECT_EQ(picture, R"({"ok":true,"path":")" + (places.pictures / (token + ".png")).string() + "\"}");
        EXPECT_EQ(mode(places.pictures / (token + ".png")), c.picture) << std::oct << c.umask;
        EXPECT_EQ(kept, R"({"ok":true,"path":")" + (places.shelf / (token + ".txt")).string() + "\"}");
        EXPECT_EQ(mode(places.shelf / (token + ".txt")), 0600u) << std::oct << c.umask;
        EXPECT_EQ(mode(places.parts), 0700u);
    }
}

TEST_F(BridgeFilesTest, WritesThatCannotHappenSafelyAnswerWrite) {
    // A later chunk without its beginning.
    EXPECT_EQ(save(chunk(JSONValue("late"), JSONValue(1), JSONValue(2), "x")), R"({"error":"write"})");
    // A link planted at a part's name is not written through.
    fs::create_directories(places.parts);
    const fs::path victim = root / "victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, places.parts / "pelmora-trap.part");
    EXPECT_EQ(save(chunk(JSONValue("trap"), JSONValue(0), JSONValue(1), "evil")), R"({"error":"write"})");
    EXPECT_EQ(readAll(victim), "keep");
    // A parts folder others may enter is made private again; one that is a link is refused.
    fs::permissions(places.parts, fs::perms::all);
    EXPECT_EQ(save(chunk(JSONValue("p"), JSONValue(0), JSONValue(2), "x")), R"({"ok":true})");
    struct stat info {};
    ASSERT_EQ(::stat(places.parts.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    BridgeFiles::Places linked = places;
    linked.parts = root / "linked-parts";
    fs::create_directory_symlink(places.parts, linked.parts);
    EXPECT_EQ(JSONValue(BridgeFiles::save(chunk(JSONValue("q"), JSONValue(0), JSONValue(2), "x"), nullptr, linked))
                  .serialized(),
              R"({"error":"write"})");
    // A destination that cannot be made.
    std::ofstream(root / "Pictures") << "a file";
    EXPECT_EQ(save(chunk(JSONValue("d"), JSONValue(0), JSONValue(1), "x")), R"({"error":"write"})");
    EXPECT_FALSE(fs::exists(places.parts / "pelmora-d.part"));
    EXPECT_TRUE(saved.empty());
}

TEST_F(BridgeFilesTest, AFifoAtThePartsNameIsRefusedWithoutWaiting) {
    fs::create_directories(places.parts);
    const fs::path trap = places.parts / "pelmora-fifo.part";
    ASSERT_EQ(::mkfifo(trap.c_str(), 0600), 0);
    auto answer = std::async(std::launch::async, [&] {
        return JSONValue(BridgeFiles::save(chunk(JSONValue("fifo"), JSONValue(0), JSONValue(1), "x"), nullptr, places))
            .serialized();
    });
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the stuck writer go, so the failure is reported rather than the run hanging.
        const int reader = ::open(trap.c_str(), O_RDONLY | O_NONBLOCK);
        answer.wait();
        ::close(reader);
        FAIL() << "the save waited on the FIFO";
    }
    EXPECT_EQ(answer.get(), R"({"error":"write"})");
    // And the next save is answered as ever.
    EXPECT_EQ(save(chunk(JSONValue("next"), JSONValue(0), JSONValue(1), "png bytes", std::string("a.png"))),
              R"({"ok":true,"path":")" + (places.pictures / "a.png").string() + "\"}");
}

TEST_F(BridgeFilesTest, ATransferPastTheSizeLimitIsRefusedAndDropped) {
    places.sizeLimit = 10;
    EXPECT_EQ(save(chunk(JSONValue("big"), JSONValue(0), JSONValue(3), "12345")), R"({"ok":true})");
    EXPECT_EQ(save(chunk(JSONValue("big"), JSONValue(1), JSONValue(3), "12345")), R"({"ok":true})");
    EXPECT_EQ(save(chunk(JSONValue("big"), JSONValue(2), JSONValue(3), "1")), R"({"error":"size"})");
    EXPECT_FALSE(fs::exists(places.parts / "pelmora-big.part"));
    EXPECT_EQ(shelf(chunk(JSONValue("one"), JSONValue(0), JSONValue(1), std::string(11, 'x'))), R"({"error":"size"})");
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(BridgeFiles::Places{}.sizeLimit, BridgeFiles::kSizeLimit);
}

// Many transfers at once share one limit: one that would take them past it is refused and
// dropped, and the others go on.
TEST_F(BridgeFilesTest, TransfersInProgressShareOneLimit) {
    places.sizeLimit = 10;
    places.totalLimit = 12;
    EXPECT_EQ(save(chunk(JSONValue("a"), JSONValue(0), JSONValue(2), "123456")), R"({"ok":true})");
    EXPECT_EQ(shelf(chunk(JSONValue("b"), JSONValue(0), JSONValue(2), "12345")), R"({"ok":true})");
    EXPECT_EQ(save(chunk(JSONValue("c"), JSONValue(0), JSONValue(2), "12")), R"({"error":"size"})");
    EXPECT_FALSE(fs::exists(places.parts / "pelmora-c.part"));
    // Begun again, a transfer's own part does not count against it.
    EXPECT_EQ(save(chunk(JSONValue("a"), JSONValue(0), JSONValue(2), "654321")), R"({"ok":true})");
    EXPECT_EQ(save(chunk(JSONValue("a"), JSONValue(1), JSONValue(2), "x", std::string("a.png"))),
              R"({"ok":true,"path":")" + (places.pictures / "a.png").string() + "\"}");
    // Its file left the parts: room again.
    EXPECT_EQ(save(chunk(JSONValue("c"), JSONValue(0), JSONValue(1), "1234567", std::string("c.png"))),
              R"({"ok":true,"path":")" + (places.pictures / "c.png").string() + "\"}");
    EXPECT_EQ(BridgeFiles::Places{}.totalLimit, BridgeFiles::kTotalLimit);
}

TEST_F(BridgeFilesTest, ProposedNamesAreCleaned) {
    const std::string long200(196, 'n');
    const std::vector<std::pair<std::optional<std::string>, std::string>> pictures = {
        {std::nullopt, "PELMORA.png"},
        {"  ..  ", "PELMORA.png"},
        {"report.pdf", "report.pdf.png"},
        {"Shot.JPG", "Shot.JPG"},
        {"a/b:c\\d\te", "a b c d e.png"},
        {"plain", "plain.png"},
        {long200 + ".jpg", std::string(146, 'n') + ".png"},
        // Direction overrides and other format characters go: "photo\u202Egnp.exe" would read
        // as "photoexe.png".
        {"photo\u202Egnp.exe", "photognp.exe.png"},
        {"\u202Dcat\u200B\u2066\u2069\uFEFF\u00AD.jpg", "cat.jpg"},
        {"\u200F\u200E", "PELMORA.png"},
        {"caf\u00E9 \u05E9\u05DC\u05D5\u05DD.png", "caf\u00E9 \u05E9\u05DC\u05D5\u05DD.png"},
        {std::string("bad\xFF\xFE.png"), std::string("bad\xFF\xFE.png")},
    };
    for (const auto& [name, expected] : pictures)
        EXPECT_EQ(BridgeFiles::fileName(name), expected) << name.value_or("(none)");
    const std::vector<std::pair<std::optional<std::string>, std::string>> items = {
        {std::nullopt, "PELMORA.txt"},
        {"..notes..", "notes.txt"},
        {"page.HTML", "page.HTML"},
        {"data.exe", "data.exe.txt"},
        {long200 + ".PDF", std::string(140, 'n') + ".pdf"},
        {"report\u202Efdp.exe", "reportfdp.exe.txt"},
    };
    for (const auto& [name, expected] : items)
        EXPECT_EQ(BridgeFiles::shelfName(name), expected) << name.value_or("(none)");
}

TEST_F(BridgeFilesTest, OnlyExistingThingsInsideThePicturesFolderAreRevealed) {
    fs::create_directories(places.pictures);
    std::ofstream(places.pictures / "shot.png") << "x";
    fs::create_directories(places.shelf);
    std::ofstream(places.shelf / "item.txt") << "x";
    std::vector<fs::path> shown;
    auto reveal = [&](JSONObject m) {
        return JSONValue(BridgeFiles::reveal(m, [&](const fs::path& p) { shown.push_back(p); }, places)).serialized();
    };
    EXPECT_EQ(reveal({{"path", JSONValue((places.pictures / "shot.png").string())}}), R"({"ok":true})");
    for (const std::string& path :
         {places.pictures.string(), (places.pictures / "").string(), (places.pictures / ".." / "PELMORA" / "..").string(),
          (places.pictures / ".." / ".." / "Shelf" / "item.txt").string(), (places.shelf / "item.txt").string(),
          (places.pictures / "missing.png").string()})
        EXPECT_EQ(reveal({{"path", JSONValue(path)}}), R"({"error":"path"})") << path;
    EXPECT_EQ(reveal({}), R"({"error":"path"})");
    EXPECT_EQ(reveal({{"path", JSONValue(3)}}), R"({"error":"path"})");
    EXPECT_EQ(shown, std::vector<fs::path>{places.pictures / "shot.png"});
}

TEST(BrowserLink, RemembersTheBrowserAndRefreshesSeenAtMostOnceAMinute) {
    ManualRunLoop loop;
    MemoryDefaults store;
    {
        BrowserLink link(loop, store);
        EXPECT_FALSE(link.installed());
        EXPECT_FALSE(link.live());
        EXPECT_FALSE(link.browser());
        int changes = 0;
        link.observe([&] { ++changes; });
        link.mark("Chromium");
        const auto first = link.seen();
        EXPECT_TRUE(link.installed());
        EXPECT_TRUE(link.live());
        EXPECT_EQ(changes, 1);
        loop.advance(std::chrono::seconds(30));
        link.mark("Chromium");
        EXPECT_EQ(link.seen(), first);
        EXPECT_EQ(changes, 1);
        loop.advance(std::chrono::seconds(31));
        link.mark("");
        EXPECT_NE(link.seen(), first);
        EXPECT_EQ(link.browser(), "Chromium");
        link.setLive(false);
        EXPECT_FALSE(link.live());
    }
    BrowserLink again(loop, store);
    EXPECT_TRUE(again.installed());
    EXPECT_EQ(again.browser(), "Chromium");
    EXPECT_FALSE(again.live());
}
