// SPDX-License-Identifier: MIT
#include "photos/PhotoIndexer.h"
#include "photos/PhotoMeaning.h"

#include "PhotoModelFiles.h"

#include <QFont>
#include <QPainter>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <set>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using Observation = ImageClassifier::Observation;

PhotoTime local(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

class PhotoIndexerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "photo-indexer-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    // A file of the given size (sparse: only its length matters to the listing).
    fs::path file(const fs::path& relative, std::uintmax_t bytes = 9000) {
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path).put('x');
        fs::resize_file(path, bytes);
        return path;
    }
    fs::path picture(const fs::path& relative, const QImage& image, const char* format = nullptr) {
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), format, 95)) << path;
        return path;
    }
    std::vector<std::string> listed(const std::vector<fs::path>& folders) {
        std::vector<std::string> out;
        for (const auto& item : PhotoIndexer::files(folders))
            out.push_back(fs::path(item.location).lexically_relative(root).string());
        return out;
    }
    PhotoIndexer::Item itemOf(const fs::path& path) {
        for (const auto& item : PhotoIndexer::files({path.parent_path()}))
            if (item.location == path.string())
                return item;
        ADD_FAILURE() << "not listed: " << path;
        return {};
    }

    fs::path root;
    MemoryImageClassifier classifier{{}};
    MemoryPhotoLibrary library;
    PhotoIndexer::Senses senses{classifier, library};
};

using test::filled;

// Black words on white in a large plain face, as a screenshot shows them.
QImage written(const std::vector<QString>& lines) {
    QImage image(1400, 220 * int(lines.size()) + 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter paint(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(110);
    paint.setFont(font);
    paint.setPen(Qt::black);
    for (std::size_t i = 0; i < lines.size(); ++i)
        paint.drawText(60, 170 + 220 * int(i), lines[i]);
    return image;
}

TEST_F(PhotoIndexerTest, TheListingKeepsPictureFilesByEveryRule) {
    file("a/Photo.JPG");
    file("a/notes.txt");
    file("a/clip.mov");
    file("a/small.png", 7999);
    file("a/enough.png", 8000);
    file("a/.hidden.png");
    file("a/.secret/inside.png");
    file("a/deep/node_modules/x/pic.png");
    file("a/DerivedData/pic.png");
    file("a/Pods/pic.png");
    file("a/Library/pic.png");
    file("a/Build/kept.webp");
    file("a/sub/b.HEIC");
    file("a/sub/c.tiff");
    file("build/own.gif");
    fs::create_symlink(root / "a/Photo.JPG", root / "a/link.jpg");
    fs::create_directory_symlink(root / "a/sub", root / "a/linked");

    // The folder twice, one of its subfolders, a missing folder and the folder named build.
    const auto names = listed({root / "a", root / "a" / "sub", root / "a/", root / "gone", root / "build"});
    EXPECT_EQ(names, (std::vector<std::string>{"a/Build/kept.webp", "a/Photo.JPG", "a/enough.png", "a/sub/b.HEIC",
                                               "a/sub/c.tiff", "build/own.gif"}));

    const auto items = PhotoIndexer::files({root / "a" / "sub"});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].source, PhotoRecord::Source::file);
    EXPECT_EQ(items[0].name, "b.HEIC");
    EXPECT_EQ(items[0].id(), "file:" + (root / "a/sub/b.HEIC").string());
    EXPECT_FALSE(items[0].taken);
    EXPECT_GT(items[0].changed, std::chrono::system_clock::now() - std::chrono::hours(1));
}

// A small file is measured by its pixels: a screenshot with one word is large in few bytes,
// an icon is not.
TEST_F(PhotoIndexerTest, AFewBytesOfALargePictureAreListedAndItsWordRead) {
    QImage word(900, 500, QImage::Format_RGB32);
    word.fill(Qt::white);
    {
        QPainter paint(&word);
        QFont font("DejaVu Sans");
        font.setPixelSize(90);
        paint.setFont(font);
        paint.setPen(Qt::black);
        paint.drawText(120, 290, "Lighthouse");
    }
    fs::create_directories(root / "few");
    const fs::path shot = root / "few/word.png";
    ASSERT_TRUE(word.convertToFormat(QImage::Format_Grayscale8).save(QString::fromStdString(shot.string()), "PNG", 0));
    ASSERT_TRUE(filled(64, 64, Qt::red).save(QString::fromStdString((root / "few/icon.png").string()), "PNG", 0));
    ASSERT_LT(fs::file_size(shot), PhotoIndexer::smallest);
    EXPECT_EQ(listed({root / "few"}), std::vector<std::string>{"few/word.png"});
    classifier = MemoryImageClassifier({}, [](const QImage&) { return std::vector<Observation>{}; });
    const auto record = PhotoIndexer::look(itemOf(shot), nullptr, senses);
    EXPECT_NE(record.text.find("Lighthouse"), std::string::npos) << record.text;
}

TEST_F(PhotoIndexerTest, TheListingStopsAtItsLimitInWalkOrder) {
    for (int folder = 0; folder < 5; ++folder)
        for (int i = 0; i < 8003; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%d/%05d.png", folder, i);
            file(name, 8000);
        }
    const auto items = PhotoIndexer::files({root});
    ASSERT_EQ(items.size(), PhotoIndexer::limit);
    EXPECT_EQ(fs::path(items.front().location).lexically_relative(root), "f0/00000.png");
    EXPECT_EQ(fs::path(items.back().location).lexically_relative(root), "f4/07987.png");
}

TEST_F(PhotoIndexerTest, ScreenshotsAreKnownByTheirNames) {
    for (const char* name : {"Screen Shot 2021-03-01 at 10.15.22.png", "screen-shot.png", "Screenshot_20240101.png",
                             "Снимок экрана 2024-05-01.png", "Знімок екрана.png", "скриншот.jpg", "СКРИНШОТ.png"})
        EXPECT_TRUE(PhotoIndexer::isScreenshotName(name)) << name;
    for (const char* name : {"IMG_1234.HEIC", "screens.png", "shot.png", "снимок.jpg"})
        EXPECT_FALSE(PhotoIndexer::isScreenshotName(name)) << name;
}

TEST_F(PhotoIndexerTest, ExifDatesAreReadInTheLocalZone) {
    EXPECT_EQ(PhotoIndexer::exifDate("2021:07:04 18:30:00"), local(2021, 7, 4, 18, 30, 0));
    for (const char* bad : {"", "2021-07-04 18:30:00", "2021:07:04", "2021:02:30 10:00:00", "2021:13:01 10:00:00",
                            "2021:07:04 24:00:00", "2021:07:04 18:30:00 ", "    :  :     :  :  ", "2021:07:04T18:30:00"})
        EXPECT_FALSE(PhotoIndexer::exifDate(bad)) << bad;
}

void stamp(const fs::path& file, const std::vector<std::pair<const char*, const char*>>& tags) {
    const std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(file.string()).release());
    image->readMetadata();
    for (const auto& [key, value] : tags)
        image->exifData()[key] = std::string(value);
    image->writeMetadata();
}

TEST_F(PhotoIndexerTest, TheCaptureDateComesFromExifThenTiff) {
    const fs::path original = picture("original.jpg", filled(300, 200));
    stamp(original, {{"Exif.Photo.DateTimeOriginal", "2021:07:04 18:30:00"}, {"Exif.Image.DateTime", "2022:01:01 00:00:00"}});
    EXPECT_EQ(PhotoIndexer::taken(original), local(2021, 7, 4, 18, 30, 0));

    const fs::path tiff = picture("tiff.jpg", filled(300, 200));
    stamp(tiff, {{"Exif.Image.DateTime", "2022:01:02 03:04:05"}});
    EXPECT_EQ(PhotoIndexer::taken(tiff), local(2022, 1, 2, 3, 4, 5));

    const fs::path malformed = picture("malformed.jpg", filled(300, 200));
    stamp(malformed, {{"Exif.Photo.DateTimeOriginal", "sometime in July"}, {"Exif.Image.DateTime", "2022:01:02 03:04:05"}});
    EXPECT_FALSE(PhotoIndexer::taken(malformed));

    EXPECT_FALSE(PhotoIndexer::taken(picture("plain.png", filled(300, 200))));
    EXPECT_FALSE(PhotoIndexer::taken(root / "missing.jpg"));

    // An EXIF block of garbage: the date is absent and the picture still reads.
    std::string bytes;
    {
        std::ifstream in(picture("damaged.jpg", filled(300, 200)), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string junk = std::string("Exif\0\0MM\0*\0\0\0\x08\xff\xff", 16) + std::string(40, '\xee');
    const std::string segment = std::string("\xff\xe1", 2) + char((junk.size() + 2) >> 8) + char((junk.size() + 2) & 0xff) + junk;
    bytes.insert(2, segment);
    std::ofstream(root / "damaged.jpg", std::ios::binary) << bytes;
    EXPECT_FALSE(PhotoIndexer::taken(root / "damaged.jpg"));
    EXPECT_EQ(PhotoIndexer::thumbnail(root / "damaged.jpg", 512).size(), QSize(300, 200));
}

TEST_F(PhotoIndexerTest, LabelsAreTheMostConfidentBroughtToHundredths) {
    std::vector<Observation> thirty;
    for (int i = 0; i < 30; ++i)
        thirty.push_back({"l" + std::to_string(i), 0.2f + 0.01f * float(i)});
    const auto labels = PhotoIndexer::labels(thirty);
    ASSERT_EQ(labels.size(), 24u);
    EXPECT_FALSE(labels.contains("l5"));
    EXPECT_TRUE(labels.contains("l6"));
    EXPECT_FLOAT_EQ(labels.at("l29"), 0.49f);

    const auto edges = PhotoIndexer::labels({{"low", 0.0999f}, {"tenth", 0.1f}, {"half", 0.125f}, {"document", 0.195f}});
    EXPECT_EQ(edges, (std::map<std::string, float>{{"tenth", 0.1f}, {"half", 0.13f}, {"document", 0.2f}}));
    EXPECT_TRUE(PhotoIndexer::texty(edges));
    EXPECT_FALSE(PhotoIndexer::texty({{"document", 0.19f}, {"cat", 0.9f}}));
    EXPECT_TRUE(PhotoIndexer::texty({{"document", 0.2f}}));
    EXPECT_TRUE(PhotoIndexer::texty({{"street_sign", 0.5f}}));
}

TEST_F(PhotoIndexerTest, AScreenshotIsLabelledAndItsRussianAndEnglishTextRead) {
    const fs::path shot = picture("Screenshot 2024-05-01.png", written({"Hello world", "Привет мир"}));
    classifier = MemoryImageClassifier({}, [](const QImage&) {
        return std::vector<Observation>{{"screenshot", 0.4f}, {"cat", 0.05f}};
    });
    const auto record = PhotoIndexer::look(itemOf(shot), nullptr, senses);
    EXPECT_TRUE(record.screenshot);
    EXPECT_EQ(record.labels, (std::map<std::string, float>{{"screenshot", 1.0f}}));
    EXPECT_NE(record.text.find("Hello"), std::string::npos) << record.text;
    EXPECT_NE(record.text.find("Привет"), std::string::npos) << record.text;
    EXPECT_EQ(record.text.find('\n'), std::string::npos);
    EXPECT_FALSE(record.meaning);
    EXPECT_EQ(record.name, "Screenshot 2024-05-01.png");
}

TEST_F(PhotoIndexerTest, TextIsReadOnlyWhenALabelSuggestsIt) {
    const QImage page = written({"Receipt total"});
    const fs::path receipt = picture("receipt.png", page);
    const fs::path note = picture("note.png", page);
    // 0.195 is stored as 0.2, which is enough.
    classifier = MemoryImageClassifier({}, [](const QImage&) { return std::vector<Observation>{{"document", 0.195f}}; });
    const auto read = PhotoIndexer::look(itemOf(receipt), nullptr, senses);
    EXPECT_NE(read.text.find("Receipt"), std::string::npos) << read.text;
    EXPECT_FLOAT_EQ(read.labels.at("document"), 0.2f);

    classifier = MemoryImageClassifier({}, [](const QImage&) { return std::vector<Observation>{{"document", 0.19f}}; });
    const auto unread = PhotoIndexer::look(itemOf(note), nullptr, senses);
    EXPECT_EQ(unread.text, "");
    EXPECT_FLOAT_EQ(unread.labels.at("document"), 0.19f);
}

// An ordinary photo of a sign, where the classifier can name nothing (as on a desktop without
// one): its words are read, so a search for them finds it.
TEST_F(PhotoIndexerTest, TheWordsOfAPhotoTheClassifierCannotNameAreRead) {
    const fs::path sign = picture("IMG_2041.jpg", written({"Lighthouse"}));
    classifier = MemoryImageClassifier({}, [](const QImage&) { return std::vector<Observation>{}; });
    const auto record = PhotoIndexer::look(itemOf(sign), nullptr, senses);
    EXPECT_FALSE(record.screenshot);
    EXPECT_TRUE(record.labels.empty());
    EXPECT_NE(record.text.find("Lighthouse"), std::string::npos) << record.text;
}

TEST_F(PhotoIndexerTest, ThePictureIsLookedAtSmallAndGetsItsDateAndMeaning) {
    const fs::path folder = root / "model";
    ASSERT_TRUE(test::writeModel(folder));
    auto meaning = PhotoMeaning::load(folder);
    ASSERT_TRUE(meaning);
    const fs::path photo = picture("IMG_0001.jpg", filled(3000, 2000, QColor(255, 0, 0)));
    stamp(photo, {{"Exif.Photo.DateTimeOriginal", "2023:12:24 20:15:00"}});
    QSize seen;
    classifier = MemoryImageClassifier({}, [&seen](const QImage& image) {
        seen = image.size();
        return std::vector<Observation>{{"cat", 0.87f}};
    });
    const auto item = itemOf(photo);
    const auto record = PhotoIndexer::look(item, meaning->get(), senses);
    EXPECT_EQ(seen, QSize(512, 341));
    EXPECT_EQ(record.taken, local(2023, 12, 24, 20, 15, 0));
    EXPECT_EQ(record.changed, item.changed);
    EXPECT_EQ(record.labels, (std::map<std::string, float>{{"cat", 0.87f}}));
    EXPECT_EQ(record.text, "");
    ASSERT_TRUE(record.meaning);
    ASSERT_EQ(record.meaning->size(), 1024u);
    EXPECT_NEAR(PhotoMeaning::widen(std::uint16_t((*record.meaning)[0] | ((*record.meaning)[1] << 8))), 1.0f, 0.01f);

    // Meaning again for a stored record, and an empty one once the file is gone.
    PhotoRecord stored = record;
    stored.meaning.reset();
    EXPECT_EQ(PhotoIndexer::mean(stored, **meaning, library).meaning, record.meaning);
    fs::remove(photo);
    const auto gone = PhotoIndexer::mean(stored, **meaning, library);
    ASSERT_TRUE(gone.meaning);
    EXPECT_TRUE(gone.meaning->empty());
    EXPECT_EQ(gone.labels, record.labels);
}

TEST_F(PhotoIndexerTest, HeicPicturesAreDecodedSmall) {
    const fs::path png = picture("source.png", filled(1200, 800, QColor(20, 200, 40)));
    const fs::path heic = root / "IMG_0002.HEIC";
    const std::string command = "heif-enc -q 60 -o '" + heic.string() + "' '" + png.string() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const QImage small = PhotoIndexer::thumbnail(heic, 512);
    ASSERT_EQ(small.size(), QSize(512, 341));
    EXPECT_GT(small.pixelColor(256, 170).green(), 150);
    EXPECT_LT(small.pixelColor(256, 170).red(), 80);
    classifier = MemoryImageClassifier({}, [](const QImage&) { return std::vector<Observation>{{"plant", 0.5f}}; });
    PhotoIndexer::Item item;
    item.location = heic.string();
    item.name = heic.filename().string();
    EXPECT_EQ(PhotoIndexer::look(item, nullptr, senses).labels, (std::map<std::string, float>{{"plant", 0.5f}}));
    std::ofstream(root / "broken.heic") << "not a picture";
    EXPECT_TRUE(PhotoIndexer::thumbnail(root / "broken.heic", 512).isNull());
}

TEST_F(PhotoIndexerTest, PicturesThatCannotBeLookedAtKeepTheirItemAlone) {
    const fs::path folder = root / "model";
    ASSERT_TRUE(test::writeModel(folder));
    auto meaning = PhotoMeaning::load(folder);
    ASSERT_TRUE(meaning);
    int asked = 0;
    classifier = MemoryImageClassifier({}, [&asked](const QImage&) {
        ++asked;
        return std::vector<Observation>{{"document", 0.9f}};
    });

    const auto unlisted = [](const fs::path& path) {
        PhotoIndexer::Item item;
        item.location = path.string();
        item.name = path.filename().string();
        return item;
    };
    // Narrow: 100 x 2000 is about 26 x 512 when looked at; it keeps its date.
    const fs::path narrow = picture("narrow.jpg", filled(100, 2000));
    stamp(narrow, {{"Exif.Photo.DateTimeOriginal", "2020:02:02 02:02:02"}});
    const fs::path sliver = picture("sliver.png", filled(1, 2000));
    const fs::path truncated = picture("truncated.png", filled(900, 900));
    fs::resize_file(truncated, 60);
    const fs::path empty = file("empty.png", 0);
    const fs::path garbage = file("garbage.jpg", 9000);
    const fs::path vanishing = picture("vanishing.jpg", filled(400, 400));
    const auto vanishingItem = unlisted(vanishing);
    fs::remove(vanishing);

    for (const auto& item :
         {unlisted(narrow), unlisted(sliver), unlisted(truncated), unlisted(empty), itemOf(garbage), vanishingItem}) {
        const auto record = PhotoIndexer::look(item, meaning->get(), senses);
        EXPECT_TRUE(record.labels.empty()) << item.name;
        EXPECT_EQ(record.text, "") << item.name;
        EXPECT_FALSE(record.meaning) << item.name;
        EXPECT_EQ(record.location, item.location);
        EXPECT_EQ(record.name, item.name);
        EXPECT_EQ(record.changed, item.changed);
        if (item.name == "narrow.jpg") {
            EXPECT_EQ(record.taken, local(2020, 2, 2, 2, 2, 2));
        }
    }
    EXPECT_EQ(asked, 0);
}

TEST_F(PhotoIndexerTest, LibraryPicturesComeWithAccessOnly) {
    const auto day = local(2024, 3, 1, 12, 0, 0);
    library.add({"A1", day, day + std::chrono::hours(1), false, "IMG_1.HEIC"}, filled(2000, 1000));
    library.add({"A2", day - std::chrono::hours(24), std::nullopt, true, std::nullopt}, filled(800, 1600));
    library.add({"A3", std::nullopt, std::nullopt, false, "tiny.png"}, filled(40, 40));
    for (auto access : {PhotoLibrary::Access::notDetermined, PhotoLibrary::Access::limited, PhotoLibrary::Access::denied,
                        PhotoLibrary::Access::restricted}) {
        library.setAccess(access);
        EXPECT_TRUE(PhotoIndexer::library(library).empty());
    }
    library.setAccess(PhotoLibrary::Access::authorized);
    const auto items = PhotoIndexer::library(library);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], (PhotoIndexer::Item{PhotoRecord::Source::library, "A1", "", day, day + std::chrono::hours(1), false}));
    EXPECT_EQ(items[1].changed, day - std::chrono::hours(24));
    EXPECT_TRUE(items[1].screenshot);
    EXPECT_EQ(items[2].changed, PhotoRecord::distantPast());
    EXPECT_EQ(items[2].id(), "library:A3");

    classifier = MemoryImageClassifier({}, [](const QImage& image) {
        return std::vector<Observation>{{image.width() == 512 ? "wide" : "other", 0.5f}};
    });
    const auto first = PhotoIndexer::look(items[0], nullptr, senses);
    EXPECT_EQ(first.name, "IMG_1.HEIC");
    EXPECT_EQ(first.taken, day);
    EXPECT_EQ(first.labels, (std::map<std::string, float>{{"wide", 0.5f}}));
    const auto second = PhotoIndexer::look(items[1], nullptr, senses);
    EXPECT_EQ(second.name, "");
    EXPECT_EQ(second.labels.at("screenshot"), 1.0f);
    EXPECT_TRUE(PhotoIndexer::look(items[2], nullptr, senses).labels.empty());

    library.remove("A1");
    const auto gone = PhotoIndexer::look(items[0], nullptr, senses);
    EXPECT_EQ(gone.name, "");
    EXPECT_TRUE(gone.labels.empty());
    NoPhotoLibrary none;
    EXPECT_EQ(none.access(), PhotoLibrary::Access::restricted);
    EXPECT_TRUE(PhotoIndexer::library(none).empty());
}

} // namespace
} // namespace pelmora
