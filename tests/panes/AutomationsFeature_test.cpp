// SPDX-License-Identifier: MIT
// The automations tab as the program brings it, offscreen: the editor's sound preview played from
// a sound theme in the test's own data folder, and the tab's header line when the tab first opens.
#include "panes/AutomationsFeature.h"

#include "island/ClipFiles.h"

#include "automations/AutomationFields.h"
#include "automations/AutomationsPane.h"
#include "automations/AutomationTemplates.h"
#include "automations/AutomationsPhrases.h"
#include "host/ManualRunLoop.h"
#include "host/MemorySoundPlayer.h"
#include "panel/AppModel.h"
#include "panel/PanelHeader.h"
#include "panel/PaneViews.h"
#include "panel/RootView.h"
#include "spine/Language.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

using namespace pelmora;

namespace automationsfeature_test {

namespace fs = std::filesystem;

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class AutomationsFeatureTest : public ::testing::Test {
protected:
    AutomationsFeatureTest() {
        setCurrentLanguage(Language::en);
        ::setenv("PELMORA_HOME", (folder.path() / "home").c_str(), 1);
        // The desktop's sound theme is the test's: the event sounds it has are the ones written here.
        ::setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (folder.path() / "none").c_str(), 1);
        model = std::make_unique<AppModel>(
            AppModel::Hosts{loop, store, nullptr, {"PELMORA"}, "1.2", &player, islandtest::shippedClips()}, false);
    }
    ~AutomationsFeatureTest() override {
        AutomationsPreview::shared().setAutomation(std::nullopt);
        view.reset();
        settle();
        model.reset();
        ::unsetenv("PELMORA_HOME");
    }

    fs::path themeSound(const std::string& name) {
        const fs::path dir = folder.path() / "data" / "sounds" / "freedesktop" / "stereo";
        fs::create_directories(dir);
        islandtest::writeWav(dir / (name + ".wav"), 0.2);
        return dir / (name + ".wav");
    }

    islandtest::TempFolder folder;
    MemoryDefaults store;
    ManualRunLoop loop;
    MemorySoundPlayer player{loop};
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QWidget> view;
};

TEST_F(AutomationsFeatureTest, TheSoundPreviewPlaysTheThemeSoundARunPlays) {
    struct Case {
        const char* chosen;
        const char* themed; // nullptr: the theme has no such sound here
    };
    const Case cases[] = {{"dialog-information", "dialog-information"}, {"complete", "complete"}, {"camera-shutter", nullptr}};
    std::map<std::string, fs::path> files;
    for (const Case& c : cases)
        if (c.themed)
            files[c.chosen] = themeSound(c.themed);

    view.reset(AutomationsFeature::makePane(*model));
    auto* pane = dynamic_cast<AutomationsPane*>(view.get());
    ASSERT_NE(pane, nullptr);
    pane->setAttribute(Qt::WA_DontShowOnScreen);
    pane->resize(460, 900);
    pane->show();
    Automation sample = AutomationsPane::untitled();
    sample.steps.push_back(AutomationEditor::fresh(AutomationStep::Kind::sound));
    AutomationsPreview::shared().setAutomation(sample);
    settle();
    ASSERT_NE(pane->editor(), nullptr);

    std::size_t played = 0;
    for (const Case& c : cases) {
        SoundField* field = nullptr;
        for (QWidget* w : pane->editor()->findChildren<QWidget*>())
            if (auto* sound = dynamic_cast<SoundField*>(w); sound && w->isVisibleTo(pane))
                field = sound;
        ASSERT_NE(field, nullptr);
        QAction* entry = field->entry(QString::fromUtf8(c.chosen));
        ASSERT_NE(entry, nullptr) << c.chosen;
        entry->trigger();
        settle();
        if (!c.themed) {
            EXPECT_EQ(player.plays().size(), played) << c.chosen;
            continue;
        }
        ASSERT_EQ(player.plays().size(), ++played) << c.chosen;
        EXPECT_EQ(player.plays().back().clip, files[c.chosen]) << c.chosen;
    }
}

TEST_F(AutomationsFeatureTest, TheHeaderLineIsThereTheFirstTimeTheTabOpens) {
    AutomationsFeature::install();
    const std::string line = AutomationsPhrases::subtitle({});
    ASSERT_FALSE(line.empty());
    ASSERT_NE(model->pane(), Pane::automations);
    // Before any view of the tab was made.
    model->select(Pane::automations);
    EXPECT_EQ(model->subtitle(Pane::automations), line);

    model->select(Pane::tools);
    RootView root(*model, true, nullptr);
    root.setAttribute(Qt::WA_DontShowOnScreen);
    root.show();
    settle();
    model->select(Pane::automations);
    EXPECT_EQ(root.header()->subtitle().toStdString(), line);
}

// The editor opens only stored automations, so the line over the sample it shows counts it.
TEST_F(AutomationsFeatureTest, TheHeaderLineCountsTheAutomationTheEditorShows) {
    AutomationsFeature::install();
    RootView root(*model, true, nullptr);
    root.setAttribute(Qt::WA_DontShowOnScreen);
    root.show();
    model->select(Pane::automations);
    settle();
    const std::string none = AutomationsPhrases::subtitle({});
    EXPECT_EQ(root.header()->subtitle().toStdString(), none);
    Automation sample = AutomationTemplates::all().at(1);
    AutomationsPreview::shared().setAutomation(sample);
    settle();
    EXPECT_EQ(model->subtitle(Pane::automations), "1 of 1 on");
    EXPECT_EQ(root.header()->subtitle().toStdString(), "1 of 1 on");
    sample.enabled = false;
    AutomationsPreview::shared().setAutomation(sample);
    settle();
    EXPECT_EQ(root.header()->subtitle().toStdString(), "0 of 1 on");
    AutomationsPreview::shared().setAutomation(std::nullopt);
    settle();
    EXPECT_EQ(root.header()->subtitle().toStdString(), none);
}

} // namespace automationsfeature_test
