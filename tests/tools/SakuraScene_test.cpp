// SPDX-License-Identifier: MIT
// The wallpaper's pure rules: the wind, the ground line, the petal counts, the crop with its
// focus, and the petals' life over virtual time; the painting and thumbnail caches on real files.
#include "tools/SakuraArt.h"
#include "tools/SakuraScene.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

// A folder of small paintings of known sizes under the shipped names.
class SakuraFolder : public ::testing::Test {
protected:
    SakuraFolder() {
        std::string pattern = (fs::temp_directory_path() / "sakura-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        for (const char* name : {"sakura-bonsai-tall", "sakura-bonsai-wide", "sakura-hill-tall", "sakura-hill-wide"})
            write(name, std::string(name).find("tall") != std::string::npos ? QSize(100, 160) : QSize(320, 180));
        SakuraArt::setFolder(folder);
    }
    ~SakuraFolder() override {
        SakuraArt::setFolder({});
        fs::remove_all(folder);
    }
    void write(const std::string& name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 60));
        ASSERT_TRUE(image.save(QString::fromStdString((folder / (name + ".png")).string())));
    }
    fs::path folder;
};

// Steps a scene in frames of dt until the time.
void run(SakuraScene& scene, double& t, double until, std::optional<Point> pointer = std::nullopt, double dt = 1.0 / 60) {
    while (t < until) {
        scene.update(t, pointer);
        t += dt;
    }
}

} // namespace

TEST(SakuraArt, WindStartsNearPointFourFiveAndStaysInItsRange) {
    EXPECT_NEAR(SakuraArt::wind(0), 0.4561, 0.0001);
    double low = 10, high = -10;
    for (double t = 0; t < 20000; t += 0.37) {
        low = std::min(low, SakuraArt::wind(t));
        high = std::max(high, SakuraArt::wind(t));
    }
    EXPECT_GE(low, -0.81);
    EXPECT_LE(high, 1.05);
    EXPECT_LT(low, -0.6);
    EXPECT_GT(high, 0.9);
}

TEST(SakuraArt, GrassShaderStartsAtItsStartValues) {
    const GrassUniforms u = SakuraArt::makeGrassShader();
    EXPECT_EQ(u.pointer, (Point{-1, -1}));
    EXPECT_EQ(u.grassTop, 2);
    EXPECT_EQ(u.aspect, 1.6);
    EXPECT_EQ(u.swayAmp, 0);
}

TEST(LandscapeArt, GroundLine) {
    const LandscapeArt hill = LandscapeArt::of(WallpaperLandscape::hill, WallpaperPlacement::panel, {});
    const LandscapeArt bonsai = LandscapeArt::of(WallpaperLandscape::bonsai, WallpaperPlacement::panel, {});
    LandscapeArt empty;
    LandscapeArt single;
    single.ground = {{0.5, 0.7}};
    struct Case {
        const LandscapeArt& art;
        double x;
        double y;
    } cases[] = {
        {hill, 0.3, 0.61},    {hill, 0.41, 0.605}, {hill, -0.2, 0.64}, {hill, 1.4, 0.64},
        {bonsai, 0.0495, 0.9}, {bonsai, 0.5, 0.84}, {bonsai, 0.95, 0.96}, {empty, 0.3, 1},
        {single, 0.9, 0.7},   {single, 0.1, 0.7},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.art.groundY(c.x), c.y, 1e-9) << c.x;
}

TEST(LandscapeArt, CustomUsesThePathAndNeverMoves) {
    const LandscapeArt art = LandscapeArt::of(WallpaperLandscape::custom, WallpaperPlacement::desktop, "/tmp/p.png");
    EXPECT_EQ(art.resource, "/tmp/p.png");
    EXPECT_TRUE(art.canopy.empty());
    EXPECT_EQ(art.swayAmount, 0);
    EXPECT_EQ(art.grassTop, 2);
    EXPECT_EQ(LandscapeArt::of(WallpaperLandscape::hill, WallpaperPlacement::desktop, {}).resource, "sakura-hill-wide");
    EXPECT_EQ(landscapeFromRaw("bonsaiHill"), WallpaperLandscape::bonsaiHill);
    EXPECT_EQ(landscapeFromRaw("meadow"), std::nullopt);
}

TEST(SakuraScene, PetalCounts) {
    struct Case {
        WallpaperPlacement placement;
        Size size;
        int count;
    } cases[] = {
        {WallpaperPlacement::panel, {400, 656}, 30},    {WallpaperPlacement::panel, {4000, 4000}, 30},
        {WallpaperPlacement::desktop, {1920, 1080}, 138}, {WallpaperPlacement::desktop, {1280, 800}, 68},
        {WallpaperPlacement::desktop, {5120, 2880}, 150}, {WallpaperPlacement::desktop, {800, 600}, 50},
        {WallpaperPlacement::desktop, {0, 0}, 50},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SakuraScene::petalCount(c.placement, c.size), c.count);
        SakuraScene scene(c.size, c.placement, WallpaperLandscape::bonsai, 7);
        scene.build();
        EXPECT_EQ(int(scene.petals().size()), c.count);
    }
}

TEST_F(SakuraFolder, LayoutFillsTheSceneKeepingTheFocusCentral) {
    struct Case {
        WallpaperLandscape landscape;
        WallpaperPlacement placement;
        Size scene;
        Rect painting;
    } cases[] = {
        // 320 × 180 into 1000 × 1000: scale 5.556, the focus x 0.6 as central as the edges allow.
        {WallpaperLandscape::hill, WallpaperPlacement::desktop, {1000, 1000}, {-1000.0 * 16 / 9 * 0.6 + 500, 0, 1000.0 * 16 / 9, 1000}},
        {WallpaperLandscape::bonsai, WallpaperPlacement::desktop, {1000, 1000}, {-1000.0 * 16 / 9 / 2 + 500, 0, 1000.0 * 16 / 9, 1000}},
        // Wider than the painting: cut at the top and bottom equally.
        {WallpaperLandscape::bonsai, WallpaperPlacement::panel, {400, 400}, {0, -120, 400, 640}},
    };
    for (const Case& c : cases) {
        SakuraScene scene(c.scene, c.placement, c.landscape, 3);
        scene.build();
        const Rect r = scene.paintingRect();
        EXPECT_NEAR(r.minX(), c.painting.minX(), 1e-6);
        EXPECT_NEAR(r.minY(), c.painting.minY(), 1e-6);
        EXPECT_NEAR(r.width(), c.painting.width(), 1e-6);
        EXPECT_NEAR(r.height(), c.painting.height(), 1e-6);
        EXPECT_TRUE(scene.paintingShown());
        EXPECT_NEAR(scene.uniforms().aspect, r.width() / r.height(), 1e-9);
    }
}

TEST_F(SakuraFolder, ResizeRecropsButLeavesThePetals) {
    SakuraScene scene({400, 656}, WallpaperPlacement::panel, WallpaperLandscape::bonsai, 5);
    scene.build();
    double t = 0;
    run(scene, t, 1);
    const Point before = scene.petals()[3].base;
    const Rect crop = scene.paintingRect();
    scene.resize({600, 656});
    EXPECT_EQ(scene.petals()[3].base, before);
    EXPECT_NE(scene.paintingRect(), crop);
}

TEST(SakuraScene, WithoutAPaintingEveryPetalFallsFromTheSky) {
    SakuraArt::setFolder("/nonexistent-sakura");
    SakuraScene scene({1280, 800}, WallpaperPlacement::desktop, WallpaperLandscape::custom, 11);
    scene.build();
    EXPECT_FALSE(scene.paintingShown());
    EXPECT_EQ(scene.paintingRect(), Rect(0, 0, 1280, 800));
    double t = 0;
    run(scene, t, 30);
    for (const Petal& petal : scene.petals())
        EXPECT_FALSE(petal.fromTree);
    SakuraArt::setFolder({});
}

TEST(SakuraScene, FrameStepsAreClampedAfterAnyPause) {
    SakuraScene scene({800, 600}, WallpaperPlacement::desktop, WallpaperLandscape::bonsai, 2);
    scene.build();
    scene.update(100, std::nullopt);
    EXPECT_EQ(scene.clock(), 0);
    scene.update(100.02, std::nullopt);
    EXPECT_NEAR(scene.clock(), 0.02, 1e-9);
    scene.update(5000, std::nullopt);
    EXPECT_NEAR(scene.clock(), 0.07, 1e-9);
    scene.update(10, std::nullopt); // a clock going back counts nothing
    EXPECT_NEAR(scene.clock(), 0.07, 1e-9);
}

TEST(SakuraScene, PointerLightsFleesAndStirsOnlyWithTheGlow) {
    for (bool glow : {true, false}) {
        SakuraScene scene({800, 600}, WallpaperPlacement::desktop, WallpaperLandscape::bonsai, 4);
        scene.glowEnabled = glow;
        scene.build();
        Petal& petal = scene.petalForTest(0);
        petal.base = {400, 300};
        petal.swayAmp = 0;
        petal.fall = 0;
        petal.settled.reset();
        double t = 0;
        // The pointer moves through the scene, next to the petal.
        for (int i = 0; i < 30; ++i, t += 1.0 / 60)
            scene.update(t, Point{380 + i * 2.0, 290});
        if (glow) {
            EXPECT_GT(scene.lightLevel(), 0.9);
            EXPECT_GT(scene.grassEnergy(), 0.1);
            EXPECT_GT(std::hypot(scene.petals()[0].push.x, scene.petals()[0].push.y), 1);
        } else {
            EXPECT_EQ(scene.lightLevel(), 0);
            EXPECT_EQ(scene.grassEnergy(), 0);
            EXPECT_EQ(scene.petals()[0].push, (Point{0, 0}));
            EXPECT_EQ(scene.uniforms().pointer, (Point{-1, -1}));
        }
    }
}

TEST(SakuraScene, PushHalvesInAboutHalfASecondAfterThePointerLeaves) {
    SakuraScene scene({800, 600}, WallpaperPlacement::desktop, WallpaperLandscape::bonsai, 4);
    scene.build();
    Petal& petal = scene.petalForTest(0);
    petal.base = {400, 300};
    petal.fall = 0;
    petal.swayAmp = 0;
    double t = 0;
    for (int i = 0; i < 20; ++i, t += 1.0 / 60)
        scene.update(t, Point{390, 300});
    const double pushed = std::hypot(scene.petals()[0].push.x, scene.petals()[0].push.y);
    ASSERT_GT(pushed, 0);
    run(scene, t, t + 0.5);
    const double later = std::hypot(scene.petals()[0].push.x, scene.petals()[0].push.y);
    EXPECT_NEAR(later / pushed, 0.5, 0.03);
    run(scene, t, t + 3);
    EXPECT_GT(scene.grassEnergy(), -1e-12);
    EXPECT_LT(scene.grassEnergy(), 0.05);
}

TEST_F(SakuraFolder, TreePetalsRestAfterTheirFirstSecondThenFadeAndStartAgain) {
    SakuraScene scene({1000, 600}, WallpaperPlacement::desktop, WallpaperLandscape::bonsai, 9);
    scene.build();
    Petal& petal = scene.petalForTest(0);
    const Rect r = scene.paintingRect();
    const LandscapeArt& art = scene.art();
    // Just above the ground line in the middle, falling.
    petal.fromTree = true;
    petal.landing = 0;
    petal.swayAmp = 0;
    petal.base = {r.minX() + 0.5 * r.width(), r.maxY() - art.groundY(0.5) * r.height() + 2};
    petal.age = 0;
    petal.settled.reset();
    double t = 0;
    scene.update(t, std::nullopt);
    t += 0.05;
    scene.update(t, std::nullopt); // reaches the line at once, but is younger than a second
    EXPECT_FALSE(scene.petals()[0].settled);
    run(scene, t, 1.2, std::nullopt, 0.05);
    ASSERT_TRUE(scene.petals()[0].settled);
    const Point rest = scene.petals()[0].sprite.position;
    run(scene, t, 3, std::nullopt, 0.05);
    EXPECT_EQ(scene.petals()[0].sprite.position, rest);
    EXPECT_LT(scene.petals()[0].sprite.alpha, scene.petals()[0].maxAlpha);
    run(scene, t, 6, std::nullopt, 0.05);
    EXPECT_FALSE(scene.petals()[0].settled) << "placed again after fading for 3.5 s";
    EXPECT_LT(scene.petals()[0].age, 2);
}

TEST(SakuraScene, SkyPetalsPassTheGroundAndLeaveAtTheBottom) {
    SakuraScene scene({800, 600}, WallpaperPlacement::desktop, WallpaperLandscape::bonsai, 6);
    scene.build();
    Petal& petal = scene.petalForTest(0);
    petal.fromTree = false;
    petal.base = {400, 10};
    petal.swayAmp = 0;
    petal.fall = 40;
    petal.depth = 1;
    double t = 0;
    run(scene, t, 1.5, std::nullopt, 0.05);
    EXPECT_FALSE(scene.petals()[0].settled);
    EXPECT_GT(scene.petals()[0].base.y, 500) << "placed again above the top edge";
}

TEST(SakuraScene, RebuildsOnlyOnARealChange) {
    SakuraScene scene({800, 600}, WallpaperPlacement::desktop, WallpaperLandscape::bonsai, 8);
    scene.build();
    double t = 0;
    run(scene, t, 0.5);
    const Point kept = scene.petals()[0].base;
    scene.setLandscape(WallpaperLandscape::bonsai);
    scene.setCustomPath("/tmp/picture.png"); // not the custom landscape
    EXPECT_EQ(scene.petals()[0].base, kept);
    EXPECT_GT(scene.petals()[0].age, 0);
    scene.setLandscape(WallpaperLandscape::custom);
    EXPECT_EQ(scene.petals()[0].age, 0);
    EXPECT_FALSE(scene.paintingShown());
}

TEST_F(SakuraFolder, PaintingCacheHoldsTwo) {
    ASSERT_TRUE(SakuraArt::painting("sakura-bonsai-tall"));
    ASSERT_TRUE(SakuraArt::painting("sakura-bonsai-wide"));
    EXPECT_EQ(SakuraArt::loadedPaintings().size(), 2u);
    ASSERT_TRUE(SakuraArt::painting("sakura-hill-tall"));
    EXPECT_EQ(SakuraArt::loadedPaintings(), std::vector<std::string>{"sakura-hill-tall"});
    EXPECT_EQ(SakuraArt::painting("sakura-hill-tall")->size, (Size{100, 160}));
    EXPECT_FALSE(SakuraArt::painting("sakura-bonsai-hill-tall")) << "missing";
    EXPECT_EQ(SakuraArt::loadedPaintings().size(), 1u) << "a failure caches nothing";
}

// A painting is read at what its screen needs, laid out as the whole picture would be, and read
// again only for a screen that needs more.
TEST_F(SakuraFolder, APaintingIsReadAtTheSizeItsScreenNeeds) {
    write("sakura-bonsai-hill-wide", QSize(2560, 1440));
    const struct {
        std::optional<Size> cover;
        QSize image;
        bool readAgain;
    } cases[] = {
        {Size{1280, 800}, QSize(1423, 800), true},   // the height decides: 800 / 1440
        {Size{640, 360}, QSize(1423, 800), false},   // the larger one read before serves
        {Size{1920, 1080}, QSize(1920, 1080), true},
        {Size{5120, 2880}, QSize(2560, 1440), true}, // never larger than the picture
        {std::nullopt, QSize(2560, 1440), false},
    };
    qint64 last = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image.width());
        const auto painting = SakuraArt::painting("sakura-bonsai-hill-wide", c.cover);
        ASSERT_TRUE(painting);
        EXPECT_EQ(painting->image.size(), c.image);
        EXPECT_EQ(painting->size, (Size{2560, 1440}));
        EXPECT_EQ(painting->image.cacheKey() != last, c.readAgain);
        last = painting->image.cacheKey();
    }

    // The scene asks for its size in pixels and lays the painting out as before.
    write("sakura-hill-wide", QSize(2560, 1440));
    SakuraArt::setFolder(folder);
    SakuraScene scene({1280, 800}, WallpaperPlacement::desktop, WallpaperLandscape::hill, 3);
    scene.build();
    ASSERT_TRUE(scene.painting());
    EXPECT_EQ(scene.painting()->image.size(), QSize(1423, 800));
    EXPECT_NEAR(scene.paintingRect().width(), 800.0 * 16 / 9, 1e-6);
    EXPECT_NEAR(scene.paintingRect().height(), 800, 1e-6);
    scene.setPixelRatio(2);
    EXPECT_EQ(scene.painting()->image.size(), QSize(2560, 1440));
    EXPECT_NEAR(scene.paintingRect().width(), 800.0 * 16 / 9, 1e-6);
}

// A scene that keeps no painting (the painter's, which keeps the ground it draws instead) lays it
// out from the file's header as one that keeps it, and its pixels are read when asked, not kept.
TEST_F(SakuraFolder, ASceneThatKeepsNoPaintingLaysItOutTheSameAndReadsItWhenAsked) {
    write("sakura-hill-wide", QSize(2560, 1440));
    const Size size{1280, 800};
    SakuraScene keeping(size, WallpaperPlacement::desktop, WallpaperLandscape::hill, 3);
    keeping.build();
    SakuraArt::setFolder(folder);
    SakuraScene bare(size, WallpaperPlacement::desktop, WallpaperLandscape::hill, 3);
    bare.setKeepsPainting(false);
    bare.build();
    EXPECT_TRUE(bare.paintingShown());
    EXPECT_FALSE(bare.painting());
    EXPECT_TRUE(SakuraArt::loadedPaintings().empty());
    EXPECT_EQ(bare.paintingRect(), keeping.paintingRect());
    EXPECT_EQ(bare.halo().size, keeping.halo().size);
    for (std::size_t i = 0; i < bare.petals().size(); ++i)
        EXPECT_EQ(bare.petals()[i].base, keeping.petals()[i].base) << "the same petals from the same tree";
    const auto pixels = bare.paintingPixels();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->image.size(), QSize(1423, 800));
    EXPECT_EQ(pixels->image, keeping.painting()->image);
    EXPECT_TRUE(SakuraArt::loadedPaintings().empty()) << "read, not kept";
    // Keeping it again reads it into the scene.
    bare.setKeepsPainting(true);
    ASSERT_TRUE(bare.painting());
    EXPECT_EQ(bare.painting()->image.size(), QSize(1423, 800));
    // Without a picture there is nothing to lay out or read.
    SakuraArt::setFolder("/nonexistent-sakura");
    SakuraScene none(size, WallpaperPlacement::desktop, WallpaperLandscape::hill, 3);
    none.setKeepsPainting(false);
    none.build();
    EXPECT_FALSE(none.paintingShown());
    EXPECT_FALSE(none.paintingPixels());
    EXPECT_EQ(none.paintingRect(), Rect(0, 0, 1280, 800));
}

TEST_F(SakuraFolder, Locations) {
    EXPECT_EQ(SakuraArt::location(""), std::nullopt);
    EXPECT_EQ(SakuraArt::location("/some/where.jpg"), fs::path("/some/where.jpg"));
    EXPECT_EQ(SakuraArt::location("sakura-hill-tall"), folder / "sakura-hill-tall.png");
    EXPECT_EQ(SakuraArt::location("sakura-nowhere"), std::nullopt);
    EXPECT_EQ(SakuraArt::location("../sakura-hill-tall"), std::nullopt);
}

TEST_F(SakuraFolder, ThumbnailsAreSmallAndKept) {
    write("sakura-bonsai-hill-wide", QSize(1600, 900));
    const auto first = SakuraArt::thumbnail("sakura-bonsai-hill-wide");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), QSize(420, 236));
    fs::remove(folder / "sakura-bonsai-hill-wide.png");
    const auto again = SakuraArt::thumbnail("sakura-bonsai-hill-wide");
    ASSERT_TRUE(again) << "the cached one, without reading the file again";
    EXPECT_EQ(again->cacheKey(), first->cacheKey());
    EXPECT_FALSE(SakuraArt::thumbnail("sakura-nowhere"));
}

TEST(SakuraArt, TexturesAreDrawn) {
    ASSERT_EQ(SakuraArt::petals().size(), 3u);
    const QImage& petal = SakuraArt::petals()[0];
    EXPECT_EQ(petal.deviceIndependentSize(), QSizeF(64, 64));
    EXPECT_GT(qAlpha(petal.pixel(64, 64)), 200) << "the middle is filled";
    EXPECT_EQ(qAlpha(petal.pixel(2, 2)), 0) << "the corner is not";
    EXPECT_GT(qAlpha(SakuraArt::glow().pixel(128, 128)), 200);
    EXPECT_EQ(qAlpha(SakuraArt::glow().pixel(0, 0)), 0);
}

TEST_F(SakuraFolder, APictureLargerThanAnyScreenIsReadSmaller) {
    write("sakura-bonsai-hill-tall", QSize(6000, 100));
    const auto painting = SakuraArt::painting("sakura-bonsai-hill-tall");
    ASSERT_TRUE(painting);
    EXPECT_EQ(painting->size.width, 5120);
    EXPECT_NEAR(painting->size.height, 85, 1);
}
