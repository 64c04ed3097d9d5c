// SPDX-License-Identifier: MIT
// The wallpaper card over a real wallpaper model: its tiles with the shipped thumbnails, a
// picture of one's own added through the add tile, the target selector and the glow row, and
// its place in the settings tab.
#include "island/ClipFiles.h"

#include "panes/SettingsPane.h"
#include "panes/WallpaperCard.h"

#include "panel/AppModel.h"
#include "panel/PanelHeader.h"
#include "panel/RootView.h"
#include "spine/SettingsDefaults.h"
#include "tools/LiveWallpaper.h"
#include "tools/SakuraArt.h"
#include "tools/WallpaperView.h"

#include "host/ManualRunLoop.h"
#include "host/MemorySoundPlayer.h"

#include "platform/kit/Environment.h"
#include "platform/kit/GlassSegmented.h"
#include "platform/kit/GlassSwitch.h"
#include "platform/kit/ToggleRow.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

void settleWallpaper() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void clickAt(QWidget* widget, QPointF at) {
    const QPoint point = at.toPoint();
    QMouseEvent press(QEvent::MouseButtonPress, point, widget->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, point, widget->mapToGlobal(point), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
}

void clickWallpaper(QWidget* widget) { clickAt(widget, QPointF(widget->width() / 2.0, widget->height() / 2.0)); }

class WallpaperCardTest : public ::testing::Test {
protected:
    WallpaperCardTest() {
        std::string pattern = (fs::temp_directory_path() / "wallpaper-card-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        SakuraArt::setFolder(fs::path(PELMORA_BINARY_DIR) / "share" / "PELMORA" / "wallpapers");
        SettingsDefaults::setStore(&store);
        model = std::make_unique<AppModel>(
            AppModel::Hosts{loop, store, nullptr, {"PELMORA"}, "1.2", &player, islandtest::shippedClips(), nullptr}, false);
        LiveWallpaper::Hosts hosts{wallpaperDefaults, root / "Wallpapers", false, nullptr, [this] { return chosen; }};
        wallpaper = std::make_unique<LiveWallpaper>(std::move(hosts));
    }
    ~WallpaperCardTest() override {
        card.reset();
        settleWallpaper();
        wallpaper.reset();
        model.reset();
        SettingsDefaults::setStore(nullptr);
        SakuraArt::setFolder({});
        fs::remove_all(root);
    }
    WallpaperCard& make() {
        card = std::make_unique<WallpaperCard>(*model, *wallpaper);
        card->setFixedWidth(372);
        card->setAttribute(Qt::WA_DontShowOnScreen);
        card->show();
        card->adjustSize();
        settleWallpaper();
        return *card;
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> names;
        for (WallpaperTile* tile : card->tiles())
            names.push_back(tile->accessibleName().toStdString());
        return names;
    }
    int selectedIndex() const {
        for (std::size_t i = 0; i < card->tiles().size(); ++i)
            if (card->tiles()[i]->selected())
                return int(i);
        return -1;
    }

    fs::path root;
    MemoryDefaults store;
    MemoryDefaults wallpaperDefaults;
    ManualRunLoop loop;
    MemorySoundPlayer player{loop};
    std::unique_ptr<AppModel> model;
    std::unique_ptr<LiveWallpaper> wallpaper;
    std::unique_ptr<WallpaperCard> card;
    std::optional<fs::path> chosen;
};

} // namespace

TEST_F(WallpaperCardTest, BuiltInScenesWithTheirPicturesAndTheAddTile) {
    make();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Bonsai", "Hill", "Bonsai on a hill"}));
    for (WallpaperTile* tile : card->tiles())
        EXPECT_TRUE(tile->hasImage()) << tile->accessibleName().toStdString();
    EXPECT_EQ(selectedIndex(), 0);
    ASSERT_NE(card->addTile(), nullptr);
    EXPECT_EQ(card->addTile()->accessibleName(), QStringLiteral("Add your own"));
    clickWallpaper(card->tiles()[1]);
    settleWallpaper();
    EXPECT_EQ(wallpaper->landscape(), WallpaperLandscape::hill);
    EXPECT_EQ(selectedIndex(), 1);
    EXPECT_EQ(wallpaperDefaults.text(LiveWallpaper::kSceneKey), "hill");
}

TEST_F(WallpaperCardTest, AnAddedPictureIsTheFourthSceneAlreadySelected) {
    make();
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString((root / "mine.png").string())));
    chosen = root / "mine.png";
    clickWallpaper(card->addTile());
    settleWallpaper();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Bonsai", "Hill", "Bonsai on a hill", "Your picture"}));
    EXPECT_EQ(selectedIndex(), 3);
    EXPECT_TRUE(card->tiles()[3]->hasImage());
    // A picture that cannot be read leaves the card as it was.
    chosen = root / "gone.png";
    clickWallpaper(card->addTile());
    settleWallpaper();
    EXPECT_EQ(selectedIndex(), 3);
}

TEST_F(WallpaperCardTest, TargetsInTheirOrderAndTheGlowRow) {
    make();
    GlassSegmented* targets = card->targets();
    ASSERT_NE(targets, nullptr);
    std::vector<std::string> shown;
    for (int i = 0; i < 4; ++i)
        shown.push_back(targets->shownTitle(i).toStdString());
    EXPECT_EQ(shown, (std::vector<std::string>{"Off", "PELMORA", "Desktop", "Both"}));
    EXPECT_EQ(targets->selection(), "off");
    clickAt(targets, targets->segmentRect(1).center());
    settleWallpaper();
    EXPECT_EQ(wallpaper->target(), WallpaperTarget::app);
    EXPECT_EQ(card->targets()->selection(), "app");
    wallpaper->setTarget(WallpaperTarget::both); // set elsewhere
    settleWallpaper();
    EXPECT_EQ(card->targets()->selection(), "both");

    ASSERT_TRUE(wallpaper->glow());
    clickWallpaper(card->glowRow()->glassSwitch());
    settleWallpaper();
    EXPECT_FALSE(wallpaper->glow());
    EXPECT_TRUE(card->glowRow()->showsDetail());
}

TEST_F(WallpaperCardTest, MissingPicturesShowThePlaceholder) {
    SakuraArt::setFolder(root / "nothing-here");
    make();
    ASSERT_EQ(card->tiles().size(), 3u);
    for (WallpaperTile* tile : card->tiles())
        EXPECT_FALSE(tile->hasImage());
}

TEST_F(WallpaperCardTest, ItsTextsFollowTheLanguage) {
    make();
    model->setLanguage(Language::fr);
    settleWallpaper();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Bonsaï", "Colline", "Bonsaï sur la colline"}));
    EXPECT_EQ(card->addTile()->accessibleName(), QStringLiteral("Ajouter la vôtre"));
}

TEST_F(WallpaperCardTest, TheSettingsTabHoldsItAfterTheGeneralCard) {
    LiveWallpaper* shown = wallpaper.get();
    SettingsPane::setWallpaperCard([shown](AppModel& app) -> QWidget* { return new WallpaperCard(app, *shown); });
    {
        SettingsPane pane(*model, {});
        std::vector<std::string> names;
        for (const auto& [name, view] : pane.cards())
            names.push_back(name);
        ASSERT_GE(names.size(), 3u);
        EXPECT_EQ(names[1], "general");
        EXPECT_EQ(names[2], "wallpaper");
    }
    SettingsPane::setWallpaperCard(nullptr);
    settleWallpaper();
}

TEST_F(WallpaperCardTest, ThePanelDrawsTheSceneBehindItsContentForTheProgram) {
    wallpaper->setTarget(WallpaperTarget::app);
    wallpaper->setLandscape(WallpaperLandscape::hill);
    LiveWallpaper* shown = wallpaper.release();
    LiveWallpaper::setShared(std::unique_ptr<LiveWallpaper>(shown));
    {
        RootView root(*model, false);
        root.setAttribute(Qt::WA_DontShowOnScreen);
        root.show();
        settleWallpaper();
        ASSERT_NE(root.wallpaperView(), nullptr);
        EXPECT_EQ(root.wallpaperView()->sakura().placement(), WallpaperPlacement::panel);
        EXPECT_EQ(root.wallpaperView()->sakura().landscape(), WallpaperLandscape::hill);
        EXPECT_EQ(root.wallpaperView()->sakura().petals().size(), 30u);
        EXPECT_FALSE(root.wallpaperView()->renderer().accelerated());
        EXPECT_TRUE(Environment::wallpaperBehind(root.header()));
        shown->setGlow(false);
        EXPECT_FALSE(root.wallpaperView()->sakura().glowEnabled);
        shown->setTarget(WallpaperTarget::desktop);
        EXPECT_EQ(root.wallpaperView(), nullptr);
        EXPECT_FALSE(Environment::wallpaperBehind(root.header()));
    }
    LiveWallpaper::setShared(nullptr);
}
