// SPDX-License-Identifier: MIT
#include "../spine/CurrentLanguage.h"

#include "actions/ContextCatalog.h"
#include "actions/ContextModel.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

std::vector<std::string> ids(const std::vector<ActionDefinition>& list) {
    std::vector<std::string> names;
    for (const auto& action : list)
        names.push_back(action.id);
    return names;
}

ContextModel textModel() {
    ContextModel model;
    std::vector<ActionDefinition> offered;
    for (const auto& action : ContextCatalog::all())
        if (action.fits(ActionContext(std::string("hello"))))
            offered.push_back(action);
    model.setActions(offered);
    return model;
}

} // namespace

TEST(ContextModel, FilterMatchesTitlesAnywhereAndKeywordsByPrefix) {
    CurrentLanguage english(Language::en);
    auto model = textModel();
    EXPECT_EQ(model.visible().size(), model.actions().size());
    model.setFilter("  Sum");
    EXPECT_EQ(ids(model.visible()), std::vector<std::string>{"ai.summarize"});
    model.setFilter("tl");
    EXPECT_EQ(ids(model.visible()), std::vector<std::string>{"ai.summarize"});
    model.setFilter("ldr");
    EXPECT_TRUE(model.visible().empty());
    model.setFilter("   ");
    EXPECT_EQ(model.visible().size(), model.actions().size());
    model.setFilter("text.count"); // identifiers are not searched
    EXPECT_TRUE(model.visible().empty());
    {
        CurrentLanguage russian(Language::ru);
        model.setFilter("ПЕРЕВЕ");
        EXPECT_EQ(ids(model.visible()), std::vector<std::string>{"ai.translate"});
    }
}

TEST(ContextModel, SelectionMovesWithoutWrapping) {
    auto model = textModel();
    const int last = static_cast<int>(model.visible().size()) - 1;
    model.moveUp();
    EXPECT_EQ(model.selection(), 0);
    for (int i = 0; i < last + 3; ++i)
        model.moveDown();
    EXPECT_EQ(model.selection(), last);
    EXPECT_EQ(model.selected()->id, model.visible().back().id);
    model.setFilter("zzz");
    model.moveDown();
    EXPECT_EQ(model.selection(), 0);
    EXPECT_FALSE(model.selected());
}

TEST(ContextModel, StagesNameThemselvesAndShowTheirText) {
    auto model = textModel();
    const auto summarize = model.actions().front();
    EXPECT_EQ(model.stageID(), "list");
    model.setStage(ContextModel::Running{summarize});
    EXPECT_EQ(model.stageID(), "running.ai.summarize");
    EXPECT_FALSE(model.resultText());
    model.setStreamed("Half");
    EXPECT_EQ(model.resultText(), "Half");
    model.setStage(ContextModel::Result{summarize, ActionOutput::text("Done")});
    EXPECT_EQ(model.resultText(), "Done");
    model.setStage(ContextModel::Result{summarize, ActionOutput::files({"/tmp/a"})});
    EXPECT_FALSE(model.resultText());
    model.setStage(ContextModel::Failed{summarize, "No"});
    EXPECT_EQ(model.stageID(), "failed.ai.summarize");
    EXPECT_FALSE(model.resultText());
    std::vector<ContextModel::Field> heard;
    model.observe([&](ContextModel::Field field) { heard.push_back(field); });
    model.setInput("x");
    EXPECT_EQ(heard, std::vector<ContextModel::Field>{ContextModel::Field::input});
}
