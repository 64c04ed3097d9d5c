// SPDX-License-Identifier: MIT
// The program's shelf as the hub makes it when it starts, on virtual time: in the hub's slot,
// its files in the data folder, its notice unless the island is open, and the clipboard suite's
// way to its panel; and the suite's key tweaks and disk-image installer, following their switches.
#include "HubFixture.h"
#include "clipboard/ClipboardSuite.h"
#include "clipboard/DiskImageInstaller.h"
#include "clipboard/FinderTweaks.h"
#include "clipboard/Shelf.h"
#include "panel/Suite.h"
#include "platform/InputTap.h"
#include "spine/FeatureRows.h"

#include <Base/Files.h>

#include <filesystem>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

class ShelfHubTest : public test::HubFixture {
protected:
    ShelfHubTest() {
        std::string pattern = (fs::temp_directory_path() / "shelfhub-XXXXXX").string();
        root = fs::canonical(::mkdtemp(pattern.data()));
        ::setenv("PELMORA_HOME", root.c_str(), 1);
        static const bool installed = [] {
            // As the program installs them: the shelf before the clipboard suite, whose panel shows it.
            Shelf::install();
            ClipboardSuite::install();
            return true;
        }();
        (void)installed;
    }
    ~ShelfHubTest() override {
        model.reset();
        ::unsetenv("PELMORA_HOME");
        fs::remove_all(root);
    }
    // The last notice the person was shown: in the island, or as the panel's toast.
    std::string lastNotice() {
        Suite& hub = model->hub();
        if (hub.noticesShow()) {
            const auto& queue = hub.island().queue();
            const auto& notice = queue.empty() ? hub.island().notice() : std::optional<IslandNotice>(queue.back());
            return notice ? notice->title + " · " + notice->detail.value_or("") : "";
        }
        return model->toast() ? model->toast()->text : "";
    }
    fs::path root;
};

TEST_F(ShelfHubTest, TheHubHoldsTheShelfWhichTellsOfAdditionsWhileTheIslandIsClosed) {
    AppModel& app = makeModel();
    app.start();
    Suite& hub = app.hub();
    ShelfStore* shelf = hub.shelf();
    ASSERT_NE(shelf, nullptr);
    EXPECT_TRUE(hub.toggleShelf) << "the clipboard suite offers the panel";

    shelf->add("door code 4471");
    EXPECT_EQ(lastNotice(), "On the shelf · 1 item");
    const auto index = base::readRegularFile(root / "data" / "shelf.json");
    ASSERT_TRUE(index);
    EXPECT_NE(index->find("door code 4471"), std::string::npos);

    hub.island().expand(IslandTab::files);
    ASSERT_EQ(hub.island().mode(), IslandModel::Mode::expanded);
    const std::string before = lastNotice();
    const std::size_t queued = hub.island().queue().size();
    shelf->add(std::vector<QUrl>{QUrl("https://example.org/a"), QUrl("https://example.org/b")});
    EXPECT_EQ(shelf->items().size(), 3u);
    EXPECT_EQ(hub.island().queue().size(), queued) << "the open island shows the shelf itself";
    EXPECT_EQ(lastNotice(), before);

    model.reset();
}

TEST_F(ShelfHubTest, TheHubMakesTheKeyTweaksAndTheInstallerWhichFollowTheirSwitches) {
    AppModel& app = makeModel();
    app.start();
    loop.runPending();
    Suite& hub = app.hub();
    ClipboardSuite* suite = ClipboardSuite::shared();
    ASSERT_NE(suite, nullptr);
    ASSERT_TRUE(suite->finder);
    ASSERT_TRUE(suite->installer);
    const InputTap& tap = InputTap::shared();
    const struct {
        bool cut, rename, images, installer;
    } cases[] = {
        {true, true, true, true}, // as it starts
        {false, false, false, false},
        {false, false, true, false},
        {false, true, false, true},
        {true, false, false, false},
    };
    for (const auto& c : cases) {
        hub.settings.finderCut = c.cut;
        hub.settings.finderRename = c.rename;
        hub.settings.finderImages = c.images;
        hub.settings.dmgInstaller = c.installer;
        loop.runPending();
        EXPECT_EQ(tap.has(FinderTweaks::client), c.cut || c.rename || c.images) << c.cut << c.rename << c.images;
        EXPECT_EQ(suite->finder->cutOn, c.cut);
        EXPECT_EQ(suite->finder->renameOn, c.rename);
        EXPECT_EQ(suite->finder->imagesOn, c.images);
        EXPECT_EQ(suite->installer->enabled(), c.installer) << "the installer watches mounts while on";
    }
    hub.shutdown();
    model.reset();
    EXPECT_EQ(ClipboardSuite::shared(), nullptr);
    EXPECT_FALSE(tap.has(FinderTweaks::client)) << "the tweaks leave the tap with the suite";
}

// No file manager publishes its windows on the test's bus: a picture could be pasted nowhere.
TEST_F(ShelfHubTest, WithoutAFileManagerThatTellsItsFolderThePicturePasteSaysItCannotAct) {
    EXPECT_EQ(FeatureRows::unavailable("finderImages"),
              "Unavailable: the file manager doesn’t tell other programs which folder it shows");
    EXPECT_EQ(FeatureRows::unavailable("finderCut"), "");
}

} // namespace
} // namespace pelmora
