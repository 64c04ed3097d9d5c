// SPDX-License-Identifier: MIT
#include "photos/PhotoMeaning.h"
#include "photos/PhotoSearch.h"

#include "host/DefaultsStore.h"
#include "host/ManualRunLoop.h"

#include "PhotoModelFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <random>
#include <thread>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Observation = ImageClassifier::Observation;
using Progress = PhotoSearch::Progress;

// Noise, so even a small picture is a file of a photograph's size.
QImage noisy(int seed) {
    QImage image(120, 90, QImage::Format_RGB32);
    std::mt19937 random(static_cast<unsigned>(seed));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random() & 0xffffff);
    return image;
}

class PhotoSearchServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "photo-service-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root / "pics");
        fs::create_directories(root / "temporary");
    }
    void TearDown() override {
        search.reset();
        fs::remove_all(root);
    }

    fs::path picture(const std::string& name, int seed) {
        const fs::path file = root / "pics" / name;
        EXPECT_TRUE(noisy(seed).save(QString::fromStdString(file.string()), "PNG"));
        return file;
    }
    void make(bool withModel = false) {
        PhotoSearch::Hosts hosts{loop, withModel ? root / "model" : root / "no-model", {}, root / "temporary"};
        hosts.file = root / "index.plist";
        hosts.folders = [this] { return std::vector<fs::path>{root / "pics"}; };
        hosts.classifier = &classifier;
        hosts.library = &library;
        hosts.defaults = &defaults;
        search = std::make_unique<PhotoSearch>(std::move(hosts));
        search->observe([this] {
            if (search->progress())
                progress.push_back(*search->progress());
        });
    }
    // Runs the main thread's work, moving the clock by `step` each time, until `done` holds.
    bool until(const std::function<bool()>& done, std::chrono::milliseconds step = 0ms) {
        // At least 5,000 turns, and 30 s on a loaded machine, where the workers lag behind.
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < 5000 || std::chrono::steady_clock::now() - started < std::chrono::seconds(30); ++i) {
            loop.runPending();
            if (done())
                return true;
            if (step > 0ms)
                loop.advance(step);
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    bool refreshed() {
        search->refresh();
        return until([this] { return !search->running(); });
    }

    fs::path root;
    ManualRunLoop loop;
    std::atomic<int> looked{0};
    std::atomic<int> pause{0}; // milliseconds each classification takes
    MemoryImageClassifier classifier{{"cat"}, [this](const QImage&) {
                                         ++looked;
                                         std::this_thread::sleep_for(std::chrono::milliseconds(pause.load()));
                                         return std::vector<Observation>{{"cat", 0.9f}};
                                     }};
    MemoryPhotoLibrary library;
    MemoryDefaults defaults;
    std::unique_ptr<PhotoSearch> search;
    std::vector<Progress> progress;
};

TEST_F(PhotoSearchServiceTest, ARefreshAnalysesOnlyNewAndChangedPicturesAndDropsGoneOnes) {
    for (int i = 0; i < 30; ++i)
        picture("p" + std::to_string(100 + i) + ".png", i);
    make();
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(looked, 30);
    EXPECT_EQ(search->count(), 30);
    EXPECT_EQ(progress, (std::vector<Progress>{{0, 30}, {24, 30}, {30, 30}}));
    EXPECT_FALSE(search->progress());
    ASSERT_TRUE(search->updated());
    // The save follows the job's end.
    ASSERT_TRUE(until([this] { return PhotoIndex::load(root / "index.plist").records.size() == 30; }));
    const auto saved = PhotoIndex::load(root / "index.plist");
    EXPECT_EQ(saved.records.at("file:" + (root / "pics/p100.png").string()).labels.at("cat"), 0.9f);

    // Nothing new: no analysis, no progress, yet a new update time.
    progress.clear();
    const auto first = *search->updated();
    loop.advance(5s);
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(looked, 30);
    EXPECT_TRUE(progress.empty());
    EXPECT_GT(*search->updated(), first);

    // One changed later, one gone, one moved under a new name.
    fs::last_write_time(root / "pics/p101.png", fs::last_write_time(root / "pics/p101.png") + 1h);
    fs::remove(root / "pics/p102.png");
    fs::rename(root / "pics/p103.png", root / "pics/moved.png");
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(looked, 32);
    EXPECT_EQ(search->count(), 29);
    EXPECT_FALSE(search->index()->records.contains("file:" + (root / "pics/p103.png").string()));
    EXPECT_TRUE(search->index()->records.contains("file:" + (root / "pics/moved.png").string()));

    // A second service over the saved index takes it in and has nothing to do.
    ASSERT_TRUE(until([this] { return PhotoIndex::load(root / "index.plist").records.size() == 29; }));
    search = nullptr;
    make();
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(looked, 32);
    EXPECT_EQ(search->count(), 29);
}

TEST_F(PhotoSearchServiceTest, ClearingDuringARefreshLeavesNothingOfIt) {
    for (int i = 0; i < 60; ++i)
        picture("p" + std::to_string(100 + i) + ".png", i);
    pause = 5;
    make();
    search->refresh();
    ASSERT_TRUE(until([this] { return search->progress() && search->progress()->done > 0; }));
    search->clear();
    EXPECT_FALSE(search->running());
    EXPECT_EQ(search->count(), 0);
    EXPECT_FALSE(search->progress());
    EXPECT_FALSE(fs::exists(root / "index.plist"));
    const int before = looked;
    for (int i = 0; i < 100; ++i) {
        loop.runPending();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(search->count(), 0);
    EXPECT_TRUE(search->index()->records.empty());
    EXPECT_LE(looked - before, int(PhotoSearch::batch)); // the slice under way, and no more

    pause = 0;
    looked = 0;
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(looked, 60);
    EXPECT_EQ(search->count(), 60);
}

TEST_F(PhotoSearchServiceTest, FindRefreshesAStaleIndexAndWaitsAtMostItsWait) {
    for (int i = 0; i < 5; ++i)
        picture("cat" + std::to_string(i) + ".png", i);
    make();
    PhotoQuery query;
    query.words = "cat";
    query.keywords = {"cat"};
    std::optional<PhotoSearch::Found> found;
    search->find(query, [&](PhotoSearch::Found f) { found = std::move(f); });
    // The clock moves only while no job runs, so the answer waits for the job however slow the
    // machine.
    ASSERT_TRUE(until([&] {
        if (!search->running() && !found)
            loop.advance(250ms);
        return found.has_value();
    }));
    EXPECT_EQ(found->indexed, 5);
    EXPECT_EQ(found->pending, 0);
    EXPECT_EQ(found->matches.size(), 5u);

    // Within 600 s of that refresh: no new job.
    found.reset();
    ASSERT_TRUE(search->updated());
    loop.advance(*search->updated() + 590s - loop.now());
    search->find(query, [&](PhotoSearch::Found f) { found = std::move(f); });
    EXPECT_FALSE(search->running());
    ASSERT_TRUE(until([&] { return found.has_value(); }));
    EXPECT_EQ(found->indexed, 5);

    // Later, with a long job: the answer comes after the wait with what is done so far.
    for (int i = 5; i < 90; ++i)
        picture("cat" + std::to_string(i) + ".png", i);
    pause = 10;
    loop.advance(20s);
    found.reset();
    const auto asked = loop.now();
    search->find(query, [&](PhotoSearch::Found f) { found = std::move(f); }, 1s);
    // The clock moves only once the job has its list, so the wait runs out during the analysis.
    ASSERT_TRUE(until([&] {
        if (search->progress() && !found)
            loop.advance(250ms);
        return found.has_value();
    }));
    // Answered once the wait was over, the job still going.
    EXPECT_GE(loop.now() - asked, 1s);
    EXPECT_TRUE(search->running());
    EXPECT_GT(found->pending, 0);
    EXPECT_LT(found->indexed, 90);
    pause = 0;
    ASSERT_TRUE(until([this] { return !search->running(); }));
    EXPECT_EQ(search->count(), 90);
}

TEST_F(PhotoSearchServiceTest, TheLibraryTakesPartOnlyWhileOnAndAllowed) {
    picture("one.png", 1);
    library.add({"L1", std::nullopt, std::nullopt, false, "IMG_1.HEIC"}, noisy(5));
    library.add({"L2", std::nullopt, std::nullopt, true, std::nullopt}, noisy(6));
    library.setAccess(PhotoLibrary::Access::notDetermined, PhotoLibrary::Access::authorized);
    make();
    EXPECT_FALSE(search->library());
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(search->count(), 1);

    search->setLibrary(true);
    EXPECT_EQ(defaults.boolean("photos.library"), true);
    ASSERT_TRUE(until([this] { return search->access() == PhotoLibrary::Access::authorized && !search->running() &&
                                      search->count() == 3; }));
    EXPECT_EQ(library.requests(), 1);
    EXPECT_EQ(search->index()->records.at("library:L1").name, "IMG_1.HEIC");
    EXPECT_EQ(search->index()->records.at("library:L2").labels.at("screenshot"), 1.0f);

    search->setLibrary(false);
    ASSERT_TRUE(until([this] { return search->count() == 1; }));
    EXPECT_EQ(defaults.boolean("photos.library"), false);
    ASSERT_TRUE(until([this] { return PhotoIndex::load(root / "index.plist").records.size() == 1; }));

    // Asked once: a second question shows nothing.
    bool answered = false;
    search->askForLibraryIfUndecided([&] { answered = true; });
    EXPECT_TRUE(answered);
    EXPECT_EQ(library.requests(), 1);
    EXPECT_FALSE(search->library());
}

TEST_F(PhotoSearchServiceTest, ASliceMergedAfterTheLibraryWentOffBringsNoLibraryPicture) {
    picture("one.png", 1);
    for (int i = 0; i < 30; ++i)
        library.add({"L" + std::to_string(i), std::nullopt, std::nullopt, false, std::nullopt}, noisy(10 + i));
    library.setAccess(PhotoLibrary::Access::authorized);
    pause = 5;
    make();
    search->setLibrary(true);
    ASSERT_TRUE(search->running());
    ASSERT_TRUE(until([this] { return search->progress().has_value(); }));
    // The first slice (the file and 23 library pictures) is being looked at now.
    search->setLibrary(false);
    ASSERT_TRUE(until([this] { return !search->running(); }));
    for (const auto& [id, record] : search->index()->records)
        EXPECT_EQ(record.source, PhotoRecord::Source::file) << id;
    EXPECT_EQ(search->count(), 1);
    // Switched off, the job ended early: no update time.
    EXPECT_FALSE(search->updated());
}

TEST_F(PhotoSearchServiceTest, StoredPicturesGetTheirVectorsOnceTheModelIsThere) {
    for (int i = 0; i < 50; ++i)
        picture("p" + std::to_string(100 + i) + ".png", i);
    make();
    ASSERT_TRUE(refreshed());
    EXPECT_FALSE(search->index()->records.begin()->second.meaning);
    search = nullptr;

    ASSERT_TRUE(test::writeModel(root / "model"));
    make(true);
    progress.clear();
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(looked, 50);
    ASSERT_TRUE(search->meaning());
    for (const auto& [id, record] : search->index()->records) {
        ASSERT_TRUE(record.meaning) << id;
        EXPECT_EQ(record.meaning->size(), 1024u) << id;
    }
    EXPECT_EQ(progress, (std::vector<Progress>{{0, 50}, {48, 50}, {50, 50}}));

    // With encoders, a found scene becomes the query's vector.
    PhotoQuery query;
    query.scene = "a cat";
    std::optional<PhotoSearch::Found> found;
    search->find(query, [&](PhotoSearch::Found f) { found = std::move(f); });
    ASSERT_TRUE(until([&] { return found.has_value(); }));
    EXPECT_EQ(found->indexed, 50);
}

std::time_t localMidnight(int year, int month, int day) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

TEST(PhotoSearchWords, DaysAndScenes) {
    EXPECT_EQ(PhotoSearch::day("2024-05-01"), std::chrono::system_clock::from_time_t(localMidnight(2024, 5, 1)));
    EXPECT_EQ(PhotoSearch::day(" \t2024-05-01  "), std::chrono::system_clock::from_time_t(localMidnight(2024, 5, 1)));
    for (const char* bad : {"01.05.2024", "2024/05/01", "", "2024-02-30", "2024-5-1", "2024-05-01\n"})
        EXPECT_FALSE(PhotoSearch::day(bad)) << bad;

    const auto now = std::chrono::system_clock::from_time_t(localMidnight(2024, 6, 1));
    PhotoQuery query;
    query.scene = "  a cat on a sofa \n";
    EXPECT_EQ(PhotoSearch::scene(query, now), "a cat on a sofa");
    query.scene = " \t ";
    query.keywords = {"the", "Cat", "sofa"};
    EXPECT_EQ(PhotoSearch::scene(query, now), "Cat, sofa");
    query.keywords = {"the", "a"};
    query.words = "найди фото кота на диване";
    const std::string planned = PhotoSearch::scene(query, now);
    EXPECT_FALSE(planned.empty());
    EXPECT_EQ(planned.find('_'), std::string::npos);
    query.words = "photo";
    EXPECT_EQ(PhotoSearch::scene(query, now), "");
}

} // namespace
} // namespace pelmora
