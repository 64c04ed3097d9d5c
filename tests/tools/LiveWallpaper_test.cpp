// SPDX-License-Identifier: MIT
// The wallpaper model: its first values from the stored keys, the four setters and what they
// store, the desktop kept in step, and custom pictures copied into a real folder.
#include "tools/LiveWallpaper.h"

#include "host/DefaultsStore.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

// Counts what the model asks of the desktop.
struct CountingDesktop final : WallpaperDesktop {
    struct Counts {
        int builds = 0;
        int shows = 0;
        int hides = 0;
        bool shown = false;
        Look last;
    };
    explicit CountingDesktop(Counts& counts) : counts(counts) {}
    void show(const Look& look) override {
        if (!counts.shown)
            ++counts.builds;
        counts.shown = true;
        ++counts.shows;
        counts.last = look;
    }
    void hide() override {
        counts.shown = false;
        ++counts.hides;
    }
    Counts& counts;
};

class LiveWallpaperTest : public ::testing::Test {
protected:
    LiveWallpaperTest() {
        std::string pattern = (fs::temp_directory_path() / "wallpaper-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        folder = root / "PELMORA" / "Wallpapers";
    }
    ~LiveWallpaperTest() override { fs::remove_all(root); }

    std::unique_ptr<LiveWallpaper> make(bool updated = false) {
        LiveWallpaper::Hosts hosts{defaults, folder, updated, std::make_unique<CountingDesktop>(counts),
                                   [this] { return chosen; }};
        return std::make_unique<LiveWallpaper>(std::move(hosts));
    }
    fs::path picture(const std::string& name, bool image = true) {
        const fs::path file = root / name;
        if (image) {
            QImage pixels(40, 30, QImage::Format_RGB32);
            pixels.fill(Qt::red);
            EXPECT_TRUE(pixels.save(QString::fromStdString(file.string()), "PNG"));
        } else {
            std::ofstream(file) << "not a picture";
        }
        return file;
    }
    std::vector<std::string> copies() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path root;
    fs::path folder;
    MemoryDefaults defaults;
    CountingDesktop::Counts counts;
    std::optional<fs::path> chosen;
};

} // namespace

TEST(WallpaperTarget, FirstTargetRule) {
    struct Case {
        std::optional<std::string> saved;
        bool updated;
        WallpaperTarget target;
    } cases[] = {
        {std::nullopt, false, WallpaperTarget::off}, {std::nullopt, true, WallpaperTarget::app},
        {"desktop", false, WallpaperTarget::desktop}, {"off", true, WallpaperTarget::off},
        {"both", true, WallpaperTarget::both},       {"sideways", true, WallpaperTarget::app},
        {"", false, WallpaperTarget::off},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LiveWallpaper::firstTarget(c.saved, c.updated), c.target) << c.saved.value_or("(none)");
    EXPECT_TRUE(inApp(WallpaperTarget::both) && onDesktop(WallpaperTarget::both));
    EXPECT_FALSE(inApp(WallpaperTarget::desktop) || onDesktop(WallpaperTarget::app));
}

TEST_F(LiveWallpaperTest, FirstLaunchStoresItsTarget) {
    for (bool updated : {false, true}) {
        defaults.remove(LiveWallpaper::kTargetKey);
        auto model = make(updated);
        EXPECT_EQ(model->target(), updated ? WallpaperTarget::app : WallpaperTarget::off);
        EXPECT_EQ(defaults.text(LiveWallpaper::kTargetKey), updated ? "app" : "off");
    }
}

TEST_F(LiveWallpaperTest, StoredValuesThatNameNoCaseFallBackAndStayAsTheyWere) {
    defaults.set(LiveWallpaper::kTargetKey, std::string("sideways"));
    defaults.set(LiveWallpaper::kSceneKey, std::string("custom"));
    defaults.set(LiveWallpaper::kCustomKey, (root / "deleted.png").string());
    defaults.set(LiveWallpaper::kGlowKey, std::string("yes"));
    auto model = make(true);
    EXPECT_EQ(model->target(), WallpaperTarget::app);
    EXPECT_EQ(model->landscape(), WallpaperLandscape::bonsai);
    EXPECT_EQ(model->customPath(), "");
    EXPECT_TRUE(model->glow());
    EXPECT_EQ(defaults.text(LiveWallpaper::kTargetKey), "sideways");
    EXPECT_EQ(defaults.text(LiveWallpaper::kSceneKey), "custom");
}

TEST_F(LiveWallpaperTest, StoredChoicesAreRead) {
    const fs::path kept = picture("kept.png");
    defaults.set(LiveWallpaper::kTargetKey, std::string("both"));
    defaults.set(LiveWallpaper::kSceneKey, std::string("custom"));
    defaults.set(LiveWallpaper::kCustomKey, kept.string());
    defaults.set(LiveWallpaper::kGlowKey, false);
    auto model = make();
    EXPECT_EQ(model->target(), WallpaperTarget::both);
    EXPECT_EQ(model->landscape(), WallpaperLandscape::custom);
    EXPECT_EQ(model->customPath(), kept.string());
    EXPECT_FALSE(model->glow());
}

TEST_F(LiveWallpaperTest, SettersStoreAndKeepTheDesktopInStep) {
    auto model = make();
    int told = 0;
    model->observe([&] { ++told; });
    model->start();
    EXPECT_FALSE(counts.shown);
    model->setTarget(WallpaperTarget::desktop);
    model->setTarget(WallpaperTarget::desktop);
    EXPECT_EQ(counts.builds, 1) << "the windows are made once";
    model->setLandscape(WallpaperLandscape::hill);
    model->setGlow(false);
    EXPECT_EQ(counts.last.landscape, WallpaperLandscape::hill);
    EXPECT_FALSE(counts.last.glow);
    EXPECT_EQ(defaults.text(LiveWallpaper::kTargetKey), "desktop");
    EXPECT_EQ(defaults.text(LiveWallpaper::kSceneKey), "hill");
    EXPECT_EQ(defaults.boolean(LiveWallpaper::kGlowKey), false);
    model->setTarget(WallpaperTarget::both);
    model->setTarget(WallpaperTarget::app);
    EXPECT_FALSE(counts.shown) << "both → app drops every window";
    model->setTarget(WallpaperTarget::both);
    EXPECT_EQ(counts.builds, 2);
    EXPECT_EQ(told, 7);
}

TEST_F(LiveWallpaperTest, ChosenPicturesAreCopiedByTheNameRule) {
    auto model = make();
    chosen = picture("holiday.png");
    model->chooseCustomImage();
    ASSERT_EQ(copies().size(), 1u);
    EXPECT_TRUE(std::regex_match(copies()[0], std::regex("custom-[0-9A-F]{8}\\.png")));
    EXPECT_EQ(model->customPath(), (folder / copies()[0]).string());
    EXPECT_EQ(model->landscape(), WallpaperLandscape::custom);
    EXPECT_EQ(defaults.text(LiveWallpaper::kCustomKey), model->customPath());
    EXPECT_EQ(defaults.text(LiveWallpaper::kSceneKey), "custom");
    EXPECT_TRUE(fs::exists(*chosen)) << "the person's own file stays";

    // Without an extension the copy ends in .jpg; the previous copy goes.
    const std::string previous = model->customPath();
    chosen = picture("scan");
    model->chooseCustomImage();
    ASSERT_EQ(copies().size(), 1u);
    EXPECT_TRUE(std::regex_match(copies()[0], std::regex("custom-[0-9A-F]{8}\\.jpg")));
    EXPECT_FALSE(fs::exists(previous));
}

TEST_F(LiveWallpaperTest, AFileThatIsNoPictureChangesNothingAndLeavesNoCopy) {
    auto model = make();
    chosen = picture("first.png");
    model->chooseCustomImage();
    const std::string kept = model->customPath();
    chosen = picture("notes.png", false);
    model->chooseCustomImage();
    EXPECT_EQ(model->customPath(), kept);
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(copies(), std::vector<std::string>{fs::path(kept).filename().string()});
    chosen.reset(); // cancelled
    model->chooseCustomImage();
    EXPECT_EQ(model->customPath(), kept);
    chosen = root / "missing.png";
    model->chooseCustomImage();
    EXPECT_EQ(model->customPath(), kept);
}

TEST_F(LiveWallpaperTest, OnlyItsOwnCopyIsEverDeleted) {
    // A stored path outside the folder (or not named custom-…) names the person's own file.
    const fs::path own = picture("custom-mine.png");
    fs::create_directories(folder);
    const fs::path inside = folder / "other.png";
    fs::copy_file(own, inside);
    for (const fs::path& stored : {own, inside, folder / ".." / ".." / "custom-mine.png"}) {
        defaults.set(LiveWallpaper::kCustomKey, stored.string());
        defaults.set(LiveWallpaper::kSceneKey, std::string("custom"));
        auto model = make();
        ASSERT_EQ(model->customPath(), stored.string());
        chosen = picture("new.png");
        model->chooseCustomImage();
        EXPECT_NE(model->customPath(), stored.string());
        EXPECT_TRUE(fs::exists(stored)) << stored;
        fs::remove(model->customPath());
    }
}
