// SPDX-License-Identifier: MIT
#include "ActionsSupport.h"
#include "../spine/CurrentLanguage.h"

#include "actions/ActionEngine.h"
#include "actions/ContextCatalog.h"
#include "actions/ContextView.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

TEST(ContextView, DumpsEveryStageInFourLanguages) {
    ActionRegistry::setCatalog([] { return ContextCatalog::all(); });
    ActionsFolder dir;
    ASSERT_TRUE(ContextView::dump(dir.path()));
    int pictures = 0;
    for (const char* stage : {"list", "prompt", "running", "result", "failed"})
        for (const char* language : {"en", "ru", "uk", "fr"}) {
            QImage picture;
            ASSERT_TRUE(picture.load(QString::fromStdString(
                (dir / ("context-actions-" + std::string(stage) + "-" + language + ".png")).string())));
            EXPECT_EQ(picture.size(), QSize(1200, 880));
            ++pictures;
        }
    EXPECT_EQ(pictures, 20);
    ActionRegistry::setCatalog(nullptr);
}

TEST(ContextView, TypingFiltersAndTheFooterFollowsTheStage) {
    CurrentLanguage english(Language::en);
    ActionRegistry::setCatalog([] { return ContextCatalog::all(); });
    ContextActionsPanel panel({});
    panel.open(ActionContext(std::string("some words")));
    ContextView view(panel);
    EXPECT_EQ(view.hints().size(), 3u);
    EXPECT_EQ(view.hints()[1].second, "quick pick");
    for (const char* letter : {"c", "o", "u"}) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString::fromLatin1(letter));
        QCoreApplication::sendEvent(&view, &key);
    }
    EXPECT_EQ(panel.model().filter(), "cou");
    ASSERT_EQ(panel.model().visible().size(), 1u);
    EXPECT_EQ(panel.model().visible()[0].id, "text.count");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &enter);
    EXPECT_EQ(panel.model().stageID(), "result.text.count");
    EXPECT_EQ(panel.model().resultText(), "Words: 2\nCharacters: 10\nLines: 1");
    EXPECT_EQ(view.hints().size(), 4u);
    EXPECT_EQ(view.hints()[1].second, "Paste");
    ActionRegistry::setCatalog(nullptr);
}
