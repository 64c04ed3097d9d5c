// SPDX-License-Identifier: MIT
// The tools tab offscreen: the order of its cards, the utilities card in its states and its form,
// the alerts card with and without alerts, the thresholds' whole numbers, and the toasts the
// utilities' outcomes become.
#include "panes/ToolsPane.h"

#include "automations/AutomationEngine.h"
#include "automations/AutomationsPane.h"
#include "panel/AppModel.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryPermissions.h"
#include "host/MemorySoundPlayer.h"

#include "platform/kit/CardTitle.h"
#include "platform/kit/FineSlider.h"
#include "platform/kit/GlassField.h"
#include "platform/kit/GlassIconButton.h"
#include "platform/kit/GlassSwitch.h"
#include "platform/kit/InlineNotice.h"
#include "platform/kit/PillButton.h"
#include "spine/Language.h"
#include "system/SystemSnapshot.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace pelmora;

namespace toolspane_test {

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The widgets of a kind a person can see in root: a rebuilt card's old surface is hidden until
// it goes.
template <typename T>
QList<T*> shown(const QWidget* root) {
    QList<T*> out;
    // The kit's widgets carry no meta-object of their own, so their kind is asked of C++.
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<T*>(w); t && w->isVisibleTo(root))
            out << t;
    return out;
}
template <typename T>
T* one(const QWidget* root, const QString& name = {}) {
    for (T* w : shown<T>(root))
        if (name.isEmpty() || w->objectName() == name)
            return w;
    return nullptr;
}

// Typing into a field, as a person's keys would.
void type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    edit->insert(text);
}

QStringList labels(const QWidget* root) {
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root))
            out << label->text();
    return out;
}

class ToolsPaneTest : public ::testing::Test {
protected:
    ToolsPaneTest() {
        // The hidden-files key is written to a store of the test's own.
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        setCurrentLanguage(Language::en);
        std::string pattern = (std::filesystem::temp_directory_path() / "tools-pane-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        // No program of this machine is started: the desktop entries are the test's (none).
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (folder / "data").c_str(), 1);
        AppModel::Hosts hosts{loop, store, nullptr, {"PELMORA"}, "1.2", &player};
        hosts.utilitiesFolder = folder;
        hosts.permissions = &permissions;
        model = std::make_unique<AppModel>(std::move(hosts), false);
    }
    ~ToolsPaneTest() override {
        view.reset();
        settle();
        model.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    template <typename View>
    View& show(View* made) {
        view.reset(made);
        view->setFixedWidth(372);
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
        settle();
        return *made;
    }

    std::filesystem::path folder;
    MemoryDefaults store;
    ManualRunLoop loop;
    MemorySoundPlayer player{loop};
    MemoryPermissions permissions;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QWidget> view;
};

TEST_F(ToolsPaneTest, TheAutomationsCardComesFirstThenAlertsThenUtilities) {
    AutomationEngine::Hosts hosts{loop};
    hosts.inMemory = true;
    AutomationEngine engine(std::move(hosts));
    auto& pane = show(new ToolsPane(*model, engine));
    std::vector<QWidget*> cards;
    for (int i = 0; i < pane.layout()->count(); ++i)
        if (QWidget* w = pane.layout()->itemAt(i)->widget())
            cards.push_back(w);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_TRUE(dynamic_cast<AutomationsEntry*>(cards[0]));
    EXPECT_TRUE(dynamic_cast<AlertsCard*>(cards[1]));
    EXPECT_TRUE(dynamic_cast<UtilitiesCard*>(cards[2]));
    model->select(Pane::tools);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(cards[0], &release);
    EXPECT_EQ(model->pane(), Pane::automations);
    view.reset(); // before the engine it shows
}

TEST_F(ToolsPaneTest, TheUtilitiesCardShowsTheGridTheFootnoteOrTheFormAndAddsThroughTheStore) {
    auto& card = show(new UtilitiesCard(*model));
    EXPECT_EQ(shown<UtilityTile>(&card).size(), 7);
    EXPECT_EQ(one<QLabel>(&card, "counter")->text(), "7");
    EXPECT_TRUE(one<Footnote>(&card));
    EXPECT_FALSE(one<Hairline>(&card));
    EXPECT_FALSE(card.form());

    one<GlassIconButton>(&card, "toggleForm")->click();
    settle();
    ASSERT_TRUE(card.form());
    EXPECT_FALSE(one<Footnote>(&card));
    EXPECT_FALSE(card.form()->addButton()->isEnabled());
    QLineEdit* name = card.form()->nameField()->editor();
    name->setFocus();
    type(name, "Backup");
    type(card.form()->targetField()->editor(), "   ");
    settle();
    EXPECT_EQ(card.form()->nameField()->editor(), name) << "typing keeps the field";
    EXPECT_FALSE(card.form()->addButton()->isEnabled());
    type(card.form()->targetField()->editor(), "rsync -a ~/doc /mnt");
    card.form()->commandBox()->click();
    settle();
    EXPECT_TRUE(model->utilities().draftIsCommand());
    EXPECT_TRUE(card.form()->commandBox()->isChecked());
    ASSERT_TRUE(card.form()->addButton()->isEnabled());
    card.form()->addButton()->click();
    settle();
    EXPECT_FALSE(card.form());
    ASSERT_EQ(model->utilities().items().size(), 1u);
    EXPECT_EQ(one<QLabel>(&card, "counter")->text(), "8");
    EXPECT_TRUE(one<Hairline>(&card));
    auto* row = one<CustomUtilityRow>(&card);
    ASSERT_TRUE(row);
    EXPECT_TRUE(labels(&card).contains("Backup"));
    EXPECT_FALSE(row->removeButton()->isVisible()) << "shown only under the pointer";
    row->removeButton()->click();
    settle();
    EXPECT_TRUE(model->utilities().items().empty());
    EXPECT_TRUE(one<Footnote>(&card));
}

TEST(CustomUtilityRowLine, AnApplicationIsNamedByItsEntryAndACommandOrProgramAsTyped) {
    struct Case {
        const char* target;
        bool command;
        const char* line;
    };
    const Case cases[] = {
        {"/tmp/pelmora-sample-desktop-Ab12Cd/applications/org.gnome.DejaDup.desktop", false, "org.gnome.DejaDup.desktop"},
        {"/usr/share/applications/org.gnome.Calculator.desktop", false, "org.gnome.Calculator.desktop"},
        {"/usr/bin/gnote", false, "/usr/bin/gnote"},
        {"cd ~/site && make deploy", true, "cd ~/site && make deploy"},
        {"echo done > /tmp/x.desktop", true, "echo done > /tmp/x.desktop"},
    };
    for (const Case& c : cases) {
        UtilityItem item;
        item.target = c.target;
        item.isCommand = c.command;
        EXPECT_EQ(CustomUtilityRow::line(item), c.line) << c.target;
    }
}

TEST_F(ToolsPaneTest, TheHiddenFilesTileFollowsTheStoreAtOnce) {
    auto& card = show(new UtilitiesCard(*model));
    UtilityTile* hidden = nullptr;
    for (UtilityTile* tile : shown<UtilityTile>(&card))
        if (tile->utility() == BuiltinUtility::hiddenFiles)
            hidden = tile;
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->shownSymbol(), "eye.slash");
    hidden->click();
    EXPECT_TRUE(model->utilities().hiddenFilesVisible());
    ASSERT_TRUE(model->toast());
    EXPECT_EQ(model->toast()->text, "Hidden files are visible");
    settle();
    for (UtilityTile* tile : shown<UtilityTile>(&card)) {
        if (tile->utility() == BuiltinUtility::hiddenFiles) {
            EXPECT_EQ(tile->shownSymbol(), "eye");
        }
    }
}

TEST_F(ToolsPaneTest, TheAlertsCardShowsItsThresholdsOnlyWhileOn) {
    model->alerts().setEnabled(false);
    auto& card = show(new AlertsCard(*model));
    EXPECT_TRUE(shown<ThresholdRow>(&card).isEmpty());
    model->alerts().setEnabled(true);
    settle();
    ASSERT_EQ(shown<ThresholdRow>(&card).size(), 4);
    const QStringList texts = labels(&card);
    for (const char* text : {"Processor above", "Memory above", "Battery below", "Chip above", "90%", "15%", "95°C"})
        EXPECT_TRUE(texts.contains(text)) << text;
    EXPECT_TRUE(one<PillButton>(&card, "sendTest"));
    EXPECT_FALSE(one<PermissionCallout>(&card)) << "notifications are not denied";
    EXPECT_TRUE(card.alertsSwitch()->isOn());
    card.alertsSwitch()->click();
    settle();
    EXPECT_FALSE(model->alerts().enabled());
    EXPECT_TRUE(shown<ThresholdRow>(&card).isEmpty());
}

TEST_F(ToolsPaneTest, ThresholdsAreWholeNumbersRoundedHalfAwayFromZero) {
    const std::pair<double, double> cases[] = {{90.5, 91}, {89.49, 89}, {5.5, 6}, {104.5, 105}, {60, 60}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ThresholdRow::whole(in), out) << in;
}

TEST_F(ToolsPaneTest, OutcomesBecomeToastsInThePanelsLanguage) {
    struct Case {
        UtilityOutcome outcome;
        Language language;
        std::string symbol, text;
        Toast::Tone tone;
    };
    const Case cases[] = {
        {UtilityOutcome::done("Build"), Language::en, "checkmark.circle.fill", "Build finished", Toast::Tone::success},
        {UtilityOutcome::failed("Build", "boom"), Language::en, "xmark.octagon.fill", "Build failed: boom",
         Toast::Tone::danger},
        {UtilityOutcome::couldNotOpen("disk"), Language::en, "exclamationmark.triangle.fill", "Couldn't open disk",
         Toast::Tone::warning},
        {UtilityOutcome::ipCopied("10.0.0.2"), Language::ru, "network", "Скопировано: 10.0.0.2", Toast::Tone::success},
        {UtilityOutcome::hiddenFiles(false), Language::uk, "eye.slash", "Приховані файли сховано", Toast::Tone::info},
        {UtilityOutcome::noAddress(), Language::fr, "wifi.slash", "Pas d’adresse réseau", Toast::Tone::warning},
        {UtilityOutcome::done("Build"), Language::ru, "checkmark.circle.fill", "«Build» выполнено",
         Toast::Tone::success},
        {UtilityOutcome::done("Build"), Language::uk, "checkmark.circle.fill", "«Build» виконано",
         Toast::Tone::success},
        {UtilityOutcome::done("Build"), Language::fr, "checkmark.circle.fill", "« Build » terminé",
         Toast::Tone::success},
        {UtilityOutcome::couldNotOpen("disk"), Language::ru, "exclamationmark.triangle.fill",
         "Не удалось открыть «disk»", Toast::Tone::warning},
        {UtilityOutcome::couldNotOpen("disk"), Language::fr, "exclamationmark.triangle.fill",
         "Impossible d’ouvrir « disk »", Toast::Tone::warning},
        {UtilityOutcome::hiddenFiles(true), Language::uk, "eye", "Приховані файли видно", Toast::Tone::info},
        {UtilityOutcome::hiddenFiles(true), Language::fr, "eye", "Fichiers cachés visibles", Toast::Tone::info},
        {UtilityOutcome::hiddenFiles(false), Language::fr, "eye.slash", "Fichiers cachés masqués", Toast::Tone::info},
    };
    for (const Case& c : cases) {
        const auto toast = AppModel::toastFor(c.outcome, c.language);
        ASSERT_TRUE(toast);
        EXPECT_EQ(toast->symbol, c.symbol) << c.text;
        EXPECT_EQ(toast->text, c.text);
        EXPECT_EQ(toast->tone, c.tone) << c.text;
    }
    EXPECT_FALSE(AppModel::toastFor(UtilityOutcome::silent(), Language::en));
}

TEST_F(ToolsPaneTest, ProgramsHideThePanelFirstAndTheChooserHoldsItOpen) {
    int hides = 0;
    model->onHide = [&] { ++hides; };
    model->run(BuiltinUtility::copyIP);
    model->run(BuiltinUtility::hiddenFiles);
    EXPECT_EQ(hides, 0);
    model->run(BuiltinUtility::disk);
    model->run(BuiltinUtility::displayOff);
    EXPECT_EQ(hides, 2);
    model->launch({"DDDDDDDD-2222-3333-4444-555555555555", "Gone", "/no/such/app", false});
    EXPECT_EQ(hides, 3);
    ASSERT_TRUE(model->toast());
    EXPECT_EQ(model->toast()->text, "Couldn't open Gone");
    model->chooseUtilityApp();
    EXPECT_EQ(model->holdOpen(), 0);
}

TEST_F(ToolsPaneTest, TheCaptureCardAsksForScreenAccessAndCallsItsService) {
    std::vector<std::string> calls;
    CaptureCardLinks links;
    CaptureCardLinks::View view;
    std::function<void()> changed;
    links.read = [&view] { return view; };
    links.shoot = [&](CaptureCardLinks::Mode mode) { calls.push_back("shoot" + std::to_string(int(mode))); };
    links.toggleRecording = [&] { calls.push_back("record"); };
    links.copyLast = [&] { calls.push_back("copy"); };
    links.observe = [&](std::function<void()> f) {
        changed = std::move(f);
        return 1;
    };
    links.unobserve = [&](int) { changed = nullptr; };
    auto& card = show(new CaptureCard(*model, links));
    const auto buttons = shown<CaptureButton>(&card);
    ASSERT_EQ(buttons.size(), 5);
    buttons[0]->click();
    buttons[2]->click();
    buttons[3]->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"shoot0", "shoot2", "record"}));
    auto* callout = one<PermissionCallout>(&card);
    ASSERT_TRUE(callout) << "screen recording was never asked for";
    ASSERT_EQ(callout->buttons().size(), 1u);
    EXPECT_EQ(callout->buttons()[0]->shownTitle(), "Allow");
    EXPECT_FALSE(one<QWidget>(&card, "lastCapture"));

    view.isRecording = true;
    view.last = CaptureCardLinks::Last{"/home/me/shot.final.png", false};
    view.justCopied = true;
    changed();
    settle();
    auto* record = one<CaptureButton>(&card, "record");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->active());
    EXPECT_EQ(record->symbol(), "stop.fill");
    ASSERT_TRUE(one<QWidget>(&card, "lastCapture"));
    EXPECT_TRUE(labels(&card).contains("Last capture"));
    bool copied = false;
    for (GlassIconButton* button : shown<GlassIconButton>(&card))
        if (button->toolTip() == "Copied") {
            button->click();
            copied = true;
        }
    EXPECT_TRUE(copied);
    EXPECT_EQ(calls.back(), "copy");
    this->view.reset(); // before the links, which the card calls as it closes
}

TEST_F(ToolsPaneTest, OnceAskedTheCaptureCardSendsThePersonToTheSettings) {
    CaptureCardLinks links;
    links.read = [] { return CaptureCardLinks::View{}; };
    links.observe = [](std::function<void()>) { return 1; };
    links.unobserve = [](int) {};
    model->permissions().requestScreenRecording();
    ASSERT_EQ(model->permissions().screen(), PermissionState::denied);
    const struct {
        Language language;
        std::string title, message, button;
    } cases[] = {
        {Language::en, "Screen capture",
         "One-click captures need to read the screen, which an X11 session allows. The Toolbar button works without it. Turn PELMORA on "
         "there. This card updates by itself within a few seconds.",
         "Open Settings"},
        {Language::fr, "Capture de l’écran",
         "Les captures en un clic doivent lire l’écran, ce que permet une session X11. La Barre fonctionne sans. "
         "Activez PELMORA dans Réglages : cette carte se met à jour seule en quelques secondes.",
         "Ouvrir Réglages"},
    };
    for (const auto& c : cases) {
        model->setLanguage(c.language);
        permissions.calls.clear();
        auto& card = show(new CaptureCard(*model, links));
        auto* callout = one<PermissionCallout>(&card, "screenAccess");
        ASSERT_TRUE(callout) << c.title;
        EXPECT_EQ(callout->title(), c.title);
        EXPECT_EQ(callout->message(), c.message);
        ASSERT_EQ(callout->buttons().size(), 1u);
        EXPECT_EQ(callout->buttons()[0]->shownTitle().toStdString(), c.button);
        callout->buttons()[0]->click();
        EXPECT_EQ(permissions.calls, std::vector<std::string>{"open:screen"}) << c.title;
    }
    view.reset(); // before the links, which the card calls as it closes
}

TEST_F(ToolsPaneTest, TheAlertsCardSaysWhenNotificationsAreDenied) {
    model->alerts().setEnabled(true);
    const struct {
        NotificationAuthorization system;
        bool callout;
    } cases[] = {
        {NotificationAuthorization::denied, true},
        {NotificationAuthorization::authorized, false},
        {NotificationAuthorization::notDetermined, false},
    };
    for (const auto& c : cases) {
        permissions.notification = c.system;
        model->permissions().refresh();
        loop.runPending();
        permissions.calls.clear();
        auto& card = show(new AlertsCard(*model));
        auto* callout = one<PermissionCallout>(&card, "notificationsCallout");
        EXPECT_EQ(callout != nullptr, c.callout) << int(c.system);
        EXPECT_EQ(shown<ThresholdRow>(&card).size(), 4) << "the thresholds stay";
        if (!callout)
            continue;
        EXPECT_EQ(callout->title(), "Notifications");
        EXPECT_EQ(callout->message(), "Notifications are off for PELMORA.");
        ASSERT_EQ(callout->buttons().size(), 1u);
        EXPECT_EQ(callout->buttons()[0]->shownTitle(), "Open Settings");
        callout->buttons()[0]->click();
        EXPECT_EQ(permissions.calls, std::vector<std::string>{"open:notifications"});
    }
}

TEST_F(ToolsPaneTest, TheBrowserCardShowsTheStepsUntilABrowserConnected) {
    BrowserCardLinks links;
    BrowserCardLinks::View view;
    std::function<void()> changed;
    std::optional<std::optional<std::string>> opened;
    links.read = [&view] { return view; };
    links.openExtensionsPage = [&](std::optional<std::string> browser) { opened = browser; };
    links.observe = [&](std::function<void()> f) {
        changed = std::move(f);
        return 1;
    };
    links.unobserve = [&](int) { changed = nullptr; };
    auto& card = show(new BrowserCard(*model, links));
    EXPECT_TRUE(one<Hairline>(&card));
    EXPECT_TRUE(one<PillButton>(&card, "extensions")->isProminent());
    EXPECT_FALSE(one<QLabel>(&card, "live"));
    one<PillButton>(&card, "extensions")->click();
    ASSERT_TRUE(opened);
    EXPECT_FALSE(*opened);

    view = {true, true, std::nullopt};
    changed();
    settle();
    EXPECT_FALSE(one<Hairline>(&card));
    EXPECT_FALSE(one<PillButton>(&card, "extensions")->isProminent());
    EXPECT_TRUE(one<QLabel>(&card, "live"));
    EXPECT_EQ(one<QLabel>(&card, "state")->text(), "Works in Chrome: sound, keeping awake, pictures, the shelf and downloads");
    this->view.reset(); // before the links, which the card calls as it closes
}

TEST_F(ToolsPaneTest, TheBrowserCardOffersTheBrowsersInstalledEachWithItsSteps) {
    struct Row {
        const char* name;
        std::vector<std::string> browsers;
        std::optional<std::string> connected; // the browser whose host spoke
        std::vector<std::string> buttons;     // their names, "extensions" for the one button
        bool chromiumSteps, firefoxSteps;
    };
    const Row rows[] = {
        {"none found", {}, std::nullopt, {"extensions"}, true, false},
        {"Chromium alone", {"Chromium"}, std::nullopt, {"extensions"}, true, false},
        {"Firefox alone", {"Firefox"}, std::nullopt, {"extensions"}, false, true},
        {"both", {"Chromium", "Google Chrome", "Firefox"}, std::nullopt,
         {"extensions:Chromium", "extensions:Google Chrome", "extensions:Firefox"}, true, true},
        {"both, Chromium connected", {"Chromium", "Firefox"}, "Chromium", {"extensions:Chromium", "extensions:Firefox"},
         false, true},
        {"both, Firefox connected", {"Chromium", "Firefox"}, "Firefox", {"extensions:Chromium", "extensions:Firefox"},
         true, false},
    };
    for (const Row& row : rows) {
        BrowserCardLinks links;
        BrowserCardLinks::View state;
        state.installed = row.connected.has_value();
        state.browser = row.connected;
        state.browsers = row.browsers;
        state.firefoxPackage = "/usr/share/PELMORA/pelmora-bridge.xpi";
        std::vector<std::optional<std::string>> opened;
        links.read = [&state] { return state; };
        links.openExtensionsPage = [&](std::optional<std::string> browser) { opened.push_back(browser); };
        auto& card = show(new BrowserCard(*model, links));
        std::vector<std::string> buttons;
        for (PillButton* button : shown<PillButton>(&card))
            if (button->objectName().startsWith("extensions"))
                buttons.push_back(button->objectName().toStdString());
        EXPECT_EQ(buttons, row.buttons) << row.name;
        const QString texts = labels(&card).join("\n");
        EXPECT_EQ(texts.contains("Load unpacked"), row.chromiumSteps) << row.name;
        EXPECT_EQ(texts.contains("Load Temporary Add-on"), row.firefoxSteps) << row.name;
        EXPECT_EQ(texts.contains("/usr/share/PELMORA/pelmora-bridge.xpi"), row.firefoxSteps) << row.name << ": the .xpi";
        if (!row.connected) {
            EXPECT_TRUE(texts.contains("Firefox")) << row.name << ": the browsers it is for name Firefox";
        }
        if (PillButton* firefox = one<PillButton>(&card, "extensions:Firefox")) {
            EXPECT_EQ(firefox->isProminent(), row.connected != "Firefox") << row.name;
            firefox->click();
            EXPECT_EQ(opened, (std::vector<std::optional<std::string>>{std::string("Firefox")})) << row.name;
        }
        view.reset();
    }
}

// The browsers the program's card finds: those on the PATH, here the test's own folder of them.
class BrowsersOnPath {
public:
    BrowsersOnPath(const std::filesystem::path& folder, std::initializer_list<const char*> programs)
        : m_saved(std::getenv("PATH") ? std::getenv("PATH") : "") {
        std::filesystem::create_directories(folder);
        for (const char* program : programs) {
            std::ofstream(folder / program) << "#!/bin/sh\nexit 0\n";
            std::filesystem::permissions(folder / program, std::filesystem::perms::owner_all);
        }
        ::setenv("PATH", folder.c_str(), 1);
    }
    ~BrowsersOnPath() { ::setenv("PATH", m_saved.c_str(), 1); }
    BrowsersOnPath(const BrowsersOnPath&) = delete;
    BrowsersOnPath& operator=(const BrowsersOnPath&) = delete;

private:
    std::string m_saved;
};

// The browser's toolbar keeps the computer awake on any computer, and speaks of a lid only where
// there is one.
TEST_F(ToolsPaneTest, WithoutALidTheBrowserCardSpeaksOfNone) {
    SystemSnapshot desk;
    desk.battery.lid = false;
    model->power().update(desk);
    BrowserCardLinks links;
    auto& card = show(new BrowserCard(*model, links));
    const QString state = one<QLabel>(&card, "state")->text();
    EXPECT_EQ(state.toStdString(), model->text(Copy::browserIdleNoLid));
    EXPECT_FALSE(state.contains("lid", Qt::CaseInsensitive)) << state.toStdString();
    this->view.reset();
}

TEST_F(ToolsPaneTest, TheProgramsBrowserCardFollowsThePanelModelsLink) {
    const BrowsersOnPath none(folder / "no-browsers", {});
    ToolsFeature::install();
    AutomationEngine::Hosts hosts{loop};
    hosts.inMemory = true;
    AutomationEngine engine(std::move(hosts));
    auto& pane = show(new ToolsPane(*model, engine));
    auto cards = shown<BrowserCard>(&pane);
    ASSERT_EQ(cards.size(), 1u);
    BrowserCard* card = cards.front();
    EXPECT_EQ(one<QLabel>(card, "state")->text().toStdString(), model->text(Copy::browserIdle));
    EXPECT_FALSE(one<QLabel>(card, "live"));

    model->browserLink().mark("Brave Browser");
    settle();
    EXPECT_EQ(one<QLabel>(card, "state")->text(), "Works in Brave Browser: sound, keeping awake, pictures, the shelf and downloads");
    EXPECT_TRUE(one<QLabel>(card, "live"));
    EXPECT_FALSE(one<Hairline>(card));

    model->browserLink().setLive(false);
    settle();
    EXPECT_FALSE(one<QLabel>(card, "live"));
    view.reset(); // before the engine it shows
}

TEST_F(ToolsPaneTest, TheProgramsBrowserCardOffersFirefoxBesideChromiumWhenBothAreInstalled) {
    const BrowsersOnPath both(folder / "browsers", {"chromium", "firefox-esr"});
    ToolsFeature::install();
    AutomationEngine::Hosts hosts{loop};
    hosts.inMemory = true;
    AutomationEngine engine(std::move(hosts));
    auto& pane = show(new ToolsPane(*model, engine));
    auto cards = shown<BrowserCard>(&pane);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_TRUE(one<PillButton>(cards.front(), "extensions:Chromium"));
    EXPECT_TRUE(one<PillButton>(cards.front(), "extensions:Firefox"));
    EXPECT_TRUE(labels(cards.front()).join("\n").contains("Load Temporary Add-on")) << "Firefox's steps";
    view.reset(); // before the engine it shows
}

} // namespace toolspane_test
