// SPDX-License-Identifier: MIT
// The editor's fields, offscreen: each reads its binding, writes each choice through it at once
// and shows stored values that match no choice as they are; the dialogs and the shortcuts
// program stand in only at the hosts' seams (the program is a real child process).
#include "automations/AutomationFields.h"

#include "automations/AutomationsPhrases.h"
#include "actions/ActionEngine.h"
#include "host/ManualRunLoop.h"
#include "platform/Shell.h"
#include "platform/kit/FineSlider.h"
#include "platform/kit/GlassField.h"
#include "platform/kit/GlassSegmented.h"
#include "spine/FeatureGroup.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using App = ostrel::Workspace::Application;

template <typename T> struct Held {
    T value;
    Binding<T> binding() {
        return {[this] { return value; }, [this](T v) { value = std::move(v); }};
    }
};

void choose(MenuButton* button, const QString& text) {
    QAction* entry = button->entry(text);
    ASSERT_NE(entry, nullptr) << text.toStdString();
    entry->trigger();
}

QStringList entries(MenuButton* button) {
    QStringList out;
    for (QAction* action : button->menu()->actions())
        if (!action->isSeparator())
            out << action->text();
    return out;
}

// The first descendant of that type (the kit's widgets carry no meta-object of their own).
template <typename T> T* first(const QWidget* root, const QString& name = {}) {
    for (QWidget* w : root->findChildren<QWidget*>(name))
        if (auto* t = dynamic_cast<T*>(w))
            return t;
    return nullptr;
}

QStringList shownTexts(const QWidget* root) {
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (!label->isHidden())
            out << label->text();
    return out;
}

class FieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelmora-autofields-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        hosts.loop = &loop;
        hosts.home = "/home/ada";
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(root, error);
    }
    void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    fs::path root;
    ManualRunLoop loop;
    FieldHosts hosts;
};

TEST_F(FieldsTest, TimeFieldKeepsTheOtherPartOfTheTime) {
    struct Case {
        std::int64_t stored;
        const char* hour;
        const char* minute;
        std::optional<int> chooseHour;
        std::optional<int> chooseMinute;
        std::int64_t result;
    };
    const Case cases[] = {
        {450, "07", "30", 18, std::nullopt, 1110},
        {1110, "18", "30", std::nullopt, 5, 1085},
        {1439, "23", "59", std::nullopt, 55, 1435},
        {1500, "01", "00", 2, std::nullopt, 120},
        {1500, "01", "00", std::nullopt, 10, 1510},
        {32, "00", "32", std::nullopt, std::nullopt, 32},
    };
    for (const Case& c : cases) {
        Held<std::int64_t> minutes{c.stored};
        TimeField field(minutes.binding());
        EXPECT_EQ(field.hourText(), c.hour) << c.stored;
        EXPECT_EQ(field.minuteText(), c.minute) << c.stored;
        EXPECT_EQ(entries(field.hours()).size(), 24);
        EXPECT_EQ(entries(field.minutes()).last(), "55");
        if (c.chooseHour)
            choose(field.hours(), QString::asprintf("%02d", *c.chooseHour));
        if (c.chooseMinute)
            choose(field.minutes(), QString::asprintf("%02d", *c.chooseMinute));
        EXPECT_EQ(minutes.value, c.result) << c.stored;
    }
}

TEST_F(FieldsTest, WeekdayFieldTogglesAndSortsDays) {
    Held<std::vector<std::int64_t>> days{{}};
    WeekdayField field(days.binding());
    EXPECT_TRUE(field.hintShown());
    const std::vector<std::pair<int, std::vector<std::int64_t>>> taps{{3, {3}}, {1, {1, 3}}, {3, {1}}, {1, {}}};
    for (const auto& [day, expected] : taps) {
        QTest::mouseClick(field.day(day), Qt::LeftButton);
        EXPECT_EQ(days.value, expected) << day;
        EXPECT_EQ(field.hintShown(), expected.empty());
    }
    EXPECT_EQ(WeekdayField::toggled({5, 1}, 3), (std::vector<std::int64_t>{1, 3, 5}));
    EXPECT_EQ(WeekdayField::toggled({5, 1}, 5), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(WeekdayField::toggled({2, 2}, 2), (std::vector<std::int64_t>{}));
}

TEST_F(FieldsTest, PercentFieldWritesMultiplesOfFiveAndShowsStoredValues) {
    const std::pair<double, std::int64_t> positions[] = {{22.4, 20}, {22.5, 25}, {97.5, 100}, {100, 100}, {2.4, 0}, {-3, 0}, {130, 100}};
    for (const auto& [x, expected] : positions)
        EXPECT_EQ(PercentField::snap(x), expected) << x;
    Held<std::int64_t> value{33};
    PercentField field(value.binding());
    EXPECT_EQ(field.shown(), "33%");
    EXPECT_EQ(value.value, 33);
}

TEST_F(FieldsTest, AppFieldListsOrdinaryAppsByNameAndTakesOtherAppsFromDesktopEntries) {
    const std::vector<App> apps{
        {1, std::string("safari"), std::string("org.safari"), false, false, true},
        {2, std::string("Mail"), std::string("org.mail"), false, false, true},
        {3, std::string("arc"), std::string("org.arc"), false, false, true},
        {4, std::string("PELMORA"), std::string("com.pelmora.menu"), false, false, true},
        {5, std::string("daemon"), std::string("org.daemon"), false, false, false},
        {6, std::string("nameless"), std::nullopt, false, false, true},
        {7, std::nullopt, std::string("org.bare"), false, false, true},
        {8, std::string("Mail"), std::string("org.mail2"), false, false, true},
    };
    const auto listed = AppField::running(apps, "com.pelmora.menu");
    const std::vector<AppField::App> expected{
        {"arc", "org.arc"}, {"Mail", "org.mail"}, {"Mail", "org.mail2"}, {"org.bare", "org.bare"}, {"safari", "org.safari"}};
    EXPECT_EQ(listed, expected);

    Held<std::string> id{""};
    Held<std::string> label{""};
    hosts.applications = [apps] { return apps; };
    AppField field(id.binding(), label.binding(), hosts);
    EXPECT_EQ(field.title(), AutomationsPhrases::chooseApp.text());
    EXPECT_EQ(entries(&field).last(), AutomationsPhrases::otherApp.text().data());
    choose(&field, "arc");
    EXPECT_EQ(id.value, "org.arc");
    EXPECT_EQ(label.value, "arc");
    EXPECT_EQ(field.title(), "arc");

    const fs::path folder = root / "applications";
    write(folder / "kde" / "konsole.desktop", "[Desktop Entry]\nType=Application\nName=Konsole\nExec=konsole\n");
    write(folder / "gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
    write(folder / "link.desktop", "[Desktop Entry]\nType=Link\nName=Site\n");
    write(folder / "bad.desktop", std::string("[Desktop Entry]\nType=Application\nName=B\xff\xfe\n"));
    write(folder / "locked.desktop", "[Desktop Entry]\nType=Application\nName=Locked\n");
    ::chmod((folder / "locked.desktop").c_str(), 0);
    hosts.applicationFolders = {folder};
    std::optional<fs::path> picked;
    hosts.chooseDesktopEntry = [&picked] { return picked; };
    for (const char* refused : {"gone.desktop", "link.desktop", "bad.desktop", "locked.desktop"}) {
        if (std::string(refused) == "locked.desktop" && ::geteuid() == 0)
            continue;
        picked = folder / refused;
        field.chooseOther();
        EXPECT_EQ(id.value, "org.arc") << refused;
    }
    picked.reset(); // cancelled
    field.chooseOther();
    EXPECT_EQ(id.value, "org.arc");
    picked = folder / "kde" / "konsole.desktop";
    field.chooseOther();
    EXPECT_EQ(id.value, "kde-konsole");
    EXPECT_EQ(label.value, "Konsole");
    // An entry outside the applications folders keeps its file's name as its id.
    write(root / "elsewhere" / "tool.desktop", "[Desktop Entry]\nType=Application\nName=Tool\n");
    EXPECT_EQ(AppField::readEntry(root / "elsewhere" / "tool.desktop", {folder}), (AppField::App{"Tool", "tool"}));

    // A stored id without a label is shown by its id.
    Held<std::string> bareId{"org.gnome.Nautilus"};
    Held<std::string> noLabel{""};
    AppField bare(bareId.binding(), noLabel.binding(), hosts);
    EXPECT_EQ(bare.title(), "org.gnome.Nautilus");
}

TEST_F(FieldsTest, FeatureFieldShowsTheCatalogueAndKeepsTheOtherHalf) {
    const FeatureGroup& first = FeatureGroup::all().front();
    Held<std::string> id{first.main.id};
    Held<bool> on{true};
    FeatureField field(id.binding(), on.binding());
    EXPECT_EQ(field.menu()->title(), first.main.title.text());
    // Every switch of the catalogue is offered, the groups' main switches among them.
    const QStringList offered = entries(field.menu());
    for (const FeatureGroup& group : FeatureGroup::all())
        EXPECT_TRUE(offered.contains(QString::fromUtf8(group.main.title.text().data(), qsizetype(group.main.title.text().size()))));
    // "Turn off" is the second segment.
    field.onOff()->resize(field.onOff()->sizeHint().expandedTo(QSize(200, 32)));
    QTest::mouseClick(field.onOff(), Qt::LeftButton, {}, field.onOff()->segmentRect(1).center().toPoint());
    EXPECT_FALSE(on.value);
    EXPECT_EQ(id.value, first.main.id);
    const FeatureGroup& last = FeatureGroup::all().back();
    choose(field.menu(), QString::fromUtf8(last.main.title.text().data(), qsizetype(last.main.title.text().size())));
    EXPECT_EQ(id.value, last.main.id);
    EXPECT_FALSE(on.value);

    Held<std::string> unknown{"noSuchSwitch"};
    FeatureField stale(unknown.binding(), on.binding());
    EXPECT_EQ(stale.menu()->title(), AutomationsPhrases::chooseFeature.text());
    EXPECT_EQ(unknown.value, "noSuchSwitch");
}

TEST_F(FieldsTest, ActionFieldOffersSuiteActionsThenFileActions) {
    ActionRegistry::setSuiteActions([] {
        return std::vector<ActionDefinition>{ActionDefinition::instant("timer.5", PhraseValue("Timer", "Timer", "Timer", "Timer"), "timer", [] {})};
    });
    ActionRegistry::setCatalog([] {
        auto text = ActionDefinition::task("text.upper", PhraseValue("Upper", "Upper", "Upper", "Upper"), "textformat",
                                           [](const ActionContext&, std::shared_ptr<ActionRun>, std::optional<std::string>, auto) {});
        text.accepts = {ActionInput::text};
        auto both = text;
        both.id = "file.zip";
        both.title = PhraseValue("Compress", "Compress", "Compress", "Compress");
        both.accepts = {ActionInput::text, ActionInput::file};
        return std::vector<ActionDefinition>{text, both};
    });
    hosts.actionTitle = [](const ActionDefinition& action) {
        return action.id.starts_with("timer.") ? action.title.text() + " 5" : action.title.text();
    };
    Held<std::string> id{"gone.action"};
    ActionField field(id.binding(), hosts);
    EXPECT_EQ(field.title(), AutomationsPhrases::chooseAction.text());
    EXPECT_EQ(field.symbol(), "wand.and.rays");
    const QStringList offered = entries(&field);
    EXPECT_TRUE(offered.contains("Timer 5"));
    EXPECT_TRUE(offered.contains("Compress"));
    EXPECT_FALSE(offered.contains("Upper"));
    choose(&field, "Compress");
    EXPECT_EQ(id.value, "file.zip");
    EXPECT_EQ(field.title(), "Compress");
    ActionRegistry::setSuiteActions(nullptr);
    ActionRegistry::setCatalog(nullptr);
}

TEST_F(FieldsTest, SoundAgentAndDeviceFieldsWriteTheirChoice) {
    std::vector<std::string> played;
    hosts.playSound = [&played](const std::string& name) { played.push_back(name); };
    Held<std::string> sound{""};
    SoundField soundField(sound.binding(), hosts);
    EXPECT_EQ(soundField.title(), "complete");
    EXPECT_EQ(sound.value, "");
    EXPECT_EQ(entries(&soundField).size(), 14);
    choose(&soundField, "dialog-information");
    EXPECT_EQ(sound.value, "dialog-information");
    EXPECT_EQ(played, std::vector<std::string>{"dialog-information"});
    Held<std::string> oddSound{"Chime"};
    EXPECT_EQ(SoundField(oddSound.binding(), hosts).title(), "Chime");

    for (const auto& [stored, shown] : std::vector<std::pair<std::string, std::string>>{
             {"", std::string(AutomationsPhrases::anyAgent.text())}, {"robot", std::string(AutomationsPhrases::anyAgent.text())}, {"codex", "Codex"}}) {
        Held<std::string> kind{stored};
        AgentField agent(kind.binding());
        EXPECT_EQ(agent.title(), shown) << stored;
        choose(&agent, QString::fromUtf8(AutomationsPhrases::anyAgent.text().data()));
        EXPECT_EQ(kind.value, "");
    }
    Held<std::string> agentKind{""};
    AgentField agent(agentKind.binding());
    choose(&agent, "Cursor");
    EXPECT_EQ(agentKind.value, "cursor");

    // No sound service: an empty menu, and typing still works.
    Held<std::string> device{"Desk Speakers"};
    DeviceField none(device.binding(), "prompt", hosts);
    EXPECT_TRUE(entries(none.list()).isEmpty());
    none.field()->editor()->clear();
    QTest::keyClicks(none.field()->editor(), "Head");
    EXPECT_EQ(device.value, "Head");
    hosts.outputs = [] { return std::vector<std::string>{"Built-in Audio Analog Stereo", "USB Headset"}; };
    DeviceField listed(device.binding(), "prompt", hosts);
    choose(listed.list(), "USB Headset");
    EXPECT_EQ(device.value, "USB Headset");
    EXPECT_EQ(listed.field()->text(), "USB Headset");
}

TEST_F(FieldsTest, FolderFieldShowsHomeAsTildeAndKeepsThePathWhenCancelled) {
    struct Case {
        std::string stored;
        QString shown;
    };
    const Case cases[] = {{"~/Downloads", "~/Downloads"}, {"/home/ada/Music", "~/Music"}, {"  ~/Pictures  ", "~/Pictures"},
                          {"/mnt/disk", "/mnt/disk"}, {"", QString::fromUtf8(AutomationsPhrases::chooseFolder.text().data())}};
    ::setenv("HOME", "/home/ada", 1);
    for (const Case& c : cases) {
        Held<std::string> path{c.stored};
        FolderField field(path.binding(), hosts);
        EXPECT_EQ(field.shown(), c.shown) << c.stored;
    }
    Held<std::string> path{"~/Downloads"};
    std::optional<fs::path> answer;
    fs::path asked;
    hosts.chooseFolder = [&](const fs::path& start) {
        asked = start;
        return answer;
    };
    FolderField field(path.binding(), hosts);
    QTest::mouseClick(&field, Qt::LeftButton);
    EXPECT_EQ(asked, "/home/ada/Downloads");
    EXPECT_EQ(path.value, "~/Downloads");
    answer = "/media/usb/Inbox";
    field.choose();
    EXPECT_EQ(path.value, "/media/usb/Inbox");
    answer = "/home/ada/Documents/Scans";
    field.choose();
    EXPECT_EQ(path.value, "~/Documents/Scans");
}

TEST_F(FieldsTest, ShortcutFieldListsWhatTheProgramPrinted) {
    EXPECT_EQ(ShortcutField::names("Zebra\n\napple\nBackup\n"), (std::vector<std::string>{"Backup", "Zebra", "apple"}));
    EXPECT_EQ(ShortcutField::names("  padded \n\n\n"), (std::vector<std::string>{"  padded "}));

    const fs::path program = root / "shortcuts";
    write(program, "#!/bin/sh\n[ \"$1\" = list ] || exit 2\nprintf 'Zebra\\n\\napple\\nBackup\\n'\n");
    ::chmod(program.c_str(), 0755);
    const auto read = [](fs::path file) {
        return [file]() -> std::optional<std::string> {
            auto output = Shell::run(file.string(), {"list"}, 10);
            return output ? std::optional(output->text) : std::nullopt;
        };
    };
    const auto waitLoaded = [](ShortcutField& field) {
        while (!field.loaded())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    Held<std::string> name{"typed"};
    hosts.listShortcuts = read(program);
    {
        ShortcutField field(name.binding(), hosts);
        // Until the program answered, the menu has only the inert line.
        const QStringList before = entries(field.list());
        EXPECT_EQ(before, QStringList{QString::fromUtf8(AutomationsPhrases::noShortcuts.text().data())});
        field.show();
        waitLoaded(field);
        EXPECT_EQ(field.shortcuts(), (std::vector<std::string>{"Backup", "Zebra", "apple"}));
        EXPECT_EQ(entries(field.list()), (QStringList{"Backup", "Zebra", "apple"}));
        choose(field.list(), "Zebra");
        EXPECT_EQ(name.value, "Zebra");
        EXPECT_EQ(field.field()->text(), "Zebra");
    }
    // No program, or one that prints what is not UTF-8: nothing listed, typing still works.
    const fs::path garbled = root / "garbled";
    write(garbled, "#!/bin/sh\nprintf 'ok\\n\\377\\376\\n'\n");
    ::chmod(garbled.c_str(), 0755);
    for (const fs::path& file : {root / "missing", garbled}) {
        hosts.listShortcuts = read(file);
        ShortcutField field(name.binding(), hosts);
        field.show();
        waitLoaded(field);
        EXPECT_TRUE(field.shortcuts().empty()) << file;
        EXPECT_FALSE(field.list()->menu()->actions().front()->isEnabled());
        QTest::keyClicks(field.field()->editor(), "!");
        EXPECT_EQ(name.value, "Zebra!");
        name.value = "Zebra";
        field.field()->setText("Zebra");
    }
}

TEST_F(FieldsTest, FieldGroupsShowTheFieldsOfTheKind) {
    using TK = AutomationTrigger::Kind;
    using CK = AutomationCondition::Kind;
    using SK = AutomationStep::Kind;
    for (TK kind : {TK::powerConnected, TK::powerDisconnected}) {
        AutomationTrigger t;
        t.kind = kind;
        Held<AutomationTrigger> trigger{t};
        EXPECT_TRUE(TriggerFields(trigger.binding(), hosts).isHidden());
    }
    for (CK kind : {CK::onPower, CK::onBattery}) {
        AutomationCondition c;
        c.kind = kind;
        Held<AutomationCondition> condition{c};
        EXPECT_TRUE(ConditionFields(condition.binding(), hosts).isHidden());
    }
    // The device field's prompt follows the place it is in.
    AutomationTrigger connected;
    connected.kind = TK::deviceConnected;
    Held<AutomationTrigger> device{connected};
    TriggerFields triggerFields(device.binding(), hosts);
    EXPECT_EQ(first<GlassField>(&triggerFields)->editor()->placeholderText().toStdString(), AutomationsPhrases::anyDevice.text());
    AutomationCondition output;
    output.kind = CK::outputIs;
    Held<AutomationCondition> outputCondition{output};
    ConditionFields conditionFields(outputCondition.binding(), hosts);
    EXPECT_EQ(first<GlassField>(&conditionFields)->editor()->placeholderText().toStdString(), AutomationsPhrases::deviceName.text());
    // Typing goes into the bound member only.
    QTest::keyClicks(first<GlassField>(&triggerFields)->editor(), "USB");
    EXPECT_EQ(device.value.text, "USB");
    EXPECT_EQ(device.value.kind, TK::deviceConnected);

    // A time-between condition: two times on one line with a dash.
    AutomationCondition between;
    between.kind = CK::timeBetween;
    between.number = 540;
    between.number2 = 1080;
    Held<AutomationCondition> betweenHeld{between};
    ConditionFields betweenFields(betweenHeld.binding(), hosts);
    EXPECT_EQ(first<TimeField>(&betweenFields, "from")->hourText(), "09");
    EXPECT_EQ(first<TimeField>(&betweenFields, "to")->hourText(), "18");
    EXPECT_TRUE(shownTexts(&betweenFields).contains("—"));
    choose(first<TimeField>(&betweenFields, "to")->hours(), "20");
    EXPECT_EQ(betweenHeld.value.number2, 1200);
    EXPECT_EQ(betweenHeld.value.number, 540);

    // The file hint shows under the two file steps only, and only without a file trigger.
    const QString hint = QString::fromUtf8(AutomationsPhrases::needsFileTrigger.text().data());
    for (SK kind : AutomationStep::allKinds())
        for (bool fileTrigger : {false, true}) {
            AutomationStep s;
            s.kind = kind;
            Held<AutomationStep> step{s};
            StepFields fields(step.binding(), fileTrigger, hosts);
            const bool expected = !fileTrigger && (kind == SK::renameFile || kind == SK::moveFile);
            EXPECT_EQ(shownTexts(&fields).contains(hint), expected) << AutomationStep::rawValue(kind);
        }
    // The link and rename prompts are the same in every language.
    AutomationStep link;
    link.kind = SK::openURL;
    Held<AutomationStep> linkStep{link};
    StepFields linkFields(linkStep.binding(), false, hosts);
    EXPECT_EQ(first<GlassField>(&linkFields)->editor()->placeholderText(), QString::fromUtf8("https://\u2026"));

    // A rename pattern that would hide its files says, while it is typed, that the dots go.
    const QString dots = QString::fromUtf8(AutomationsPhrases::leadingDots.text().data());
    AutomationStep rename;
    rename.kind = SK::renameFile;
    Held<AutomationStep> renameStep{rename};
    StepFields renameFields(renameStep.binding(), true, hosts);
    EXPECT_FALSE(shownTexts(&renameFields).contains(dots));
    QTest::keyClicks(first<GlassField>(&renameFields)->editor(), "../{name}");
    EXPECT_EQ(renameStep.value.text, "../{name}");
    EXPECT_TRUE(shownTexts(&renameFields).contains(dots));
    first<GlassField>(&renameFields)->editor()->selectAll();
    QTest::keyClicks(first<GlassField>(&renameFields)->editor(), "{n} {name}");
    EXPECT_FALSE(shownTexts(&renameFields).contains(dots));
}

TEST_F(FieldsTest, WaitStepperCountsInFivesThenThirtiesWithinRange) {
    std::vector<std::int64_t> up;
    for (std::int64_t n = 5; n < 600; n = StepFields::waitStep(n, true))
        up.push_back(n);
    EXPECT_EQ(up[10], 55);
    EXPECT_EQ(up[11], 60);
    EXPECT_EQ(up[12], 90);
    EXPECT_EQ(StepFields::waitStep(600, true), 600);
    EXPECT_EQ(StepFields::waitStep(60, false), 30);
    EXPECT_EQ(StepFields::waitStep(30, false), 25);
    EXPECT_EQ(StepFields::waitStep(5, false), 1);
    EXPECT_EQ(StepFields::waitStep(57, true), 62);
    EXPECT_EQ(StepFields::waitStep(62, true), 92);
    EXPECT_EQ(StepFields::waitStep(0, true), 5);
    EXPECT_EQ(StepFields::waitStep(700, false), 600);

    // A stored value outside the range is shown as it is until a press.
    AutomationStep wait;
    wait.kind = AutomationStep::Kind::wait;
    wait.number = 0;
    Held<AutomationStep> step{wait};
    StepFields fields(step.binding(), false, hosts);
    EXPECT_TRUE(shownTexts(&fields).contains(QString::fromStdString(AutomationsPhrases::seconds(0))));
    EXPECT_EQ(step.value.number, 0);
    QTest::mouseClick(first<QAbstractButton>(&fields, "waitUp"), Qt::LeftButton);
    EXPECT_EQ(step.value.number, 5);
    QTest::mouseClick(first<QAbstractButton>(&fields, "waitDown"), Qt::LeftButton);
    EXPECT_EQ(step.value.number, 1);
}

TEST_F(FieldsTest, RowButtonsActOnlyWhileEnabled) {
    int pressed = 0;
    std::unique_ptr<RowButton> off(MoveButton::make("chevron.up", false, [&pressed] { ++pressed; }));
    std::unique_ptr<RowButton> on(RemoveButton::make([&pressed] { ++pressed; }));
    QTest::mouseClick(off.get(), Qt::LeftButton);
    EXPECT_EQ(pressed, 0);
    QTest::mouseClick(on.get(), Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(on->symbol(), "xmark");
}

} // namespace
} // namespace pelmora
