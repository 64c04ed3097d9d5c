// SPDX-License-Identifier: MIT
#include "HubFixture.h"

#include "island/IslandRenders.h"

#include <QImage>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using pelmora::IslandModel;
using pelmora::IslandRenders;

namespace {

class Renders : public pelmora::test::HubFixture {
protected:
    Renders() {
        makeModel();
        folder = std::filesystem::temp_directory_path() / ("pelmora-island-renders-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~Renders() override { std::filesystem::remove_all(folder); }
    pelmora::Suite& hub() { return model->hub(); }
    void expectReset() {
        EXPECT_FALSE(hub().island().notice());
        EXPECT_FALSE(hub().island().hud());
        EXPECT_FALSE(hub().island().voice());
        EXPECT_FALSE(hub().micMuted());
        EXPECT_EQ(hub().island().mode(), IslandModel::Mode::collapsed);
    }
    std::filesystem::path folder;
};

TEST_F(Renders, ElevenStatesAtScaleTwoAndTheModelsResetAfter) {
    const auto shots = IslandRenders::shots(std::chrono::system_clock::now());
    ASSERT_EQ(shots.size(), 11u);
    EXPECT_TRUE(IslandRenders::writeStates(hub(), folder));
    for (const auto& shot : shots) {
        const QImage image(QString::fromStdString((folder / ("panels-island-" + shot.name + ".png")).string()));
        EXPECT_EQ(image.size(), QSize(1440, 600)) << shot.name;
        EXPECT_EQ(qAlpha(image.pixel(0, 599)), 0) << shot.name;
    }
    // The level peek is a black island wider than the notch; the expanded home tab is wider still.
    const QImage volume(QString::fromStdString((folder / "panels-island-volume.png").string()));
    EXPECT_EQ(qAlpha(volume.pixel(720, 30)), 255);
    EXPECT_EQ(qAlpha(volume.pixel(720, 500)), 0);
    const QImage home(QString::fromStdString((folder / "panels-island-home-call.png").string()));
    EXPECT_EQ(qAlpha(home.pixel(720 - 600, 60)), 255);
    EXPECT_EQ(qAlpha(volume.pixel(720 - 600, 60)), 0);
    expectReset();
}

TEST_F(Renders, EachShotSetsUpItsState) {
    auto shots = IslandRenders::shots(std::chrono::system_clock::now());
    auto run = [&](const std::string& name) {
        IslandRenders::reset(hub());
        for (const auto& shot : shots)
            if (shot.name == name)
                shot.setup(hub());
    };
    run("call-start");
    ASSERT_TRUE(hub().island().notice());
    EXPECT_EQ(hub().island().notice()->title, "Zoom call");
    EXPECT_TRUE(hub().island().notice()->hasButtons());
    run("airpods");
    ASSERT_TRUE(hub().island().notice());
    EXPECT_EQ(hub().island().notice()->detail, "Connected · sound plays here");
    EXPECT_EQ(hub().island().notice()->level, 0.5);
    run("volume");
    ASSERT_TRUE(hub().island().hud());
    EXPECT_DOUBLE_EQ(hub().island().hud()->level, 0.62);
    run("call-tab-muted");
    EXPECT_TRUE(hub().micMuted());
    EXPECT_EQ(hub().island().mode(), IslandModel::Mode::expanded);
    run("voice-speaking");
    ASSERT_TRUE(hub().island().voice());
    EXPECT_EQ(hub().island().voice()->text, "Таймер на 5 минут.");
    run("agent-start");
    ASSERT_TRUE(hub().island().notice());
    EXPECT_EQ(hub().island().notice()->detail, "api-server · gpt-6");
    IslandRenders::reset(hub());
    expectReset();
}

TEST_F(Renders, AFolderThatCannotBeWrittenFailsButEveryShotStillRuns) {
    const auto file = folder / "taken";
    std::ofstream(file) << "a file";
    EXPECT_FALSE(IslandRenders::writeStates(hub(), file));
    EXPECT_FALSE(IslandRenders::writeHome(hub(), file / "below"));
    expectReset();
}

TEST_F(Renders, HomeTabOnBlackAtScaleTwo) {
    EXPECT_TRUE(IslandRenders::writeHome(hub(), folder));
    const QImage image(QString::fromStdString((folder / "panels-island-home.png").string()));
    EXPECT_EQ(image.size(), QSize(1280, 464));
    EXPECT_EQ(image.pixel(2, 2), qRgb(0, 0, 0));
    // The timer tile's faint card in the column, below the top inset.
    const QRgb card = image.pixel(2 * 320, 2 * 20);
    EXPECT_GT(qRed(card), 5);
    EXPECT_LT(qRed(card), 40);
}

} // namespace
