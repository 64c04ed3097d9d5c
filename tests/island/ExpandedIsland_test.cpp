// SPDX-License-Identifier: MIT
#include "HubFixture.h"

#include "island/ExpandedIsland.h"
#include "island/IslandHome.h"
#include "island/IslandMascotSlot.h"
#include "island/IslandRoot.h"

#include <QCoreApplication>
#include <QMouseEvent>

using pelmora::ExpandedIsland;
using pelmora::IslandModel;
using pelmora::IslandTab;
using Mode = IslandModel::Mode;

namespace {

void click(QWidget& w, QPointF at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, w.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &press);
    QCoreApplication::sendEvent(&w, &release);
}

class Expanded : public pelmora::test::HubFixture {
protected:
    Expanded() {
        makeModel();
        island().setNotch({200, 32});
    }
    pelmora::Suite& hub() { return model->hub(); }
    IslandModel& island() { return hub().island(); }
};

TEST_F(Expanded, ChipsFollowTheSwitches) {
    ExpandedIsland view(hub(), island());
    view.resize(640, 218);
    using V = std::vector<IslandTab>;
    EXPECT_EQ(view.visibleTabs(), (V{IslandTab::home, IslandTab::agents, IslandTab::files, IslandTab::camera}))
        << "no call in progress: no call chip";
    hub().settings.islandShelf = false;
    EXPECT_EQ(view.visibleTabs(), (V{IslandTab::home, IslandTab::agents, IslandTab::files, IslandTab::camera}))
        << "downloads alone keep the files chip";
    hub().settings.islandDownloads = false;
    hub().settings.islandCamera = false;
    hub().settings.islandAgents = false;
    EXPECT_EQ(view.visibleTabs(), (V{IslandTab::home}));
    island().setTab(IslandTab::camera);
    EXPECT_TRUE(view.chipRect(IslandTab::camera).isEmpty()) << "a hidden chip is not drawn";
}

TEST_F(Expanded, ChipSelectsItsTab) {
    ExpandedIsland view(hub(), island());
    view.resize(640, 218);
    const QRectF files = view.chipRect(IslandTab::files);
    ASSERT_FALSE(files.isEmpty());
    EXPECT_EQ(view.chipRect(IslandTab::home).left(), 12) << "no companion: the chips start at 12";
    EXPECT_EQ(view.chipRect(IslandTab::home).height(), 22);
    EXPECT_GT(view.chipRect(IslandTab::home).width(), files.width()) << "the selected chip carries its title";
    click(view, files.center());
    EXPECT_EQ(island().tab(), IslandTab::files);
}

TEST_F(Expanded, PinAndSettings) {
    island().expand();
    ExpandedIsland view(hub(), island());
    view.resize(640, 218);
    click(view, view.pinRect().center());
    EXPECT_TRUE(island().pinned());
    island().collapse();
    EXPECT_EQ(island().mode(), Mode::expanded) << "pinned";
    click(view, view.settingsRect().center());
    EXPECT_FALSE(island().pinned());
    EXPECT_EQ(island().mode(), Mode::collapsed);
    EXPECT_EQ(view.settingsRect().right(), 640 - 12);
}

TEST_F(Expanded, TabContentAndCompanionComeFromTheirAreas) {
    int made = 0;
    ExpandedIsland::addTab(IslandTab::agents, [&made](pelmora::FeatureHub&, IslandModel&, QWidget* parent) {
        ++made;
        return new QWidget(parent);
    });
    pelmora::IslandMascotSlot::maker() = [](pelmora::PandaMood, double size, const QColor&, QWidget* parent) {
        auto* w = new QWidget(parent);
        w->resize(int(size), int(size));
        return w;
    };
    ExpandedIsland view(hub(), island());
    view.resize(640, 218);
    EXPECT_NE(dynamic_cast<pelmora::IslandHome*>(view.content()), nullptr) << "the island's own home tab";
    EXPECT_EQ(view.chipRect(IslandTab::home).left(), 12 + 30 + 6) << "after the companion";
    island().setTab(IslandTab::agents);
    ASSERT_NE(view.content(), nullptr);
    EXPECT_EQ(view.content()->geometry(), QRect(0, 32, 640, 218 - 32));
    EXPECT_EQ(made, 1);
    ExpandedIsland::addTab(IslandTab::agents, nullptr);
    pelmora::IslandMascotSlot::maker() = nullptr;
}

TEST_F(Expanded, RootShowsItWhileExpanded) {
    pelmora::IslandRoot root(hub(), island());
    root.resize(720, 300);
    root.settle();
    EXPECT_FALSE(root.expanded()->isVisibleTo(&root));
    island().expand(IslandTab::files);
    root.settle();
    ASSERT_TRUE(root.expanded()->isVisibleTo(&root));
    EXPECT_EQ(root.expanded()->geometry(), QRect(26 + 14, 0, 668 - 28, 32 + 190));
}

} // namespace
