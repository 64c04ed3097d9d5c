// SPDX-License-Identifier: MIT
// The automations tab and its editor, offscreen, on the real engine in a temporary PELMORA_HOME:
// widgets driven with Qt's test events, "automations.json" read back after each change.
#include "automations/AutomationsPane.h"

#include "automations/AutomationEngine.h"
#include "automations/AutomationFile.h"
#include "automations/AutomationTemplates.h"
#include "automations/AutomationsPhrases.h"
#include "host/ManualRunLoop.h"
#include "platform/kit/GlassField.h"
#include "platform/kit/GlassSwitch.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/Spinner.h"
#include "spine/SuiteSettings.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using TK = AutomationTrigger::Kind;
using CK = AutomationCondition::Kind;
using SK = AutomationStep::Kind;

void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

template <typename T> std::vector<T*> visible(const QWidget* root, const QString& name) {
    // By type through dynamic_cast: the kit's widgets carry no meta-object of their own.
    std::vector<T*> out;
    for (QWidget* w : root->findChildren<QWidget*>(name))
        if (auto* t = dynamic_cast<T*>(w); t && w->isVisibleTo(const_cast<QWidget*>(root)))
            out.push_back(t);
    return out;
}

template <typename T> T* firstShown(const QWidget* root, const QString& name = {}) {
    auto all = visible<T>(root, name);
    return all.empty() ? nullptr : all.front();
}

QStringList labels(const QWidget* root) {
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(const_cast<QWidget*>(root)))
            out << label->text();
    return out;
}

class PaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelmora-autopane-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        ::setenv("PELMORA_HOME", root.c_str(), 1);
        AutomationEngine::Hosts engineHosts{loop};
        engineHosts.store = store();
        engine = std::make_unique<AutomationEngine>(std::move(engineHosts));
        hosts.loop = &loop;
    }
    void TearDown() override {
        pane.reset();
        engine.reset();
        AutomationsPreview::shared().setAutomation(std::nullopt);
        std::error_code error;
        fs::remove_all(root, error);
        ::unsetenv("PELMORA_HOME");
    }
    fs::path store() const { return root / "automations.json"; }
    std::vector<Automation> stored() const {
        auto items = AutomationFile(store()).read();
        return items ? *items : std::vector<Automation>{};
    }
    std::string fileText() const {
        std::ifstream in(store());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    AutomationsPane& makePane() {
        AutomationsPane::Links links;
        links.settings = &settings;
        links.changed = [this] { ++changes; };
        pane = std::make_unique<AutomationsPane>(*engine, hosts, links);
        pane->resize(460, 900);
        pane->show();
        settle();
        return *pane;
    }
    AutomationEditor& editor() {
        settle();
        EXPECT_NE(pane->editor(), nullptr);
        return *pane->editor();
    }
    void clickButton(const QString& name) {
        auto buttons = visible<QAbstractButton>(pane.get(), name);
        ASSERT_EQ(buttons.size(), 1u) << name.toStdString();
        QTest::mouseClick(buttons.front(), Qt::LeftButton);
        settle();
    }

    fs::path root;
    ManualRunLoop loop;
    std::unique_ptr<AutomationEngine> engine;
    SuiteSettings settings;
    FieldHosts hosts;
    std::unique_ptr<AutomationsPane> pane;
    int changes = 0;
};

TEST_F(PaneTest, NewAutomationIsStoredFirstAndOpened) {
    makePane();
    EXPECT_TRUE(visible<QWidget>(pane.get(), "automations").empty());
    clickButton("new");
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(pane->shownEditor(), stored()[0].id);
    const Automation first = stored()[0];
    EXPECT_EQ(first.name, AutomationsPhrases::untitled.text());
    EXPECT_TRUE(first.enabled);
    EXPECT_EQ(first.trigger, AutomationEditor::freshTrigger(TK::deviceConnected));
    EXPECT_TRUE(first.steps.empty());
    EXPECT_TRUE(first.showInIsland);
    editor().back();
    settle();
    EXPECT_FALSE(pane->shownEditor());
    clickButton("new");
    editor().back();
    settle();
    const auto both = stored();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NE(both[0].id, both[1].id);
    EXPECT_EQ(both[1].id, first.id);
    // The list: one row each, the newest first.
    const auto rows = visible<QWidget>(pane.get(), "automation");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_GT(changes, 0);
}

TEST_F(PaneTest, TemplateIsAddedAsAnIndependentCopy) {
    makePane();
    const auto templates = visible<QWidget>(pane.get(), "template");
    ASSERT_EQ(templates.size(), AutomationTemplates::all().size());
    const std::string name = AutomationTemplates::all()[1].name;
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(visible<QWidget>(pane.get(), "template")[1], Qt::LeftButton);
        settle();
        ASSERT_TRUE(pane->shownEditor());
        EXPECT_EQ(editor().draft().name, name);
        editor().back();
        settle();
    }
    const auto items = stored();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NE(items[0].id, items[1].id);
    EXPECT_EQ(items[0].steps.size(), AutomationTemplates::all()[1].steps.size());
}

TEST_F(PaneTest, OpeningAloneWritesNothingAndEveryKeystrokeIsStored) {
    const Automation added = engine->add(AutomationsPane::untitled());
    fs::remove(store());
    makePane();
    QTest::mouseClick(visible<QWidget>(pane.get(), "automation").front(), Qt::LeftButton);
    settle();
    ASSERT_EQ(pane->shownEditor(), added.id);
    EXPECT_FALSE(fs::exists(store()));
    auto* name = firstShown<GlassField>(&editor(), "name");
    name->editor()->selectAll();
    QTest::keyClick(name->editor(), Qt::Key_Backspace);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].name, "");
    QTest::keyClicks(name->editor(), "Desk");
    EXPECT_EQ(stored()[0].name, "Desk");
    // The switches of the name card.
    auto switches = visible<GlassSwitch>(&editor(), QString());
    ASSERT_GE(switches.size(), 2u);
    QTest::mouseClick(switches[0], Qt::LeftButton);
    EXPECT_FALSE(stored()[0].enabled);
    settle();
    switches = visible<GlassSwitch>(&editor(), QString());
    QTest::mouseClick(switches[1], Qt::LeftButton);
    EXPECT_FALSE(stored()[0].showInIsland);
}

TEST_F(PaneTest, EditorResetsTheTriggerAndAddsFreshItems) {
    engine->add(AutomationsPane::untitled());
    makePane();
    pane->open(engine->items()[0].id);
    AutomationEditor& e = editor();
    auto* kind = firstShown<KindMenu>(&e, "triggerKind");
    kind->entry(QString::fromUtf8(AutomationTrigger::title(TK::fileAdded).text().data()))->trigger();
    EXPECT_EQ(stored()[0].trigger.text, "~/Downloads");
    EXPECT_EQ(stored()[0].trigger.number, 20);
    settle();
    // The same kind again resets what was typed.
    Automation changed = stored()[0];
    firstShown<KindMenu>(&editor(), "triggerKind")->entry(QString::fromUtf8(AutomationTrigger::title(TK::schedule).text().data()))->trigger();
    EXPECT_EQ(stored()[0].trigger.number, 540);
    editor().chooseTrigger(TK::schedule);
    EXPECT_EQ(stored()[0].trigger, AutomationEditor::freshTrigger(TK::schedule));
    settle();

    visible<AddMenu>(&editor(), "addCondition").front()->entry(QString::fromUtf8(AutomationCondition::title(CK::timeBetween).text().data()))->trigger();
    editor().addCondition(CK::batteryBelow);
    ASSERT_EQ(stored()[0].conditions.size(), 2u);
    EXPECT_EQ(stored()[0].conditions[0].number, 540);
    EXPECT_EQ(stored()[0].conditions[0].number2, 1080);
    EXPECT_EQ(stored()[0].conditions[1].number, 20);
    EXPECT_EQ(stored()[0].conditions[1].number2, 1080);

    struct Fresh {
        SK kind;
        const char* text;
        std::int64_t number;
    };
    const Fresh fresh[] = {{SK::sound, "complete", 35}, {SK::renameFile, "{date} {name}", 35}, {SK::moveFile, "~/Documents", 35},
                           {SK::wait, "", 5},        {SK::setVolume, "", 35},              {SK::notice, "", 35}};
    settle();
    for (const Fresh& f : fresh)
        visible<AddMenu>(&editor(), "addStep").front()->entry(QString::fromUtf8(AutomationStep::title(f.kind).text().data()))->trigger();
    const auto steps = stored()[0].steps;
    ASSERT_EQ(steps.size(), std::size(fresh));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].kind, fresh[i].kind);
        EXPECT_EQ(steps[i].text, fresh[i].text);
        EXPECT_EQ(steps[i].number, fresh[i].number);
        EXPECT_EQ(steps[i].label, "");
        EXPECT_FALSE(steps[i].flag);
    }
    // The rename and move steps warn only while the trigger gives no file.
    settle();
    const QString hint = QString::fromUtf8(AutomationsPhrases::needsFileTrigger.text().data());
    EXPECT_EQ(labels(&editor()).count(hint), 2);
    editor().chooseTrigger(TK::fileAdded);
    settle();
    EXPECT_EQ(labels(&editor()).count(hint), 0);
    // Removing a condition keeps the other.
    editor().removeCondition(stored()[0].conditions[0].id);
    ASSERT_EQ(stored()[0].conditions.size(), 1u);
    EXPECT_EQ(stored()[0].conditions[0].kind, CK::batteryBelow);
}

TEST_F(PaneTest, StepsMoveAndGoWithTheirOwnFields) {
    Automation a = AutomationsPane::untitled();
    for (SK kind : {SK::notice, SK::wait, SK::sound}) {
        AutomationStep step = AutomationEditor::fresh(kind);
        a.steps.push_back(step);
    }
    a.steps[0].text = "first";
    engine->add(a);
    makePane();
    pane->open(engine->items()[0].id);
    settle();
    auto arrows = [this](const char* name) {
        std::vector<bool> out;
        for (auto* b : visible<QAbstractButton>(&editor(), name))
            out.push_back(b->isEnabled());
        return out;
    };
    EXPECT_EQ(arrows("up"), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(arrows("down"), (std::vector<bool>{true, true, false}));
    // The second step up: it becomes number 1, the notice keeps its text.
    QTest::mouseClick(visible<QAbstractButton>(&editor(), "up")[1], Qt::LeftButton);
    settle();
    auto steps = stored()[0].steps;
    EXPECT_EQ(steps[0].kind, SK::wait);
    EXPECT_EQ(steps[1].text, "first");
    std::vector<QString> badges;
    for (auto* badge : visible<QWidget>(&editor(), "badge"))
        badges.push_back(badge->accessibleName());
    EXPECT_EQ(badges, (std::vector<QString>{"1", "2", "3"}));
    // A disabled arrow does nothing.
    QTest::mouseClick(visible<QAbstractButton>(&editor(), "down")[2], Qt::LeftButton);
    settle();
    EXPECT_EQ(stored()[0].steps, steps);
    QTest::mouseClick(visible<QAbstractButton>(&editor(), "removeStep")[0], Qt::LeftButton);
    settle();
    steps = stored()[0].steps;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].text, "first");
    EXPECT_EQ(arrows("up"), (std::vector<bool>{false, true}));
    // Typing in a step's field after the moves reaches that step.
    auto* notice = visible<GlassField>(&editor(), QString()).at(2);
    QTest::keyClicks(notice->editor(), "!");
    EXPECT_EQ(stored()[0].steps[0].text, "first!");
}

TEST_F(PaneTest, DuplicateDeleteAndRunNow) {
    Automation a = AutomationsPane::untitled();
    a.name = "Desk";
    engine->add(a);
    makePane();
    const QUuid id = engine->items()[0].id;
    pane->open(id);
    firstShown<MenuButton>(&editor(), "more")->entry(QString::fromUtf8(AutomationsPhrases::duplicate.text().data()))->trigger();
    settle();
    EXPECT_FALSE(pane->shownEditor());
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored()[0].name, "Desk 2");
    EXPECT_EQ(stored()[0].runs, 0);
    pane->open(stored()[0].id);
    editor().duplicate();
    settle();
    EXPECT_EQ(stored()[0].name, "Desk 2 2");

    // Run now starts a run also while the automation is off and has no steps.
    pane->open(id);
    settle();
    engine->setEnabled(id, false);
    settle();
    clickButton("runNow");
    loop.advance(std::chrono::seconds(1));
    ASSERT_FALSE(engine->history().empty());
    EXPECT_EQ(engine->history().front().name, "Desk");

    firstShown<MenuButton>(&editor(), "more")->entry(QString::fromUtf8(AutomationsPhrases::deleteAutomation.text().data()))->trigger();
    settle();
    EXPECT_FALSE(pane->shownEditor());
    ASSERT_EQ(stored().size(), 2u);
    for (const Automation& left : stored())
        EXPECT_NE(left.id, id);
}

TEST_F(PaneTest, RemovedElsewhereBringsTheListBackAndLaterEditsChangeNothing) {
    engine->add(AutomationsPane::untitled());
    makePane();
    const QUuid id = engine->items()[0].id;
    pane->open(id);
    AutomationEditor* open = &editor();
    auto* name = firstShown<GlassField>(open, "name");
    engine->remove(id);
    // The editor's keystrokes in the same event reach an engine that no longer has it.
    QTest::keyClicks(name->editor(), "x");
    settle();
    EXPECT_FALSE(pane->shownEditor());
    EXPECT_EQ(pane->editing(), id);
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(visible<QWidget>(pane.get(), "automation").empty());
}

TEST_F(PaneTest, SwitchSpinnerAndRecentRuns) {
    Automation slow = AutomationsPane::untitled();
    slow.name = "Slow";
    AutomationStep wait = AutomationEditor::fresh(SK::wait);
    wait.number = 30;
    slow.steps.push_back(wait);
    engine->add(slow);
    makePane();
    auto row = visible<QWidget>(pane.get(), "automation");
    ASSERT_EQ(row.size(), 1u);
    // The switch only switches.
    QTest::mouseClick(firstShown<GlassSwitch>(row[0]), Qt::LeftButton);
    settle();
    EXPECT_FALSE(stored()[0].enabled);
    EXPECT_FALSE(pane->shownEditor());
    engine->run(engine->items()[0]);
    settle();
    EXPECT_EQ(visible<Spinner>(pane.get(), "running").size(), 1u);
    loop.advance(std::chrono::seconds(31));
    settle();
    EXPECT_TRUE(visible<Spinner>(pane.get(), "running").empty());
    // Six finished runs: the five newest show.
    Automation quick = AutomationsPane::untitled();
    quick.name = "Quick";
    const Automation stored = engine->add(quick);
    for (int i = 0; i < 6; ++i) {
        engine->run(stored);
        loop.advance(std::chrono::seconds(1));
    }
    settle();
    EXPECT_EQ(visible<QWidget>(pane.get(), "record").size(), 5u);
    EXPECT_TRUE(labels(pane.get()).contains(QString::fromStdString(AutomationsPhrases::lastRun("now"))) ||
                !engine->items()[0].lastRun);
}

TEST_F(PaneTest, ADamagedFileIsToldOnLoadAndKeptBeside) {
    engine.reset();
    { std::ofstream(store()) << "[{\"id\": \"cut off"; }
    std::vector<IslandNotice> notices;
    AutomationEngine::Hosts engineHosts{loop};
    engineHosts.store = store();
    engineHosts.notify = [&notices](IslandNotice notice) { notices.push_back(std::move(notice)); };
    engine = std::make_unique<AutomationEngine>(std::move(engineHosts));
    engine->start();
    ASSERT_TRUE(engine->damagedFile());
    const std::string keptAs = engine->damagedFile()->filename().string();
    EXPECT_EQ(keptAs.rfind("automations.json.damaged-", 0), 0u);
    EXPECT_TRUE(fs::exists(root / keptAs));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].detail, AutomationPhrases::damaged(keptAs));

    makePane();
    EXPECT_EQ(visible<QWidget>(pane.get(), "damaged").size(), 1u);
    EXPECT_TRUE(labels(pane.get()).contains(QString::fromStdString(AutomationPhrases::damaged(keptAs))));
    clickButton("new");
    EXPECT_EQ(stored().size(), 1u);
    std::ifstream kept(root / keptAs);
    std::stringstream text;
    text << kept.rdbuf();
    EXPECT_EQ(text.str(), "[{\"id\": \"cut off") << "the damaged file is never written over";
}

TEST_F(PaneTest, PausedLineTurnsTheFeatureOn) {
    settings.automations.set(false);
    makePane();
    EXPECT_EQ(visible<QWidget>(pane.get(), "paused").size(), 1u);
    clickButton("new");
    EXPECT_EQ(stored().size(), 1u);
    editor().back();
    settle();
    clickButton("turnOn");
    EXPECT_TRUE(settings.automations.get());
    settle();
    EXPECT_TRUE(visible<QWidget>(pane.get(), "paused").empty());
}

TEST_F(PaneTest, PreviewShowsTheEditorOnASampleWithoutStoringIt) {
    makePane();
    const Automation sample = AutomationTemplates::all().at(1);
    AutomationsPreview::shared().setAutomation(sample);
    settle();
    ASSERT_EQ(pane->shownEditor(), sample.id);
    editor().back();
    settle();
    EXPECT_EQ(pane->shownEditor(), sample.id);
    EXPECT_TRUE(engine->items().empty());
    EXPECT_FALSE(fs::exists(store()));
    AutomationsPreview::shared().setAutomation(std::nullopt);
    settle();
    EXPECT_FALSE(pane->shownEditor());
}

TEST_F(PaneTest, EntryCardReadsTheSubtitleAndOpensTheTab) {
    int opened = 0;
    AutomationsEntry entry(*engine, [&opened] { ++opened; });
    EXPECT_EQ(entry.subtitle().toStdString(), AutomationsPhrases::subtitle({}));
    engine->add(AutomationsPane::untitled());
    EXPECT_EQ(entry.subtitle().toStdString(), AutomationsPhrases::subtitle(engine->items()));
    EXPECT_NE(entry.subtitle().toStdString(), AutomationsPhrases::subtitle({}));
    entry.resize(300, 80);
    QTest::mouseClick(&entry, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
}

TEST_F(PaneTest, TwoHundredAutomationsAndABurstOfKeystrokesKeepTheFileWhole) {
    for (int i = 0; i < 200; ++i)
        engine->add(AutomationsPane::untitled());
    makePane();
    EXPECT_EQ(visible<QWidget>(pane.get(), "automation").size(), 200u);
    pane->open(engine->items()[100].id);
    auto* name = firstShown<GlassField>(&editor(), "name");
    name->editor()->clear();
    QTest::keyClicks(name->editor(), "A long name typed quickly");
    const auto items = stored();
    ASSERT_EQ(items.size(), 200u);
    EXPECT_EQ(items[100].name, "A long name typed quickly");
}

TEST_F(PaneTest, AFieldTakesTheKeyboardAtTheFirstClickAfterAStepIsRemoved) {
    Automation a = AutomationsPane::untitled();
    for (const char* text : {"first", "second", "third"}) {
        AutomationStep step = AutomationEditor::fresh(SK::notice);
        step.text = text;
        a.steps.push_back(step);
    }
    engine->add(a);
    makePane();
    pane->open(engine->items()[0].id);
    settle();
    pane->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
    auto* remove = visible<QAbstractButton>(&editor(), "removeStep").at(1);
    QTest::mouseClick(remove, Qt::LeftButton, {}, remove->rect().center());
    settle();
    ASSERT_EQ(stored()[0].steps.size(), 2u);
    QLineEdit* third = nullptr;
    for (GlassField* field : visible<GlassField>(&editor(), QString()))
        if (field->text() == "third")
            third = field->editor();
    ASSERT_NE(third, nullptr);
    QTest::mouseClick(third, Qt::LeftButton, {}, third->rect().center());
    EXPECT_TRUE(third->hasFocus());
    // Keys go where the keyboard is, as the window system sends them; the click left the
    // cursor after the short text.
    for (char key : std::string("!?"))
        QTest::keyClick(pane->windowHandle(), key);
    EXPECT_EQ(third->text(), "third!?");
    EXPECT_EQ(stored()[0].steps[1].text, "third!?");
}

} // namespace
} // namespace pelmora
