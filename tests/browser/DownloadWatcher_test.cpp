// SPDX-License-Identifier: MIT
#include "browser/DownloadWatcher.h"

#include "host/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pelmora::browser {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DownloadWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelmora-downloads-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        watcher.reset();
        std::error_code error;
        fs::remove_all(folder, error);
    }
    DownloadWatcher& make(fs::path where = {}) {
        watcher = std::make_unique<DownloadWatcher>(DownloadWatcher::Hosts{loop, where.empty() ? folder : where});
        watcher->onFinished = [this](const pelmora::DownloadWatcher::Finished& f) { told.push_back(f.name); };
        return *watcher;
    }
    void write(const std::string& name, std::uintmax_t size) {
        { std::ofstream(folder / name, std::ios::binary); }
        fs::resize_file(folder / name, size);
    }
    // The folder's changes are read and their listing comes 0.25 s later.
    void settle() {
        watcher->pump();
        loop.advance(DownloadWatcher::kDebounce);
    }
    static ostrel::JSONValue report(std::string_view text) { return *ostrel::JSONValue::parse(text); }

    ManualRunLoop loop{std::chrono::system_clock::now()};
    fs::path folder;
    std::unique_ptr<DownloadWatcher> watcher;
    std::vector<std::string> told;
};

TEST_F(DownloadWatcherTest, ChromePartialGrowsWithSmoothedSpeedAndFinishesThroughItsName) {
    DownloadWatcher& w = make();
    w.start();
    ASSERT_TRUE(w.watching());
    write("report.pdf.crdownload", 3'000'000);
    settle();
    ASSERT_EQ(w.active().size(), 1u);
    const auto& entry = w.active().front();
    EXPECT_EQ(entry.id, (folder / "report.pdf.crdownload").string());
    EXPECT_EQ(entry.name, "report.pdf");
    EXPECT_EQ(entry.source, "Chrome");
    EXPECT_EQ(entry.bytes, 3'000'000);
    EXPECT_FALSE(entry.total);
    EXPECT_FALSE(entry.progress());
    EXPECT_FALSE(entry.remaining());
    EXPECT_EQ(entry.speed, 0);
    EXPECT_TRUE(w.polling());

    fs::resize_file(folder / "report.pdf.crdownload", 5'000'000);
    loop.advance(1s);
    EXPECT_DOUBLE_EQ(w.active().front().speed, 2'000'000);
    fs::resize_file(folder / "report.pdf.crdownload", 6'000'000);
    loop.advance(1s);
    EXPECT_DOUBLE_EQ(w.active().front().speed, 1'650'000);

    fs::rename(folder / "report.pdf.crdownload", folder / "report.pdf");
    settle();
    EXPECT_TRUE(w.active().empty());
    ASSERT_FALSE(w.finished().empty());
    EXPECT_EQ(w.finished().front().name, "report.pdf");
    EXPECT_EQ(w.finished().front().size, 6'000'000);
    EXPECT_EQ(w.finished().front().date, loop.now());
    EXPECT_EQ(told, std::vector<std::string>{"report.pdf"});
    EXPECT_FALSE(w.polling());
}

TEST_F(DownloadWatcherTest, ScansCloserThanAFifthOfASecondKeepTheSpeedButMoveTheSample) {
    DownloadWatcher& w = make();
    w.start();
    write("a.bin.part", 1000); // listed at 0.25 s; polls at 1.25 s, 2.25 s, …
    settle();
    fs::resize_file(folder / "a.bin.part", 3000);
    loop.advance(1s);
    EXPECT_DOUBLE_EQ(w.active().front().speed, 2000);
    fs::resize_file(folder / "a.bin.part", 9000);
    loop.advance(850ms); // 2.10 s: a new file's listing comes at 2.35 s
    write("trigger.txt", 1);
    w.pump();
    loop.advance(150ms); // the poll at 2.25 s
    EXPECT_DOUBLE_EQ(w.active().front().speed, 2000 * 0.65 + 6000 * 0.35);
    fs::resize_file(folder / "a.bin.part", 12000);
    loop.advance(100ms); // 0.1 s later: the speed stays, bytes and time move on
    EXPECT_DOUBLE_EQ(w.active().front().speed, 3400);
    EXPECT_EQ(w.active().front().bytes, 12000);
    loop.advance(900ms); // measured from 2.35 s with nothing more received
    EXPECT_DOUBLE_EQ(w.active().front().speed, 3400 * 0.65);
}

TEST_F(DownloadWatcherTest, APartialRenamedOverTheEmptyFileHoldingItsNameFinishes) {
    // The browser keeps the final name with an empty file while the partial grows beside it,
    // from before the watch began or from after.
    for (const bool beforeStart : {true, false}) {
        SCOPED_TRACE(beforeStart ? "placeholder before the watch" : "placeholder during the watch");
        told.clear();
        const fs::path sub = folder / (beforeStart ? "before" : "during");
        fs::create_directory(sub);
        const auto place = [&] {
            { std::ofstream(sub / "film.mkv", std::ios::binary); }
            { std::ofstream(sub / "film.mkv.part", std::ios::binary) << std::string(4000, 'x'); }
        };
        if (beforeStart)
            place();
        DownloadWatcher& w = make(sub);
        w.start();
        ASSERT_TRUE(w.watching());
        if (!beforeStart) {
            place();
            settle();
        }
        ASSERT_EQ(w.active().size(), 1u);
        EXPECT_EQ(w.active().front().name, "film.mkv");
        EXPECT_TRUE(w.finished().empty()) << "the empty placeholder is not a finished download";
        fs::resize_file(sub / "film.mkv.part", 9000);
        loop.advance(DownloadWatcher::kPoll);
        EXPECT_TRUE(told.empty());

        fs::rename(sub / "film.mkv.part", sub / "film.mkv");
        settle();
        EXPECT_TRUE(w.active().empty());
        EXPECT_EQ(told, std::vector<std::string>{"film.mkv"});
        ASSERT_EQ(w.finished().size(), 1u);
        EXPECT_EQ(w.finished().front().size, 9000);
        // Touching the finished file later tells of nothing more.
        fs::permissions(sub / "film.mkv", fs::perms::owner_read, fs::perm_options::replace);
        settle();
        loop.advance(DownloadWatcher::kPoll);
        EXPECT_EQ(told.size(), 1u);
        EXPECT_EQ(w.finished().size(), 1u);
    }
}

TEST_F(DownloadWatcherTest, PartialKindsAndDisplayNames) {
    write("clip.mov.part", 10);
    write("a.zip.opdownload", 10);
    write("b.iso.partial", 10);
    write("X.CRDOWNLOAD", 10);
    write("Unconfirmed 123456.crdownload", 10);
    DownloadWatcher& w = make();
    w.start();
    std::map<std::string, std::string> sources;
    for (const auto& a : w.active())
        sources[a.name] = a.source;
    EXPECT_EQ(sources, (std::map<std::string, std::string>{{"clip.mov", "Firefox"},
                                                           {"a.zip", "Opera"},
                                                           {"b.iso", "Edge"},
                                                           {"X", "Chrome"},
                                                           {"Download", "Chrome"}}));
    const fs::path unconfirmed = folder / "Unconfirmed 123456.crdownload";
    EXPECT_EQ(DownloadWatcher::displayName(unconfirmed, Language::en), "Download");
    EXPECT_EQ(DownloadWatcher::displayName(unconfirmed, Language::ru), "Загрузка");
    EXPECT_EQ(DownloadWatcher::displayName(unconfirmed, Language::uk), "Завантаження");
    EXPECT_EQ(DownloadWatcher::displayName(unconfirmed, Language::fr), "Téléchargement");
    EXPECT_EQ(DownloadWatcher::displayName(folder / ".com.google.Chrome.x1.crdownload", Language::en), "Download");
    // Firefox's partial carries a random part before the extension (letters, digits, "+" and "_");
    // names that only look alike keep theirs.
    const std::vector<std::pair<std::string, std::string>> firefox = {
        {"journey.SJAm1Bjr.bin.part", "journey.bin"},
        {"my film.x9Kq2LmP.tar.gz.PART", "my film.x9Kq2LmP.tar.gz"},
        {"archive.tar.aB3dE5gH.gz.part", "archive.tar.gz"},
        {"photo.20240101.jpg.part", "photo.20240101.jpg"},
        {"clip.a+b_Cd1e.mov.part", "clip.mov"},
        {"notes.a b c1d2.txt.part", "notes.a b c1d2.txt"},
        {".SJAm1Bjr.bin.part", ".SJAm1Bjr.bin"},
        {"film.SJAm1Bjr.mkv.crdownload", "film.SJAm1Bjr.mkv"},
        {"README.SJAm1Bjr.part", "README.SJAm1Bjr"},
    };
    for (const auto& [file, shown] : firefox)
        EXPECT_EQ(DownloadWatcher::displayName(folder / file, Language::en), shown) << file;
}

TEST_F(DownloadWatcherTest, FirefoxsPartialIsTheDownloadItsReportsDescribeAndItsPlaceholderIsNotFinished) {
    { std::ofstream(folder / "journey.bin", std::ios::binary); }
    write("journey.SJAm1Bjr.bin.part", 1000);
    DownloadWatcher& w = make();
    w.start();
    ASSERT_EQ(w.active().size(), 1u);
    EXPECT_EQ(w.active().front().name, "journey.bin");
    EXPECT_EQ(w.active().front().source, "Firefox");
    w.browserUpdate(report(
        R"({"id":1,"state":"in_progress","name":"/home/me/Downloads/journey.bin","received":1000,"total":4000,"browser":"Firefox"})"));
    ASSERT_EQ(w.active().size(), 1u) << "the partial and the report are one download";
    ASSERT_TRUE(w.active().front().progress());
    EXPECT_DOUBLE_EQ(*w.active().front().progress(), 0.25);
    EXPECT_TRUE(w.finished().empty());

    fs::remove(folder / "journey.bin");
    fs::rename(folder / "journey.SJAm1Bjr.bin.part", folder / "journey.bin");
    w.browserUpdate(report(R"({"id":1,"state":"complete"})"));
    settle();
    EXPECT_TRUE(w.active().empty());
    EXPECT_EQ(told, std::vector<std::string>{"journey.bin"});
}

TEST_F(DownloadWatcherTest, FirstScanKeepsTheSixNewestFilesOfTheDayWithoutTellingAndSkipsFoldersAndHiddenFiles) {
    for (int i = 1; i <= 9; ++i)
        write("file" + std::to_string(i) + ".txt", std::uintmax_t(i));
    fs::create_directory(folder / "a folder");
    write(".hidden", 1);
    write("one.iso.crdownload", 5);
    write("two.deb.part", 5);
    DownloadWatcher& w = make();
    w.start();
    // Newest first by the time each entry was put in place; files made within one tick of the
    // file system's clock share it, so the test reads which were the newest from the dates.
    ASSERT_EQ(w.finished().size(), 6u);
    std::set<std::string> chosen;
    for (std::size_t i = 0; i < w.finished().size(); ++i) {
        const auto& f = w.finished()[i];
        EXPECT_TRUE(f.name.starts_with("file")) << f.name;
        EXPECT_EQ(f.size, std::stoi(f.name.substr(4)));
        if (i > 0) {
            EXPECT_LE(f.date, w.finished()[i - 1].date);
        }
        chosen.insert(f.name);
    }
    EXPECT_EQ(chosen.size(), 6u);
    for (int i = 1; i <= 9; ++i) {
        const std::string name = "file" + std::to_string(i) + ".txt";
        struct statx info {};
        ASSERT_EQ(::statx(AT_FDCWD, (folder / name).c_str(), 0, STATX_CTIME, &info), 0);
        const auto changed = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.stx_ctime.tv_sec) + std::chrono::nanoseconds(info.stx_ctime.tv_nsec)));
        if (!chosen.contains(name)) {
            EXPECT_LE(changed, w.finished().back().date) << name;
        }
    }
    EXPECT_EQ(w.active().size(), 2u);
    EXPECT_TRUE(told.empty());

    // A day later the same files are too old for a first scan.
    w.stop();
    loop.advance(DownloadWatcher::kFirstScanAge + 1s);
    w.start();
    EXPECT_TRUE(w.finished().empty());
}

TEST_F(DownloadWatcherTest, ANewFileCountsAsFinishedByItsOriginAttributeOnlyWhileFresh) {
    struct Case {
        std::chrono::milliseconds age;
        bool marked;
        bool finished;
    };
    for (const Case& c : {Case{119'500ms, true, true}, Case{121'000ms, true, false}, Case{10'000ms, false, false}}) {
        SCOPED_TRACE(c.age.count());
        told.clear();
        const fs::path sub = folder / ("case" + std::to_string(c.age.count()));
        fs::create_directory(sub);
        watcher = std::make_unique<DownloadWatcher>(DownloadWatcher::Hosts{loop, sub});
        watcher->onFinished = [this](const pelmora::DownloadWatcher::Finished& f) { told.push_back(f.name); };
        watcher->start();
        const auto madeAt = std::chrono::system_clock::now();
        { std::ofstream(sub / "setup.bin") << "x"; }
        if (c.marked &&
            ::setxattr((sub / "setup.bin").c_str(), DownloadWatcher::originAttribute, "https://example.org/", 20, 0) != 0)
            GTEST_SKIP() << "the temporary folder keeps no user attributes";
        // The watcher's clock is set so that the file is as old as the case wants at the listing.
        loop.advance(std::chrono::duration_cast<Duration>(madeAt - loop.now()) + c.age - DownloadWatcher::kDebounce);
        watcher->pump();
        loop.advance(DownloadWatcher::kDebounce);
        EXPECT_EQ(!told.empty(), c.finished);
        EXPECT_EQ(!watcher->finished().empty(), c.finished);
    }
}

TEST_F(DownloadWatcherTest, SafariBundleProgressFromItsPropertyListOrItsFiles) {
    const fs::path bundle = folder / "movie.mp4.download";
    fs::create_directory(bundle);
    const auto plist = [&](const std::string& total) {
        std::ofstream(bundle / "Info.plist")
            << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
            << "<key>DownloadEntryProgressBytesSoFar</key><integer>250</integer>"
            << "<key>DownloadEntryProgressTotalToLoad</key><integer>" << total << "</integer></dict></plist>";
    };
    plist("1000");
    auto progress = DownloadWatcher::bundleProgress(bundle);
    EXPECT_EQ(progress.bytes, 250);
    EXPECT_EQ(progress.total, 1000);
    plist("0");
    EXPECT_FALSE(DownloadWatcher::bundleProgress(bundle).total);
    fs::remove(bundle / "Info.plist");
    { std::ofstream(bundle / "movie.mp4") << std::string(700, 'x'); }
    { std::ofstream(bundle / "part2") << std::string(30, 'x'); }
    EXPECT_EQ(DownloadWatcher::bundleProgress(bundle).bytes, 730);
    EXPECT_EQ(DownloadWatcher::bundleProgress(folder / "missing.download").bytes, 0);

    plist("1000");
    DownloadWatcher& w = make();
    w.start();
    ASSERT_EQ(w.active().size(), 1u);
    EXPECT_EQ(w.active().front().source, "Safari");
    EXPECT_EQ(w.active().front().name, "movie.mp4");
    EXPECT_DOUBLE_EQ(*w.active().front().progress(), 0.25);
}

TEST_F(DownloadWatcherTest, BrowserReportsMergeSmoothAndLapse) {
    write("x.dmg.crdownload", 10);
    write("other.zip.part", 10);
    DownloadWatcher& w = make();
    w.start();
    ASSERT_EQ(w.active().size(), 2u);
    w.browserUpdate(report(
        R"({"id":7,"state":"in_progress","name":"/home/me/Downloads/x.dmg","received":1000,"total":4000,"browser":"Brave"})"));
    ASSERT_EQ(w.active().size(), 2u);
    const auto find = [&](const std::string& id) -> const pelmora::DownloadWatcher::Active* {
        for (const auto& a : w.active())
            if (a.id == id)
                return &a;
        return nullptr;
    };
    const auto* entry = find("browser-7");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "x.dmg");
    EXPECT_EQ(entry->source, "Brave");
    EXPECT_DOUBLE_EQ(*entry->progress(), 0.25);
    EXPECT_DOUBLE_EQ(entry->speed, 5000);
    EXPECT_FALSE(find((folder / "x.dmg.crdownload").string()));

    loop.advance(1s);
    w.browserUpdate(report(R"({"id":7,"received":3000,"total":4000})"));
    EXPECT_DOUBLE_EQ(find("browser-7")->speed, 4100);
    EXPECT_EQ(find("browser-7")->name, "x.dmg");

    // Numbers no browser sends are dropped with their report.
    for (double bad : {std::numeric_limits<double>::infinity(), std::nan(""), 1e300}) {
        ostrel::JSONObject object;
        object["id"] = 7;
        object["received"] = bad;
        w.browserUpdate(ostrel::JSONValue(std::move(object)));
        EXPECT_EQ(find("browser-7")->bytes, 3000);
    }
    // Without an id nothing happens.
    const auto before = w.active().size();
    w.browserUpdate(report(R"({"state":"in_progress","name":"y.iso","received":5})"));
    EXPECT_EQ(w.active().size(), before);

    w.browserUpdate(report(R"({"id":"7","state":"complete"})"));
    EXPECT_FALSE(find("browser-7"));

    w.browserUpdate(report(R"({"id":8,"name":"z.iso","received":10})"));
    ASSERT_TRUE(find("browser-8"));
    EXPECT_EQ(find("browser-8")->source, "Chrome");
    // Quiet for more than 10 s: gone at the next listing.
    loop.advance(11s);
    EXPECT_FALSE(find("browser-8"));
}

TEST_F(DownloadWatcherTest, StoppedOrMissingFoldersKeepWhatIsKnownAndReportsStillCount) {
    DownloadWatcher& missing = make(folder / "no such folder");
    missing.start();
    EXPECT_FALSE(missing.watching());
    missing.browserUpdate(report(R"({"id":1,"name":"a.iso","received":10})"));
    EXPECT_EQ(missing.active().size(), 1u);
    EXPECT_TRUE(missing.polling());
    // The folder that cannot be listed changes nothing at each poll.
    loop.advance(2s);
    EXPECT_EQ(missing.active().size(), 1u);

    write("kept.txt", 3);
    DownloadWatcher& w = make();
    w.start();
    ASSERT_EQ(w.finished().size(), 1u);
    w.stop();
    EXPECT_FALSE(w.watching());
    EXPECT_EQ(w.finished().size(), 1u);
    w.browserUpdate(report(R"({"id":2,"name":"b.iso","received":10})"));
    EXPECT_EQ(w.active().size(), 1u);
    EXPECT_TRUE(w.polling());
}

TEST_F(DownloadWatcherTest, AFolderThatGoesOrComesLaterIsWatchedOnceItIsThere) {
    enum class Way { missingAtStart, removedThenMade, removedAndMadeBeforeTheEvents, movedAway };
    for (const Way way : {Way::missingAtStart, Way::removedThenMade, Way::removedAndMadeBeforeTheEvents, Way::movedAway}) {
        SCOPED_TRACE(static_cast<int>(way));
        told.clear();
        const fs::path sub = folder / ("way" + std::to_string(static_cast<int>(way)));
        DownloadWatcher& w = make(sub);
        if (way == Way::missingAtStart) {
            w.start();
            EXPECT_FALSE(w.watching());
            loop.advance(DownloadWatcher::kRetry);
            EXPECT_FALSE(w.watching());
            fs::create_directory(sub);
            { std::ofstream(sub / "old.txt") << "x"; }
        } else {
            fs::create_directory(sub);
            { std::ofstream(sub / "iso.img.part") << "x"; }
            w.start();
            ASSERT_TRUE(w.watching());
            ASSERT_EQ(w.active().size(), 1u);
            if (way == Way::movedAway)
                fs::rename(sub, folder / "elsewhere");
            else
                fs::remove_all(sub);
            if (way == Way::removedAndMadeBeforeTheEvents)
                fs::create_directory(sub);
            w.pump();
            EXPECT_TRUE(w.active().empty()) << "what was listed of the folder went with it";
            EXPECT_EQ(w.watching(), way == Way::removedAndMadeBeforeTheEvents);
            if (way == Way::movedAway) {
                // The moved folder is no longer the downloads folder.
                { std::ofstream(folder / "elsewhere" / "moved.bin.part") << "x"; }
                w.pump();
                loop.advance(DownloadWatcher::kDebounce);
                EXPECT_TRUE(w.active().empty());
            }
            fs::create_directories(sub);
        }
        loop.advance(DownloadWatcher::kRetry);
        ASSERT_TRUE(w.watching());
        // The folder made later is listed as a first scan: what is there is not told of.
        if (way == Way::missingAtStart) {
            EXPECT_EQ(w.finished().size(), 1u);
        }
        write(sub.filename().string() + "/song.ogg.part", 10);
        settle();
        ASSERT_EQ(w.active().size(), 1u);
        fs::rename(sub / "song.ogg.part", sub / "song.ogg");
        settle();
        EXPECT_TRUE(w.active().empty());
        EXPECT_EQ(told, std::vector<std::string>{"song.ogg"});
        // Stopped, no retry brings the watch back.
        fs::remove_all(sub);
        w.pump();
        w.stop();
        fs::create_directory(sub);
        loop.advance(DownloadWatcher::kRetry * 2);
        EXPECT_FALSE(w.watching());
    }
}

TEST_F(DownloadWatcherTest, ThirteenFinishedDownloadsKeepTwelveAndOneFileOnceAtTheFront) {
    DownloadWatcher& w = make();
    w.start();
    for (int i = 0; i < 13; ++i) {
        write("d" + std::to_string(i) + ".bin.part", 1);
        settle();
        fs::rename(folder / ("d" + std::to_string(i) + ".bin.part"), folder / ("d" + std::to_string(i) + ".bin"));
        settle();
    }
    ASSERT_EQ(w.finished().size(), 12u);
    EXPECT_EQ(w.finished().front().name, "d12.bin");
    EXPECT_EQ(w.finished().back().name, "d1.bin");
    // The same file finished again keeps one record, at the front.
    fs::rename(folder / "d5.bin", folder / "d5.bin.part");
    settle();
    fs::rename(folder / "d5.bin.part", folder / "d5.bin");
    settle();
    EXPECT_EQ(w.finished().size(), 12u);
    EXPECT_EQ(w.finished().front().name, "d5.bin");
    EXPECT_EQ(std::count_if(w.finished().begin(), w.finished().end(), [](const auto& f) { return f.name == "d5.bin"; }),
              1);
}

} // namespace
} // namespace pelmora::browser
