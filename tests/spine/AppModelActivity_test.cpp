// SPDX-License-Identifier: MIT
// The activity tracker inside the panel model: ticked by the model's second outside the panel
// pictures, published when the work tab shows, typing started once Accessibility is granted,
// the work tab's line, and the record saved on quit.
#include "HubFixture.h"

#include <Base/Files.h>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace pelmora;
using namespace std::chrono_literals;
using App = ostrel::Workspace::Application;

namespace {

class AppModelActivityTest : public test::HubFixture {
protected:
    AppModelActivityTest() {
        folder = std::filesystem::temp_directory_path() / ("pelmora-model-activity-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        system.folder = folder;
        system.workspace->setApplications({App{42, std::string("Visual Studio Code"), std::string("code"), true, false, true}});
    }
    ~AppModelActivityTest() override {
        model.reset();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

TEST_F(AppModelActivityTest, TheModelsSecondRecordsAndTheWorkTabPublishes) {
    AppModel& app = makeModel();
    app.start();
    EXPECT_EQ(system.keyboard.starts, 0) << "no typing without Accessibility";
    loop.advance(5s);
    // Hidden, the lists wait for 15 recording ticks.
    EXPECT_TRUE(app.activity().today().empty());
    app.select(Pane::work);
    ASSERT_EQ(app.activity().today().size(), 1u);
    EXPECT_DOUBLE_EQ(app.activity().today().front().seconds, 5);
    EXPECT_EQ(app.subtitle(Pane::work), "5s in editors today");
    app.setWorkRange(WorkRange::week);
    EXPECT_EQ(app.subtitle(Pane::work), "5s in editors this week");

    // On screen, every recording tick publishes.
    app.panelWillShow();
    loop.advance(1s);
    EXPECT_DOUBLE_EQ(app.activity().today().front().seconds, 6);

    app.shutdown();
    const auto text = base::readRegularFile(folder / ActivityTracker::kFileName);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"code\""), std::string::npos);
}

TEST_F(AppModelActivityTest, AGrantStartsTypingOnceAndSaysSo) {
    AppModel& app = makeModel();
    app.start();
    ASSERT_TRUE(app.permissions().onAccessibilityChange);
    app.permissions().onAccessibilityChange(true);
    EXPECT_TRUE(app.activity().typingActive());
    ASSERT_TRUE(app.toast());
    EXPECT_EQ(app.toast()->text, "Typing is counted");
    EXPECT_EQ(app.toast()->symbol, "keyboard");
    app.permissions().onAccessibilityChange(true);
    EXPECT_EQ(system.keyboard.starts, 1);
}

TEST_F(AppModelActivityTest, PicturesShowTheSampleDayAndRecordNothing) {
    AppModel& app = makeModel(/*preview=*/true);
    app.start();
    ASSERT_EQ(app.activity().today().size(), 8u);
    const auto before = app.activity().today();
    loop.advance(3s);
    EXPECT_EQ(app.activity().today(), before);
    EXPECT_EQ(system.keyboard.starts, 0);
    app.shutdown();
    EXPECT_FALSE(std::filesystem::exists(folder / ActivityTracker::kFileName));
}

} // namespace
