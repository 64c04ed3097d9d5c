// SPDX-License-Identifier: MIT
// The work tab offscreen, over a panel model whose tracker hears a session held in memory: the
// groups and their limits, the summary, the typing callout, the agent lines and the range switch.
#include "panes/WorkPane.h"

#include "panel/AppModel.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryPermissions.h"
#include "host/MemorySoundPlayer.h"

#include "platform/kit/GlassSegmented.h"
#include "platform/kit/InlineNotice.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono_literals;
using App = ostrel::Workspace::Application;

namespace workpane_test {

void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

QStringList texts(const QWidget* root) {
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (!label->text().isEmpty() && label->isVisibleTo(root))
            out << label->text();
    return out;
}

std::vector<QWidget*> named(const QWidget* root, const char* name) {
    std::vector<QWidget*> out;
    for (QWidget* w : root->findChildren<QWidget*>(QString(name)))
        if (w->isVisibleTo(root))
            out.push_back(w);
    return out;
}

class WorkPaneTest : public ::testing::Test {
protected:
    WorkPaneTest() {
        setCurrentLanguage(Language::en);
        AppModel::Hosts hosts{loop, store, nullptr, {"PELMORA"}, "1.2", &player};
        hosts.permissions = &permissions;
        hosts.system.emplace(system.hosts());
        model = std::make_unique<AppModel>(std::move(hosts), false);
        model->activity().start();
        model->activity().enableTyping();
    }
    ~WorkPaneTest() override {
        pane.reset();
        settle();
        model.reset();
    }
    // The app in front for some seconds, with some letters typed.
    void use(std::int32_t pid, const std::string& id, const std::string& name, int seconds, int letters = 0) {
        system.workspace->setApplications({App{pid, name, id, true, false, true}});
        system.workspace->post(ostrel::Workspace::Change::activated);
        loop.runPending();
        KeyPress a;
        a.units[0] = u'a';
        a.length = 1;
        for (int i = 0; i < letters; ++i)
            system.keyboard.press(a);
        for (int i = 0; i < seconds; ++i) {
            loop.advance(1s);
            model->activity().tick(true);
        }
    }
    WorkPane& make(std::optional<WorkAgents> agents = std::nullopt) {
        pane = agents ? std::make_unique<WorkPane>(*model, *agents) : std::make_unique<WorkPane>(*model);
        pane->setFixedWidth(372);
        pane->setAttribute(Qt::WA_DontShowOnScreen);
        pane->show();
        settle();
        return *pane;
    }
    std::vector<QString> groups() {
        std::vector<QString> out;
        for (QWidget* group : named(pane.get(), "usageGroup"))
            out.push_back(group->property("category").toString());
        return out;
    }
    std::vector<QString> rows(const QString& category) {
        std::vector<QString> out;
        for (QWidget* group : named(pane.get(), "usageGroup"))
            if (group->property("category").toString() == category)
                for (QWidget* row : named(group, "usageRow"))
                    out.push_back(row->property("bundleID").toString());
        return out;
    }

    MemoryDefaults store;
    ManualRunLoop loop;
    MemorySoundPlayer player{loop};
    MemoryPermissions permissions;
    MemorySystemHosts system{loop};
    std::unique_ptr<AppModel> model;
    std::unique_ptr<WorkPane> pane;
};

TEST_F(WorkPaneTest, AnEmptyRangeShowsZeroFiguresTheNotesAndNoGroup) {
    make();
    EXPECT_TRUE(groups().empty());
    EXPECT_EQ(named(pane.get(), "workEmpty").size(), 1u);
    EXPECT_TRUE(named(pane.get(), "editorIcon").empty());
    const QStringList shown = texts(pane.get());
    EXPECT_TRUE(shown.contains("0s"));
    EXPECT_TRUE(shown.contains("+0"));
    EXPECT_EQ(model->subtitle(Pane::work), "0s in editors today");
}

TEST_F(WorkPaneTest, GroupsOnlyWhatWasUsedAndLimitsOtherAppsToFour) {
    use(1, "code", "Visual Studio Code", 2, 3);
    const char* others[] = {"org.a.One", "org.a.Two", "org.a.Three", "org.a.Four", "org.a.Five"};
    for (int i = 0; i < 5; ++i)
        use(10 + i, others[i], others[i], 5 - i, 2);
    model->activity().publish();
    make();
    EXPECT_EQ(groups(), (std::vector<QString>{"editor", "other"}));
    EXPECT_EQ(rows("other").size(), 4u);
    QStringList shown = texts(pane.get());
    EXPECT_TRUE(shown.contains("Show 1 more"));
    // The group's total counts the hidden row too: 5 + 4 + 3 + 2 + 1.
    EXPECT_TRUE(shown.contains("15s"));
    // Typing shows only for editors and assistants.
    EXPECT_TRUE(shown.contains("3 chars typed"));
    EXPECT_FALSE(shown.contains("2 chars typed"));
    EXPECT_TRUE(shown.contains("3")); // the typed figure: only the editor's characters
    EXPECT_EQ(model->subtitle(Pane::work), "2s in editors today");

    auto* more = pane->findChild<QAbstractButton*>("moreButton");
    ASSERT_TRUE(more);
    // Its words are drawn in the accent colour, not in the buttons' dark text colour.
    const QLabel* words = nullptr;
    for (const QLabel* label : more->findChildren<QLabel*>())
        if (label->text() == "Show 1 more")
            words = label;
    ASSERT_TRUE(words);
    EXPECT_EQ(words->palette().color(words->foregroundRole()), Palette::accent())
        << words->palette().color(words->foregroundRole()).name().toStdString();
    more->click();
    settle();
    EXPECT_TRUE(pane->showAllOther());
    EXPECT_EQ(rows("other").size(), 5u);
    EXPECT_TRUE(texts(pane.get()).contains("Show less"));
}

// The summary's four figures share their row equally in every language: a long caption
// ("Приложения ИИ") wraps inside its own quarter instead of pushing into the divider beside it,
// and leaves the figures level.
TEST_F(WorkPaneTest, TheSummaryFiguresShareTheRowEquallyInEveryLanguage) {
    for (const Language language : {Language::en, Language::ru, Language::uk, Language::fr}) {
        model->setLanguage(language);
        make();
        const std::vector<QWidget*> stats = named(pane.get(), "stat");
        ASSERT_EQ(stats.size(), 4u) << rawValue(language);
        // The figures stand level, and their captions start on one line, whatever lines a caption
        // wraps to.
        std::vector<int> figureTops, captionTops;
        for (QWidget* stat : stats) {
            const QList<QLabel*> labels = stat->findChildren<QLabel*>();
            ASSERT_EQ(labels.size(), 2) << rawValue(language);
            const bool firstIsFigure = labels[0]->font().pointSizeF() > labels[1]->font().pointSizeF();
            figureTops.push_back(labels[firstIsFigure ? 0 : 1]->mapTo(pane.get(), QPoint(0, 0)).y());
            captionTops.push_back(labels[firstIsFigure ? 1 : 0]->mapTo(pane.get(), QPoint(0, 0)).y());
        }
        for (std::size_t i = 1; i < stats.size(); ++i) {
            EXPECT_EQ(figureTops[i], figureTops[0]) << rawValue(language) << " figure " << i;
            EXPECT_EQ(captionTops[i], captionTops[0]) << rawValue(language) << " caption " << i;
        }
        for (QWidget* stat : stats) {
            EXPECT_NEAR(stat->width(), stats.front()->width(), 1) << rawValue(language);
            for (const QLabel* label : stat->findChildren<QLabel*>()) {
                const QRect lines = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 1000),
                                                                      Qt::TextWordWrap | Qt::AlignHCenter, label->text());
                EXPECT_LE(lines.width(), stat->width()) << rawValue(language) << " " << label->text().toStdString();
                EXPECT_LE(lines.height(), label->height() + 2) << rawValue(language) << " " << label->text().toStdString();
            }
        }
    }
    model->setLanguage(Language::en);
}

TEST_F(WorkPaneTest, FourOtherAppsHaveNoButton) {
    for (int i = 0; i < 4; ++i)
        use(10 + i, "org.a." + std::to_string(i), "App " + std::to_string(i), 1);
    model->activity().publish();
    make();
    EXPECT_EQ(rows("other").size(), 4u);
    EXPECT_EQ(pane->findChild<QAbstractButton*>("moreButton"), nullptr);
}

TEST_F(WorkPaneTest, TypingCalloutFollowsThePermissionAndTheCounter) {
    using S = PermissionState;
    EXPECT_EQ(typingCallout(true, false, S::notDetermined, true), std::nullopt);
    EXPECT_EQ(typingCallout(false, false, S::notDetermined, false), (TypingCallout{Copy::keysBody, Copy::allow}));
    EXPECT_EQ(typingCallout(false, false, S::denied, false), (TypingCallout{Copy::keysWaiting, Copy::openSettings}));
    EXPECT_EQ(typingCallout(false, false, S::requiresApproval, false),
              (TypingCallout{Copy::keysWaiting, Copy::openSettings}));
    EXPECT_EQ(typingCallout(false, true, S::granted, true), (TypingCallout{Copy::keysFailed, Copy::reopen}));
    EXPECT_EQ(typingCallout(false, true, S::granted, false), std::nullopt);

    make();
    ASSERT_EQ(named(pane.get(), "typingCallout").size(), 1u);
    // Allow asks the system for access.
    auto* callout = static_cast<PermissionCallout*>(named(pane.get(), "typingCallout").front());
    ASSERT_EQ(callout->buttons().size(), 1u);
    callout->buttons().front()->click();
    EXPECT_FALSE(permissions.calls.empty());
}

TEST_F(WorkPaneTest, AgentLinesBelongToEditorsThatMapToASurface) {
    EXPECT_EQ(editorSurface("com.microsoft.VSCode"), AgentSurface::vscode);
    EXPECT_EQ(editorSurface("com.vscodium"), AgentSurface::vscode);
    EXPECT_EQ(editorSurface("com.todesktop.230313mzl4w4u92"), AgentSurface::cursor);
    EXPECT_EQ(editorSurface("com.microsoft.vscode"), std::nullopt);
    EXPECT_EQ(editorSurface("dev.zed.Zed"), std::nullopt);

    use(1, "com.microsoft.VSCode", "Visual Studio Code", 3);
    use(2, "com.vscodium", "VSCodium", 2);
    use(3, "dev.zed.Zed", "Zed", 1);
    model->activity().publish();
    WorkAgents agents = WorkAgents::preview();
    agents.usage = [](AgentSurface surface, bool week) {
        SurfaceUsage usage;
        if (surface == AgentSurface::vscode) {
            usage.model = week ? "week-model" : "day-model";
            usage.cache = 500; // cache reads alone show no token text
        }
        return usage;
    };
    make(agents);
    EXPECT_EQ(named(pane.get(), "agentLine").size(), 2u);
    QStringList shown = texts(pane.get());
    EXPECT_EQ(shown.count("day-model"), 2);
    for (const QString& text : shown)
        EXPECT_TRUE(!text.contains("tokens") || text == "AI tokens") << text.toStdString();

    // The week follows the switch at once.
    model->setWorkRange(WorkRange::week);
    settle();
    shown = texts(pane.get());
    EXPECT_EQ(shown.count("week-model"), 2);
    EXPECT_EQ(model->subtitle(Pane::work), "6s in editors this week");
}

} // namespace workpane_test
