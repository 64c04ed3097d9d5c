// SPDX-License-Identifier: MIT
// The assistant's window as the assembly installs it: made when an interactive hub starts, or,
// while the program's start holds what its first window does not need, once the loop has
// turned, with the settings as they are then. A program of its own: an installed maker stays
// for every later hub.
#include "HubFixture.h"

#include "assistant/MindHost.h"
#include "assistant/MindPanel.h"
#include "host/AfterFirstTurn.h"
#include "host/MemoryHotKeys.h"
#include "panel/Suite.h"
#include "platform/HotKeyCenter.h"
#include "platform/PlatformHosts.h"

#include <QApplication>

using namespace pelmora;

namespace {

class MindInstallTest : public test::HubFixture {
protected:
    ~MindInstallTest() override {
        model.reset();
        after_first_turn::release();
    }
};

TEST_F(MindInstallTest, AHeldStartMakesTheWindowOnceTheLoopTurnedAndAppliesTheSettingsThen) {
    // The desktop's keys in memory, before anything asks for the shared key centre.
    static MemoryHotKeys system;
    PlatformHosts hosts;
    hosts.hotKeys = &system;
    installPlatformHosts(hosts);
    MindHost::install();
    MindPanel::install();

    makeModel();
    after_first_turn::hold();
    model->start();
    ASSERT_TRUE(MindHost::shared());
    EXPECT_FALSE(MindPanel::shared()) << "no window while the start holds";
    model->hub().apply();
    EXPECT_FALSE(HotKeyCenter::shared().isRegistered("mind.panel")) << "its shortcut waits for the window";
    after_first_turn::release();
    ASSERT_TRUE(MindPanel::shared());
    EXPECT_TRUE(HotKeyCenter::shared().isRegistered("mind.panel")) << "the settings applied to it then";

    model.reset();
    EXPECT_FALSE(MindPanel::shared());
    EXPECT_FALSE(HotKeyCenter::shared().isRegistered("mind.panel"));

    // Outside a held start it is made at once.
    makeModel();
    model->start();
    EXPECT_TRUE(MindPanel::shared());
    EXPECT_TRUE(HotKeyCenter::shared().isRegistered("mind.panel"));
    model.reset();

    // Switched off before the loop turned: the window is made closed and the shortcut stays away.
    makeModel();
    after_first_turn::hold();
    model->start();
    model->hub().settings.assistant = false;
    model->hub().apply();
    after_first_turn::release();
    ASSERT_TRUE(MindPanel::shared());
    EXPECT_FALSE(MindPanel::shared()->isOpen());
    EXPECT_FALSE(HotKeyCenter::shared().isRegistered("mind.panel"));
}

} // namespace

// The window's views need an application object; the case runs on the offscreen platform.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
