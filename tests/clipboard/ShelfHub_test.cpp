// SPDX-License-Identifier: MIT
// The program's shelf as the hub makes it when it starts, on virtual time: in the hub's slot,
// its files in the data folder, its notice unless the island is open, and the clipboard suite's
// way to its panel.
#include "HubFixture.h"
#include "clipboard/ClipboardSuite.h"
#include "clipboard/Shelf.h"
#include "panel/Suite.h"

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
    const auto index = base::readRegularFile(root / "Application Support" / "shelf.json");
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

} // namespace
} // namespace pelmora
