// SPDX-License-Identifier: MIT
#include "Base/ChildProcess.h"
#include "Base/Files.h"
#include "Base/Utf8.h"
#include "photos/PhotoIndex.h"
#include "photos/PhotoMeaning.h"
#include "PhotoTestTimes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using photo_test::at;

class PhotoIndexFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "photo-index-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        file = m_folder / "data" / "Photos" / "index.plist";
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(m_folder, error);
    }

    // Runs plistutil, the independent reader and writer of property lists, on the given input.
    static std::string plistutil(const std::string& input, const char* format) {
        base::ChildProcess tool({"plistutil", "-i", "-", "-o", "-", "-f", format});
        tool.standardInput = input;
        tool.timeLimit = std::chrono::seconds{60};
        auto result = tool.run();
        EXPECT_TRUE(result.ok() && result->succeeded()) << (result.ok() ? result->standardError : result.error().description);
        return result.ok() ? result->standardOutput : std::string{};
    }
    static std::string fixture(const char* name) {
        return base::readRegularFile(fs::path(PELMORA_TEST_DATA) / "photos" / name).value_or("");
    }
    void place(const std::string& bytes) {
        fs::create_directories(file.parent_path());
        ASSERT_TRUE(base::writeFileAtomically(file, bytes).ok());
    }
    std::vector<fs::path> setAside() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            if (entry.path().filename().string().starts_with("index.plist.damaged-"))
                out.push_back(entry.path());
        return out;
    }

    static PhotoRecord sample() {
        PhotoRecord record;
        record.source = PhotoRecord::Source::file;
        record.location = "/home/ann/Pictures/Ёлка 2025.heic";
        record.name = "Ёлка 2025.heic";
        record.taken = at(2025, 12, 31, 23, 59) + std::chrono::milliseconds{250};
        record.changed = at(2026, 1, 2, 8, 0);
        record.labels = {{"christmas_tree", 0.9123f}, {"people", 0.15f}, {"odd", 1e-7f}};
        record.text = "С Новым годом!\nHappy New Year";
        record.screenshot = true;
        record.meaning = PhotoMeaning::pack(std::vector<float>{1.0f, -0.5f, 0.333f});
        return record;
    }

    fs::path file;

private:
    fs::path m_folder;
};

TEST_F(PhotoIndexFileTest, SaveThenLoadKeepsEveryField) {
    PhotoIndex index;
    index.updated = at(2026, 3, 30, 9, 15) + std::chrono::milliseconds{7};
    PhotoRecord full = sample();
    PhotoRecord bare;
    bare.source = PhotoRecord::Source::library;
    bare.location = "4F2A-11/L0/001";
    PhotoRecord tried = sample();
    tried.location = "/home/ann/tried.png";
    tried.taken.reset();
    tried.meaning = std::vector<std::uint8_t>{};
    tried.changed = at(1999, 5, 1) - std::chrono::milliseconds{1500};
    PhotoRecord odd = tried;
    odd.location = "/home/ann/odd.png";
    odd.meaning = std::vector<std::uint8_t>{1, 2, 3, 4, 5};
    for (const auto& record : {full, bare, tried, odd})
        index.records.emplace(record.id(), record);

    ASSERT_TRUE(index.save(file).ok());
    const PhotoIndex loaded = PhotoIndex::load(file);
    EXPECT_EQ(loaded, index);
    EXPECT_EQ(loaded.records.at(bare.id()).changed, PhotoRecord::distantPast());
    EXPECT_EQ(loaded.records.at(bare.id()).meaning, std::nullopt);
    EXPECT_EQ(loaded.records.at(tried.id()).meaning, std::vector<std::uint8_t>{});

    // Private: the folder the save made and the file itself.
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A second save leaves one complete file and nothing beside it.
    ASSERT_TRUE(index.save(file).ok());
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator{}), 1);
    EXPECT_EQ(PhotoIndex::load(file), index);
}

TEST_F(PhotoIndexFileTest, DatesKeepTheirMillisecondWithinTheFilesRange) {
    const std::vector<PhotoTime> dates{
        at(2001, 1, 1),
        at(2001, 1, 1) - std::chrono::milliseconds{1000},
        at(2001, 1, 1) - std::chrono::milliseconds{1001},
        at(1970, 1, 1) + std::chrono::milliseconds{1},
        at(1950, 7, 7, 7, 7) - std::chrono::milliseconds{123},
        at(2068, 12, 31, 23, 59) + std::chrono::milliseconds{999},
        at(2026, 3, 29, 1, 0) + std::chrono::microseconds{1499},
    };
    PhotoIndex index;
    for (std::size_t i = 0; i < dates.size(); ++i) {
        PhotoRecord record;
        record.location = "/d/" + std::to_string(i);
        record.changed = dates[i];
        index.records.emplace(record.id(), record);
    }
    // Outside the range a date is held at its end.
    PhotoRecord early;
    early.location = "/d/early";
    early.changed = at(1900, 1, 1);
    PhotoRecord late;
    late.location = "/d/late";
    late.changed = at(2100, 1, 1);
    index.records.emplace(early.id(), early);
    index.records.emplace(late.id(), late);
    for (const int ms : {1, 500, 501, 999}) {
        PhotoRecord window;
        window.location = "/d/window-" + std::to_string(ms);
        window.changed = at(2001, 1, 1) - std::chrono::milliseconds{ms};
        index.records.emplace(window.id(), window);
    }

    ASSERT_TRUE(index.save(file).ok());
    const PhotoIndex loaded = PhotoIndex::load(file);
    for (const auto& [id, record] : index.records) {
        ASSERT_TRUE(loaded.records.contains(id));
        EXPECT_EQ(loaded.records.at(id).changed, PhotoIndex::kept(record.changed)) << id;
    }
    for (std::size_t i = 0; i + 1 < dates.size(); ++i)
        EXPECT_EQ(PhotoIndex::kept(dates[i]), dates[i]);
    EXPECT_EQ(PhotoIndex::kept(dates.back()), at(2026, 3, 29, 1, 0) + std::chrono::milliseconds{1});
    // Inside the last second before 2001 the file cannot tell the fraction's sign: whole seconds.
    EXPECT_EQ(PhotoIndex::kept(at(2001, 1, 1) - std::chrono::milliseconds{1}), at(2001, 1, 1));
    EXPECT_EQ(PhotoIndex::kept(at(2001, 1, 1) - std::chrono::milliseconds{999}), at(2001, 1, 1) - std::chrono::seconds{1});
    EXPECT_EQ(loaded.records.at(early.id()).changed, PhotoRecord::distantPast());
    EXPECT_LT(loaded.records.at(late.id()).changed, at(2069, 1, 20));
}

// plistutil reads what the program writes: the exact shape of one record, and the index back.
TEST_F(PhotoIndexFileTest, PlistutilDecodesTheFile) {
    PhotoIndex index;
    PhotoRecord record;
    record.location = "/a/b.png";
    record.name = "b.png";
    record.changed = at(2024, 5, 1, 10);
    record.labels = {{"cat", 0.5f}};
    record.meaning = std::vector<std::uint8_t>{0x00, 0x3c};
    index.records.emplace(record.id(), record);
    ASSERT_TRUE(index.save(file).ok());

    const std::string bytes = base::readRegularFile(file).value_or("");
    EXPECT_TRUE(bytes.starts_with("bplist00"));
    const std::string xml = plistutil(bytes, "xml");
    const std::string expected = R"(<dict>
	<key>version</key>
	<integer>2</integer>
	<key>records</key>
	<dict>
		<key>file:/a/b.png</key>
		<dict>
			<key>source</key>
			<string>file</string>
			<key>location</key>
			<string>/a/b.png</string>
			<key>name</key>
			<string>b.png</string>
			<key>changed</key>
			<date>2024-05-01T10:00:00Z</date>
			<key>labels</key>
			<dict>
				<key>cat</key>
				<real>0.5</real>
			</dict>
			<key>text</key>
			<string></string>
			<key>screenshot</key>
			<false/>
			<key>meaning</key>
			<data>
			ADw=
			</data>
		</dict>
	</dict>
</dict>)";
    EXPECT_NE(xml.find(expected), std::string::npos) << xml;

    // Through plistutil's own XML and binary writers and back.
    place(plistutil(xml, "bin"));
    EXPECT_EQ(PhotoIndex::load(file), index);
}

TEST_F(PhotoIndexFileTest, LoadsBothVersionsAsTwo) {
    place(plistutil(fixture("index-v2.xml"), "bin"));
    PhotoIndex index = PhotoIndex::load(file);
    EXPECT_EQ(index.version, 2);
    EXPECT_EQ(index.updated, at(2026, 3, 30, 8, 15));
    ASSERT_EQ(index.records.size(), 2u);
    const PhotoRecord& cat = index.records.at("file:/home/ann/Pictures/Кот на море.jpg");
    EXPECT_EQ(cat.source, PhotoRecord::Source::file);
    EXPECT_EQ(cat.name, "Кот на море.jpg");
    EXPECT_EQ(cat.taken, at(2024, 5, 1, 10));
    EXPECT_EQ(cat.date(), at(2024, 5, 1, 10));
    EXPECT_EQ(cat.labels, (std::map<std::string, float>{{"beach", 0.25f}, {"cat", 0.875f}}));
    EXPECT_EQ(cat.text, "Привет из Одессы");
    EXPECT_FALSE(cat.screenshot);
    EXPECT_EQ(cat.meaning, (std::vector<std::uint8_t>{0x00, 0x3c, 0x00, 0xc0}));
    const PhotoRecord& asset = index.records.at("library:4F2A-11");
    EXPECT_EQ(asset.id(), "library:4F2A-11");
    EXPECT_EQ(asset.taken, std::nullopt);
    EXPECT_EQ(asset.date(), at(2025, 1, 15));
    EXPECT_TRUE(asset.screenshot);
    EXPECT_EQ(asset.meaning, std::vector<std::uint8_t>{});

    place(plistutil(fixture("index-v1.xml"), "bin"));
    index = PhotoIndex::load(file);
    EXPECT_EQ(index.version, 2);
    EXPECT_EQ(index.updated, std::nullopt);
    ASSERT_EQ(index.records.size(), 1u);
    EXPECT_EQ(index.records.begin()->second.meaning, std::nullopt);
    ASSERT_TRUE(index.save(file).ok());
    EXPECT_NE(plistutil(*base::readRegularFile(file), "xml").find("<key>version</key>\n\t<integer>2</integer>"), std::string::npos);
    EXPECT_TRUE(setAside().empty());
}

// Anything else loads as a new empty index and is set aside, unchanged, by the first save.
TEST_F(PhotoIndexFileTest, RejectedFilesAreSetAsideBeforeTheFirstSave) {
    const std::string v2 = fixture("index-v2.xml");
    const auto changed = [&](const std::string& from, const std::string& to) {
        std::string xml = v2;
        const auto at = xml.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return plistutil(xml.replace(at, from.size(), to), "bin");
    };
    const std::string binary = plistutil(v2, "bin");
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases{
        {"not a property list", "PELMORA photo index, honestly"},
        {"empty", ""},
        {"truncated", binary.substr(0, binary.size() / 2)},
        {"a root that is no dictionary", plistutil("<plist version=\"1.0\"><array/></plist>", "bin")},
        {"a newer version", changed("<integer>2</integer>", "<integer>3</integer>")},
        {"version 0", changed("<integer>2</integer>", "<integer>0</integer>")},
        {"a negative version", changed("<integer>2</integer>", "<integer>-1</integer>")},
        {"version as text", changed("<integer>2</integer>", "<string>2</string>")},
        {"no version", changed("<key>version</key>\n\t<integer>2</integer>", "")},
        {"no records", changed("<key>records</key>", "<key>recordz</key>")},
        {"an unknown source", changed("<string>library</string>", "<string>icloud</string>")},
        {"a mistyped flag", changed("<true/>", "<string>yes</string>")},
        {"a mistyped label", changed("<real>0.25</real>", "<string>0.25</string>")},
        {"a label beyond a float", changed("<real>0.25</real>", "<real>1e300</real>")},
        {"a mistyped meaning", changed("<data>ADwAwA==</data>", "<string>ADwAwA==</string>")},
        {"a mistyped date", changed("<date>2024-05-01T10:00:00Z</date>", "<string>yesterday</string>")},
        {"no changed date", changed("<key>changed</key>\n\t\t\t<date>2025-01-15T00:00:00Z</date>", "")},
        {"a record that is no dictionary", changed("<key>library:4F2A-11</key>", "<key>x</key><string>x</string><key>library:4F2A-11</key>")},
    };
    // libplist's copying getter stops the program at an assertion on a text holding a NUL (found
    // by fuzzing); such a text could never be saved back whole, so the file is damaged.
    std::string withNul = v2;
    withNul.replace(withNul.find("Total 42"), 8, std::string("Total\0 42", 9));
    cases.push_back({"a text holding a NUL", withNul});
    for (const auto& c : cases) {
        place(c.bytes);
        PhotoIndex index = PhotoIndex::load(file);
        EXPECT_EQ(index, PhotoIndex{}) << c.what;
        EXPECT_TRUE(setAside().empty()) << c.what;
        ASSERT_TRUE(index.save(file).ok()) << c.what;
        const auto aside = setAside();
        ASSERT_EQ(aside.size(), 1u) << c.what;
        EXPECT_EQ(base::readRegularFile(aside[0]), c.bytes) << c.what;
        EXPECT_EQ(PhotoIndex::load(file), PhotoIndex{}) << c.what;
        // Saved once, the index is the file's again: nothing more is set aside.
        ASSERT_TRUE(index.save(file).ok());
        EXPECT_EQ(setAside().size(), 1u) << c.what;
        fs::remove(aside[0]);
    }
}

// Records are found by their ids: one written under another key (cut at a NUL, edited by hand)
// is taken in under its own, so a save and a load give back the same index (found by fuzzing).
TEST_F(PhotoIndexFileTest, RecordsAreTakenInUnderTheirOwnIds) {
    std::string xml = fixture("index-v2.xml");
    xml.replace(xml.find("<key>library:4F2A-11</key>"), 26, "<key>library:elsewhere</key>");
    place(plistutil(xml, "bin"));
    PhotoIndex index = PhotoIndex::load(file);
    ASSERT_EQ(index.records.size(), 2u);
    EXPECT_EQ(index.records.count("library:elsewhere"), 0u);
    EXPECT_EQ(index.records.at("library:4F2A-11").location, "4F2A-11");
    ASSERT_TRUE(index.save(file).ok());
    EXPECT_EQ(PhotoIndex::load(file), index);

    // A text that is not UTF-8 is taken in as a save writes it.
    std::string bad = fixture("index-v2.xml");
    bad.replace(bad.find("<string>Total 42</string>"), 25, "<string>Total \xff 42</string>");
    place(bad);
    index = PhotoIndex::load(file);
    ASSERT_EQ(index.records.size(), 2u);
    EXPECT_EQ(index.records.at("library:4F2A-11").text, base::makeValidUtf8("Total \xff 42"));
    ASSERT_TRUE(index.save(file).ok());
    EXPECT_EQ(PhotoIndex::load(file), index);
}

// The search service saves copies of the index it keeps: the damaged file goes aside once, and
// no later save, from whichever copy, takes a good file for it.
TEST_F(PhotoIndexFileTest, CopiesOfADamagedLoadSetTheFileAsideOnce) {
    const std::string damaged = "PELMORA photo index, honestly";
    enum class Order { copyFirst, originalFirst, together };
    for (const Order order : {Order::copyFirst, Order::originalFirst, Order::together}) {
        place(damaged);
        PhotoIndex original = PhotoIndex::load(file);
        PhotoIndex copy = original;
        copy.records.emplace(sample().id(), sample());
        switch (order) {
        case Order::copyFirst:
            ASSERT_TRUE(copy.save(file).ok());
            ASSERT_TRUE(original.save(file).ok());
            EXPECT_EQ(PhotoIndex::load(file), original);
            break;
        case Order::originalFirst:
            ASSERT_TRUE(original.save(file).ok());
            ASSERT_TRUE(copy.save(file).ok());
            EXPECT_EQ(PhotoIndex::load(file), copy);
            break;
        case Order::together: {
            bool copySaved = false;
            std::thread other([&] { copySaved = copy.save(file).ok(); });
            EXPECT_TRUE(original.save(file).ok());
            other.join();
            EXPECT_TRUE(copySaved);
            const PhotoIndex loaded = PhotoIndex::load(file);
            EXPECT_TRUE(loaded == original || loaded == copy);
            break;
        }
        }
        const auto aside = setAside();
        ASSERT_EQ(aside.size(), 1u) << static_cast<int>(order);
        EXPECT_EQ(base::readRegularFile(aside[0]), damaged);
        // Both copies saving again leave that one file alone too.
        ASSERT_TRUE(original.save(file).ok());
        ASSERT_TRUE(copy.save(file).ok());
        EXPECT_EQ(setAside().size(), 1u) << static_cast<int>(order);
        fs::remove(aside[0]);
    }
}

TEST_F(PhotoIndexFileTest, MissingFileAndUnwritableFolder) {
    PhotoIndex index = PhotoIndex::load(file);
    EXPECT_EQ(index, PhotoIndex{});
    EXPECT_FALSE(fs::exists(file.parent_path()));
    ASSERT_TRUE(index.save(file).ok());
    EXPECT_TRUE(setAside().empty());

    // A file where the folder should be: the save fails and writes nothing.
    const fs::path blocked = file.parent_path() / "blocker" / "Photos" / "index.plist";
    ASSERT_TRUE(base::writeFileAtomically(file.parent_path() / "blocker", "x").ok());
    EXPECT_FALSE(index.save(blocked).ok());
    EXPECT_EQ(base::readRegularFile(file.parent_path() / "blocker"), "x");
}

TEST_F(PhotoIndexFileTest, RecordIdentityAndLocation) {
    PhotoRecord record;
    record.location = "/x/y.png";
    EXPECT_EQ(record.id(), "file:/x/y.png");
    record.source = PhotoRecord::Source::library;
    EXPECT_EQ(record.id(), "library:/x/y.png");
    EXPECT_EQ(PhotoRecord::sourceNamed("library"), PhotoRecord::Source::library);
    EXPECT_EQ(PhotoRecord::sourceNamed("File"), std::nullopt);
    record.changed = at(2026, 1, 2);
    record.taken = at(2020, 1, 2);
    EXPECT_EQ(record.date(), at(2020, 1, 2));

    setenv("PELMORA_HOME", "/tmp/pelmora-photo-home", 1);
    EXPECT_EQ(PhotoIndex::location(), fs::path("/tmp/pelmora-photo-home/data/Photos/index.plist"));
}

} // namespace
} // namespace pelmora
