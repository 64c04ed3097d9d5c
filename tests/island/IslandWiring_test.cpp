// SPDX-License-Identifier: MIT
// The hub makes the island's controller the first time the island is on, shows and hides it
// on every apply, and opens it on a tab.
#include "HubFixture.h"

#include "host/AfterFirstTurn.h"
#include "host/MemoryPointer.h"
#include "island/IslandController.h"
#include "island/IslandMascotSlot.h"
#include "island/IslandPanel.h"
#include "island/PandaView.h"
#include "platform/kit/Palette.h"

using pelmora::AppModel;
using pelmora::FeatureHub;
using pelmora::IslandController;
using pelmora::IslandModel;
using pelmora::IslandTab;
using pelmora::Rect;
using pelmora::Suite;

namespace {

struct Window : IslandController::Panel {
    bool* front;
    explicit Window(bool* f) : front(f) {}
    void setFrame(const Rect&) override {}
    void orderFront() override { *front = true; }
    void orderOut() override { *front = false; }
    void setInputAreas(const std::vector<Rect>&) override {}
    void makeKey() override {}
    bool isKey() const override { return false; }
    bool appHasKeyWindow() const override { return false; }
};

class Wiring : public pelmora::test::HubFixture {
protected:
    Wiring() {
        Suite::installIslandMaker([this](FeatureHub& suite) {
            ++made;
            return std::make_unique<IslandController>(IslandController::Hosts{
                suite.loop(), suite.island(), std::shared_ptr<pelmora::PointerHost>(std::shared_ptr<void>(), &mouse),
                [] { return pelmora::IslandScreen{{0, 0, 1440, 900}, {0, 0, 1440, 870}, 0, {}, {}}; },
                [this] { return std::make_unique<Window>(&front); }});
        });
    }
    ~Wiring() override {
        model.reset();
        // A case that stopped while holding holds nothing for the next.
        pelmora::after_first_turn::release();
        Suite::installIslandMaker(nullptr);
    }
    pelmora::MemoryPointer mouse;
    int made = 0;
    bool front = false;
};

TEST_F(Wiring, ApplyMakesTheControllerOnceAndShowsOrHidesIt) {
    AppModel& app = makeModel();
    Suite& hub = app.hub();
    hub.settings.island = false;
    hub.apply();
    EXPECT_EQ(made, 0) << "nothing is made while the island is off";
    EXPECT_EQ(hub.islandController(), nullptr);

    hub.settings.island = true;
    hub.apply();
    ASSERT_NE(hub.islandController(), nullptr);
    EXPECT_TRUE(front);
    EXPECT_TRUE(mouse.monitoring());
    EXPECT_EQ(hub.island().notch(), (IslandModel::Size{190, 30})) << "measured from the screen";

    hub.settings.island = false;
    hub.apply();
    EXPECT_FALSE(front);
    EXPECT_FALSE(mouse.monitoring());
    hub.settings.island = true;
    hub.apply();
    hub.apply();
    EXPECT_TRUE(front);
    EXPECT_EQ(made, 1) << "the controller is kept";
}

TEST_F(Wiring, OpenIslandTurnsTheIslandOnAndOpensTheTab) {
    AppModel& app = makeModel();
    Suite& hub = app.hub();
    hub.settings.island = false;
    hub.apply();
    hub.openIsland(IslandTab::files);
    EXPECT_TRUE(hub.settings.island);
    ASSERT_NE(hub.islandController(), nullptr);
    EXPECT_TRUE(front);
    EXPECT_EQ(hub.island().mode(), IslandModel::Mode::expanded);
    EXPECT_EQ(hub.island().tab(), IslandTab::files);
    // Opened elsewhere with the pointer away: it closes by itself 4 s later.
    loop.advance(std::chrono::milliseconds(4100));
    EXPECT_EQ(hub.island().mode(), IslandModel::Mode::collapsed);
}

TEST_F(Wiring, WithoutAMakerTheIslandStillOpens) {
    Suite::installIslandMaker(nullptr);
    AppModel& app = makeModel();
    app.hub().openIsland(IslandTab::home);
    EXPECT_EQ(app.hub().islandController(), nullptr);
    EXPECT_EQ(app.hub().island().mode(), IslandModel::Mode::expanded);
}

TEST_F(Wiring, TheProgramsIslandPutsTheMascotInItsSlot) {
    pelmora::IslandMascotSlot::maker() = nullptr;
    {
        auto controller = pelmora::IslandPanel::makeController(makeModel().hub());
        ASSERT_TRUE(pelmora::IslandMascotSlot::maker());
        std::unique_ptr<QWidget> made(
            pelmora::IslandMascotSlot::maker()(pelmora::PandaMood::ask, 52, pelmora::Palette::accent(), nullptr));
        auto* panda = dynamic_cast<pelmora::PandaView*>(made.get());
        ASSERT_NE(panda, nullptr);
        EXPECT_EQ(panda->mood(), pelmora::PandaMood::ask);
        EXPECT_EQ(panda->options().size, 52);
    }
    pelmora::IslandMascotSlot::maker() = nullptr;
}

TEST_F(Wiring, AStartThatHoldsMakesTheIslandOnceTheLoopTurnedAsItIsThen) {
    AppModel& app = makeModel();
    Suite& hub = app.hub();
    pelmora::after_first_turn::hold();
    hub.settings.island = true;
    hub.apply();
    hub.apply();
    EXPECT_EQ(made, 0) << "nothing is made while the start holds";
    EXPECT_EQ(hub.islandController(), nullptr);
    // Switched off and on again before the turn: what counts is how it is then.
    hub.settings.island = false;
    hub.apply();
    hub.settings.island = true;
    hub.apply();
    pelmora::after_first_turn::release();
    ASSERT_NE(hub.islandController(), nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(front);
    EXPECT_TRUE(mouse.monitoring());
    EXPECT_EQ(hub.island().notch(), (IslandModel::Size{190, 30})) << "measured from the screen, as at once";
    hub.apply();
    EXPECT_EQ(made, 1) << "the controller is kept";
}

TEST_F(Wiring, AStartThatHoldsMakesNoIslandThatIsOffThen) {
    AppModel& app = makeModel();
    Suite& hub = app.hub();
    pelmora::after_first_turn::hold();
    hub.settings.island = true;
    hub.apply();
    hub.settings.island = false;
    hub.apply();
    pelmora::after_first_turn::release();
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(front);
}

TEST_F(Wiring, AnIslandOpenedWhileTheStartHoldsIsMadeAtOnce) {
    AppModel& app = makeModel();
    Suite& hub = app.hub();
    pelmora::after_first_turn::hold();
    hub.settings.island = true;
    hub.apply();
    hub.openIsland(IslandTab::files);
    ASSERT_NE(hub.islandController(), nullptr);
    EXPECT_TRUE(front);
    EXPECT_EQ(hub.island().tab(), IslandTab::files);
    pelmora::after_first_turn::release();
    EXPECT_EQ(made, 1) << "made once";
}

TEST_F(Wiring, AnIslandOpenedWhileTheStartHoldsItsWindowClosesByItselfOnceMade) {
    AppModel& app = makeModel();
    Suite& hub = app.hub();
    pelmora::after_first_turn::hold();
    hub.settings.island = true;
    hub.apply();
    // Opened by a feature (a call coming in) rather than through the hub.
    hub.island().expand(IslandTab::call);
    pelmora::after_first_turn::release();
    ASSERT_NE(hub.islandController(), nullptr);
    EXPECT_EQ(hub.island().mode(), IslandModel::Mode::expanded);
    // Opened elsewhere with the pointer away: it closes by itself 4 s later, as one opened after.
    loop.advance(std::chrono::milliseconds(4100));
    EXPECT_EQ(hub.island().mode(), IslandModel::Mode::collapsed);
}

TEST_F(Wiring, ANoticeThatComesWhileTheStartHoldsIsOnTheIslandOnceItIsMade) {
    AppModel& app = makeModel();
    Suite& hub = app.hub();
    pelmora::after_first_turn::hold();
    hub.settings.island = true;
    hub.apply();
    hub.notify(pelmora::IslandNotice("bell.fill", QColor(Qt::white), "Copied"));
    pelmora::after_first_turn::release();
    ASSERT_NE(hub.islandController(), nullptr);
    EXPECT_TRUE(front);
    ASSERT_TRUE(hub.island().notice());
    EXPECT_EQ(hub.island().notice()->title, "Copied");
    EXPECT_EQ(hub.island().mode(), IslandModel::Mode::peek);
    loop.advance(std::chrono::milliseconds(4000));
    EXPECT_FALSE(hub.island().notice()) << "it leaves after its time, as one that came later";
}

} // namespace
