// SPDX-License-Identifier: MIT
#include "CurrentLanguage.h"
#include "island/ClipFiles.h"

#include "panes/SettingsPane.h"

#include "island/Panda3D.h"
#include "island/PandaView.h"

#include "panel/AppModel.h"
#include "panel/PaneViews.h"
#include "panel/RootView.h"
#include "phonelink/CloudCard.h"
#include "spine/SettingsDefaults.h"
#include "system/SystemSnapshot.h"

#include "actions/AIService.h"

#include "host/FileDefaults.h"
#include "host/MemoryKeychain.h"
#include "host/ManualRunLoop.h"
#include "host/MemoryPermissions.h"
#include "host/MemorySoundPlayer.h"
#include "host/XdgPermissions.h"

#include "platform/kit/GlassField.h"
#include "platform/kit/GlassSwitch.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/ToggleRow.h"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void click(QWidget* widget) {
    const QPoint at(widget->width() / 2, widget->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
}

QStringList labels(const QWidget* root) {
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            out << label->text();
    return out;
}

// A panel model on virtual time whose login entries go into a folder of the test's own.
class SettingsPaneTest : public ::testing::Test {
protected:
    SettingsPaneTest() {
        std::filesystem::create_directories(config);
        SettingsDefaults::setStore(&store);
        permissions = std::make_unique<XdgPermissions>(XdgPermissions::Options{"/usr/bin/true", config / "autostart", {}, {}});
        model = std::make_unique<AppModel>(
            AppModel::Hosts{loop, store, nullptr, {"PELMORA"}, "1.2", &player, islandtest::shippedClips(), permissions.get()}, false);
        model->permissions().refresh();
    }
    ~SettingsPaneTest() override {
        // The mascot's renderer, shared by every view, posts the end of its preparation to the
        // loop of the first view drawn, which ends with this test (the program does the same).
        Panda3D::shared().settle();
        pane.reset();
        settle();
        model.reset();
        SettingsDefaults::setStore(nullptr);
        ::chmod(config.c_str(), 0700);
        std::filesystem::remove_all(config);
    }

    // The settings tab in the panel's own view, its AI card over `ai`.
    std::unique_ptr<RootView> panelWithAICard(AIService& ai) {
        PaneViews::add(Pane::settings, [&ai](AppModel& m) -> QWidget* {
            SettingsPane::Cards cards;
            cards.ai = &ai;
            return new SettingsPane(m, std::move(cards));
        });
        model->select(Pane::settings);
        auto root = std::make_unique<RootView>(*model, true, nullptr);
        root->setAttribute(Qt::WA_DontShowOnScreen);
        root->show();
        return root;
    }

    SettingsPane& make(SettingsPane::Cards cards = {}) {
        pane = std::make_unique<SettingsPane>(*model, std::move(cards));
        pane->setFixedWidth(372);
        pane->adjustSize();
        pane->setAttribute(Qt::WA_DontShowOnScreen);
        pane->show();
        settle();
        return *pane;
    }

    std::filesystem::path config =
        std::filesystem::temp_directory_path() / ("pelmora-panes-" + std::to_string(::getpid()));
    MemoryDefaults store;
    ManualRunLoop loop;
    MemorySoundPlayer player{loop};
    std::unique_ptr<XdgPermissions> permissions;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<SettingsPane> pane;
};

} // namespace

TEST_F(SettingsPaneTest, TheCardsStandInTheirOrderAndAnAbsentOneLeavesNoGap) {
    SettingsPane::Cards cards;
    cards.cloud = [] {
        auto* card = new QWidget;
        card->setFixedHeight(40);
        return card;
    };
    SettingsPane& pane = make(std::move(cards));
    std::vector<std::string> names;
    for (const auto& [name, card] : pane.cards())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"language", "cloud", "general", "permissions", "footer"}));
    // 12 points between cards, nothing around them.
    int bottom = -12;
    for (const auto& [name, card] : pane.cards()) {
        EXPECT_EQ(card->y(), bottom + 12) << name;
        EXPECT_EQ(card->width(), 372) << name;
        bottom = card->geometry().bottom() + 1;
    }
}

TEST_F(SettingsPaneTest, TheLanguageTilesSwitchTheApplicationAndGreetOnlyOnAChange) {
    model->hub().pandaVoice().conditions = [] { return PandaVoice::Conditions{true, true, true, false}; };
    loop.advance(5s);
    SettingsPane& pane = make();
    auto* card = static_cast<LanguageCard*>(pane.card("language"));
    auto tiles = card->tiles();
    ASSERT_EQ(tiles.size(), 4u);
    // English and Russian in the first row, Ukrainian and French in the second.
    EXPECT_EQ(tiles[0]->y(), tiles[1]->y());
    EXPECT_LT(tiles[0]->x(), tiles[1]->x());
    EXPECT_EQ(tiles[2]->y(), tiles[3]->y());
    EXPECT_GT(tiles[2]->y(), tiles[0]->y());
    EXPECT_TRUE(tiles[0]->selected());
    EXPECT_EQ(tiles[1]->accessibleName(), "Русский");
    // The tile of the language in use changes nothing.
    click(tiles[0]);
    settle();
    EXPECT_TRUE(player.plays().empty());
    EXPECT_EQ(model->language(), Language::en);
    click(tiles[3]);
    settle();
    EXPECT_EQ(model->language(), Language::fr);
    ASSERT_EQ(player.plays().size(), 1u);
    EXPECT_EQ(player.plays()[0].clip.filename(), "panda-hello.ogg");
    tiles = card->tiles();
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_TRUE(tiles[3]->selected());
    EXPECT_FALSE(tiles[0]->selected());
    // Every card's texts follow at once.
    const QStringList texts = labels(&pane);
    EXPECT_TRUE(texts.contains("Raccourci")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("Saisie et fenêtres")) << texts.join("|").toStdString();
}

TEST_F(SettingsPaneTest, TheMascotShowsWhileItsSettingIsOn) {
    SettingsPane& pane = make();
    auto* card = static_cast<LanguageCard*>(pane.card("language"));
    ASSERT_TRUE(card->mascot());
    // Its box holds the whole square it is drawn in: a shorter one cuts its feet off.
    const auto* mascot = card->mascot();
    EXPECT_GE(mascot->height(), int(std::ceil(mascot->options().size))) << "the mascot is cut at the bottom";
    EXPECT_GE(mascot->width(), int(std::ceil(mascot->options().size)));
    model->hub().settings.islandPanda = false;
    settle();
    EXPECT_FALSE(card->mascot());
    model->hub().settings.islandPanda = true;
    settle();
    EXPECT_TRUE(card->mascot());
}

TEST_F(SettingsPaneTest, TheLoginRowWritesAndRemovesTheAutostartEntry) {
    SettingsPane& pane = make();
    auto* card = static_cast<GeneralCard*>(pane.card("general"));
    const auto entry = config / "autostart" / "pelmora.desktop";
    ASSERT_FALSE(card->loginRow()->glassSwitch()->isOn());
    card->loginRow()->glassSwitch()->click();
    settle();
    ASSERT_TRUE(std::filesystem::exists(entry));
    std::ifstream in(entry);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("--login-launch"), std::string::npos);
    EXPECT_TRUE(card->loginRow()->glassSwitch()->isOn());
    EXPECT_TRUE(card->notices().empty());
    card->loginRow()->glassSwitch()->click();
    settle();
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(card->loginRow()->glassSwitch()->isOn());
}

TEST_F(SettingsPaneTest, AnUnwritableAutostartFolderShowsTheFailureUnderTheRow) {
    // A file where the folder should be: no entry can be written there, whoever runs the test.
    std::ofstream(config / "autostart") << "not a folder";
    SettingsPane& pane = make();
    auto* card = static_cast<GeneralCard*>(pane.card("general"));
    card->loginRow()->glassSwitch()->click();
    settle();
    ASSERT_EQ(card->notices().size(), 1u);
    EXPECT_TRUE(card->notices()[0].starts_with("Couldn't add PELMORA to the programs started at login: "));
    EXPECT_FALSE(card->loginRow()->glassSwitch()->isOn());
}

TEST_F(SettingsPaneTest, TheTaskbarRowIsForcedOnWhileTheTrayIconIsHidden) {
    model->setShowInDock(false);
    SettingsPane& pane = make();
    auto* card = static_cast<GeneralCard*>(pane.card("general"));
    EXPECT_FALSE(card->dockRow()->glassSwitch()->isOn());
    EXPECT_FALSE(card->dockRow()->showsDetail());
    model->setStatusVisible(false);
    settle();
    EXPECT_TRUE(card->dockRow()->glassSwitch()->isOn());
    EXPECT_TRUE(card->dockRow()->showsDetail());
    ASSERT_EQ(card->notices().size(), 1u);
    EXPECT_EQ(card->notices()[0], std::string(model->text(Copy::menuBarHidden)));
    // A tap stores the preference even though the row does not change.
    card->dockRow()->glassSwitch()->click();
    settle();
    EXPECT_TRUE(model->showInDock());
    EXPECT_TRUE(card->dockRow()->glassSwitch()->isOn());
    model->setStatusVisible(true);
    settle();
    EXPECT_TRUE(card->dockRow()->glassSwitch()->isOn());
    EXPECT_FALSE(card->dockRow()->showsDetail());
    EXPECT_TRUE(card->notices().empty());
}

TEST_F(SettingsPaneTest, ARefusedShortcutWarnsAndDimsItsKeyCaps) {
    SettingsPane& pane = make();
    auto* card = static_cast<GeneralCard*>(pane.card("general"));
    EXPECT_EQ(card->shortcutDetail()->text().toStdString(), std::string(model->text(Copy::shortcutDetail)));
    card->keepOpenRow()->glassSwitch()->click();
    settle();
    EXPECT_TRUE(model->pinned());
    model->setHotKeyReady(false);
    settle();
    EXPECT_EQ(card->shortcutDetail()->text().toStdString(), std::string(model->text(Copy::shortcutBusy)));
    auto* dim = static_cast<QGraphicsOpacityEffect*>(card->keyCaps()->graphicsEffect());
    ASSERT_TRUE(dim);
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.45);
}

TEST(PermissionRow, EveryStateHasItsColourWordAndRightSide) {
    struct Case {
        std::optional<PermissionState> state;
        bool action;
        QColor colour;
        Copy word;
        bool offers;
    };
    const Case cases[] = {
        {PermissionState::granted, true, Palette::positive(), Copy::stAllowed, false},
        {PermissionState::denied, true, Palette::warning(), Copy::stOff, true},
        {PermissionState::notDetermined, true, Palette::secondary(), Copy::stNotAsked, true},
        {PermissionState::requiresApproval, true, Palette::warning(), Copy::stApproval, true},
        {std::nullopt, true, Palette::accent(), Copy::stAskEachTime, true},
        {std::nullopt, false, Palette::accent(), Copy::stAskEachTime, false},
        {PermissionState::denied, false, Palette::warning(), Copy::stOff, false},
    };
    MemoryDefaults store;
    SettingsDefaults::setStore(&store);
    ManualRunLoop loop;
    MemoryPermissions host;
    {
        AppModel model(AppModel::Hosts{loop, store, nullptr, {"PELMORA"}, "1.2", nullptr, {}, &host}, false);
        for (const Case& c : cases) {
            EXPECT_EQ(PermissionRow::colour(c.state), c.colour);
            EXPECT_EQ(PermissionRow::word(c.state), c.word);
            PermissionRow row(model, "keyboard", Copy::permScreen, Copy::permScreenUse, c.state,
                              c.action ? std::function<void()>([] {}) : nullptr);
            EXPECT_EQ(row.offersAction(), c.offers);
            // The dot line and the button come together, or neither.
            EXPECT_EQ(row.findChild<QLabel*>("state") != nullptr, c.offers);
            EXPECT_EQ(row.button() != nullptr, c.offers);
            EXPECT_EQ(row.findChild<QWidget*>("badge") != nullptr, !c.offers);
            if (c.offers) {
                EXPECT_EQ(row.button()->shownTitle().toStdString(),
                          std::string(model.text(c.state == PermissionState::notDetermined ? Copy::allow : Copy::openSettings)));
            }
        }
    }
    SettingsDefaults::setStore(nullptr);
}

TEST_F(SettingsPaneTest, ThePermissionsCardFollowsThePermissionCentreAndTheFooterOpensAbout) {
    int about = 0;
    int quit = 0;
    SettingsPane::Cards cards;
    cards.about = [&] { ++about; };
    cards.quit = [&] { ++quit; };
    SettingsPane& pane = make(std::move(cards));
    auto* card = static_cast<PermissionsCard*>(pane.card("permissions"));
    ASSERT_EQ(card->rows().size(), 4u);
    // The administrator row has neither state nor action.
    EXPECT_FALSE(card->rows()[3]->offersAction());
    auto* footer = static_cast<AboutFooter*>(pane.card("footer"));
    EXPECT_EQ(footer->nameButton()->toolTip(), "About PELMORA");
    click(footer->nameButton());
    EXPECT_EQ(about, 1);
    footer->quitButton()->click();
    EXPECT_EQ(quit, 1);
}

// A computer without a lid is never told of closing one: the administrator row names the card
// that asks for the password by its name there, and so does the password prompt.
TEST_F(SettingsPaneTest, WithoutALidThePasswordIsAskedForNeverSleep) {
    SystemSnapshot desk;
    desk.battery.lid = false;
    model->power().update(desk);
    SettingsPane& pane = make();
    const QStringList shown = labels(pane.card("permissions"));
    EXPECT_TRUE(shown.contains("Asked each time you switch “Never sleep” on or off")) << shown.join(" | ").toStdString();
    for (const QString& text : shown)
        EXPECT_FALSE(text.contains("lid", Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_EQ(model->awakePrompt(), "PELMORA needs your password to keep the computer from going to sleep.");
    desk.battery.lid = true;
    model->power().update(desk);
    EXPECT_EQ(model->awakePrompt(), "PELMORA needs your password to keep the computer awake with the lid closed.");
}

TEST_F(SettingsPaneTest, ThePictureShowsTheSelectedTileInTheAccent) {
    for (Language language : kAllLanguages) {
        model->setLanguage(language);
        SettingsPane& pane = make();
        QImage image(pane.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(QColor(28, 27, 26));
        pane.render(&image);
        auto* card = static_cast<LanguageCard*>(pane.card("language"));
        for (LanguageTile* tile : card->tiles()) {
            // The check mark's accent disc at the tile's top right, beside the mark itself.
            const QPoint spot = (tile->mapTo(&pane, QPoint(tile->width() - 3 - 8 - 7, 3 + 8 + 7)) - QPoint(5, 0)) * 2;
            const QColor seen = image.pixelColor(spot);
            const bool accent = std::abs(seen.red() - Palette::accent().red()) < 40 &&
                                std::abs(seen.green() - Palette::accent().green()) < 40 &&
                                std::abs(seen.blue() - Palette::accent().blue()) < 40;
            EXPECT_EQ(accent, tile->language() == language) << rawValue(language) << " " << rawValue(tile->language());
        }
        // Two rows of tiles of one height in every language.
        EXPECT_EQ(card->tiles()[0]->height(), card->tiles()[3]->height());
    }
}

TEST_F(SettingsPaneTest, ACardRebuiltUnderTheKeyboardLeavesThePaneWhereItWas) {
    PaneViews::add(Pane::settings, [](AppModel& m) -> QWidget* { return new SettingsPane(m, {}); });
    model->select(Pane::settings);
    RootView root(*model, true, nullptr);
    root.setAttribute(Qt::WA_DontShowOnScreen);
    root.show();
    // The keyboard goes to the active window only.
    QApplication::setActiveWindow(&root);
    settle();
    auto* scroll = root.paneScroll();
    ASSERT_TRUE(scroll && scroll->widget());
    auto* pane = scroll->widget()->findChild<SettingsPane*>();
    ASSERT_TRUE(pane);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    const int at = 40;
    int tried = 0;
    // Each card in turn: a control of it that takes the keyboard when clicked (a button such
    // as Test), then the card rebuilt, as a click on it or a switch in it does.
    for (const char* name : {"language", "general", "permissions"}) {
        auto* card = dynamic_cast<ModelCard*>(pane->card(name));
        ASSERT_TRUE(card) << name;
        bar->setValue(at);
        settle();
        QWidget* control = nullptr;
        for (QWidget* w : card->findChildren<QWidget*>())
            if (w->isVisible() && (w->focusPolicy() & Qt::ClickFocus)) {
                control = w;
                break;
            }
        if (!control)
            continue;
        ++tried;
        control->setFocus(Qt::MouseFocusReason);
        settle();
        ASSERT_EQ(bar->value(), at);
        card->refresh();
        settle();
        EXPECT_EQ(bar->value(), at) << name << ": the pane moved under the pointer";
    }
    EXPECT_GT(tried, 0);
}

TEST_F(SettingsPaneTest, TestInTheAICardLeavesThePaneWhereItIs) {
    // A model server on this machine that nothing answers for: the test runs until its failure
    // comes back through the loop.
    AIService ai(AIService::Hosts{loop, store, std::make_shared<MemoryKeychain>(), [](std::function<void()> work) { work(); }});
    loop.runPending();
    ai.select(AIService::Provider::ollama);
    ai.setBaseURL("http://127.0.0.1:9/v1");
    ai.setModel("llama3.1");
    const auto root = panelWithAICard(ai);
    QApplication::setActiveWindow(root.get());
    settle();
    QScrollArea* scroll = root->paneScroll();
    ASSERT_TRUE(scroll && scroll->widget());
    auto* pane = scroll->widget()->findChild<SettingsPane*>();
    ASSERT_TRUE(pane);
    auto* card = dynamic_cast<AICard*>(pane->card("ai"));
    ASSERT_TRUE(card);
    auto* test = dynamic_cast<PillButton*>(card->control("test"));
    ASSERT_TRUE(test && test->isEnabled());
    // Scrolled so that Test sits at the foot of the clear part of the view, with the
    // permissions below it out of sight.
    QScrollBar* bar = scroll->verticalScrollBar();
    const int testTop = test->mapTo(scroll->widget(), QPoint(0, 0)).y();
    bar->setValue(testTop + test->height() + 10 - root->unfadedView().bottom());
    settle();
    const int at = bar->value();
    ASSERT_GT(at, 0);
    ASSERT_LT(at, bar->maximum());
    test->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(test, Qt::LeftButton, {}, test->rect().center());
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(card->testing());
    EXPECT_FALSE(test->isEnabled()) << "one test at a time";
    EXPECT_EQ(bar->value(), at) << "the pane moved under the pointer";
    // The failure comes back; the pane still stays, and Test can be pressed again.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (card->testing() && std::chrono::steady_clock::now() < limit) {
        loop.runPending();
        settle();
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_FALSE(card->testing());
    settle();
    EXPECT_EQ(bar->value(), at);
    EXPECT_TRUE(test->isEnabled());
    ASSERT_TRUE(card->status());
    EXPECT_FALSE(card->status()->ok);
}

TEST_F(SettingsPaneTest, AWheelOverTheServiceBoxIsLeftToThePaneAndChoosesNothing) {
    AIService ai(AIService::Hosts{loop, store, std::make_shared<MemoryKeychain>(), [](std::function<void()> work) { work(); }});
    loop.runPending();
    const auto root = panelWithAICard(ai);
    settle();
    QScrollArea* scroll = root->paneScroll();
    ASSERT_TRUE(scroll && scroll->widget());
    auto* box = scroll->widget()->findChild<QComboBox*>("provider");
    ASSERT_TRUE(box);
    const int chosen = box->currentIndex();
    const auto provider = ai.provider();
    // Down by three notches, with the pointer on the box. A wheel the box leaves goes on to the
    // widgets under it, up to the pane's scrolling (a sent event is not passed on by Qt, so that
    // last step is not taken here).
    const QPointF at = QRectF(box->rect()).center();
    QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &wheel);
    settle();
    EXPECT_FALSE(wheel.isAccepted()) << "the box keeps the wheel from the pane";
    EXPECT_EQ(box->currentIndex(), chosen) << "the box shows a service that was not chosen";
    EXPECT_EQ(ai.provider(), provider);
}

TEST_F(SettingsPaneTest, TheSettingsTabCanBeOpenedAtOneOfItsCards) {
    PaneViews::add(Pane::settings, [](AppModel& m) -> QWidget* { return new SettingsPane(m, {}); });
    RootView root(*model, true, nullptr);
    root.setAttribute(Qt::WA_DontShowOnScreen);
    root.show();
    settle();
    model->revealSettings("permissions");
    settle();
    auto* scroll = root.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll && scroll->widget());
    EXPECT_EQ(model->pane(), Pane::settings);
    QWidget* card = scroll->widget()->findChild<QWidget*>("permissions");
    ASSERT_TRUE(card);
    // The card's top is at the top of the view, or the view is at its end.
    const int top = card->mapTo(scroll->widget(), QPoint(0, 0)).y();
    EXPECT_GT(top, 0);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), std::min(top, scroll->verticalScrollBar()->maximum()));
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
}

TEST_F(SettingsPaneTest, TheFieldTabbedToAndThePanesEndStandClearOfTheFadeAboveTheTabBar) {
    // The account card as it is right after "This computer" was chosen: the server starts, the
    // e-mail and password fields wait.
    PaneViews::add(Pane::settings, [this](AppModel& m) -> QWidget* {
        SettingsPane::Cards cards;
        cards.cloud = [this]() -> QWidget* {
            CloudCard::State s;
            s.relay = CloudService::Relay::thisComputer;
            s.localState.kind = LocalCloudServer::State::Kind::starting;
            return new CloudCard(loop, [s] { return s; }, {});
        };
        return new SettingsPane(m, std::move(cards));
    });
    RootView root(*model, true, nullptr);
    root.show();
    root.activateWindow();
    for (int round = 0; round < 100 && QApplication::activeWindow() != &root; ++round)
        QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), &root);
    model->select(Pane::settings);
    settle();
    QScrollArea* scroll = root.paneScroll();
    ASSERT_TRUE(scroll->findChild<QWidget*>("localStarting"));
    auto* email = scroll->widget()->findChild<GlassField*>("email");
    auto* password = scroll->widget()->findChild<GlassField*>("password");
    ASSERT_TRUE(email && password);
    const auto place = [scroll](QWidget* w) { return QRect(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size()); };
    const QRect unfaded = root.unfadedView();
    EXPECT_EQ(unfaded.bottom() + 1, scroll->viewport()->height() - int(RootView::kFadeBottom));
    ASSERT_TRUE(unfaded.contains(place(email))) << "the e-mail field is seen as the tab opens";
    ASSERT_FALSE(unfaded.contains(place(password))) << "the password field starts in the fade";

    // A click in the e-mail field, and Tab on to the password.
    QTest::mouseClick(email->editor(), Qt::LeftButton, {}, email->editor()->rect().center());
    ASSERT_TRUE(email->editor()->hasFocus());
    QTest::keyClick(root.windowHandle(), Qt::Key_Tab);
    settle();
    ASSERT_TRUE(password->editor()->hasFocus());
    EXPECT_TRUE(unfaded.contains(place(password)))
        << place(password).top() << ".." << place(password).bottom() << " outside " << unfaded.top() << ".."
        << unfaded.bottom();
    EXPECT_TRUE(unfaded.contains(place(email))) << "the least scroll keeps the field before it seen";

    // Scrolled to its end, the pane's last card stands clear of the fade too.
    QScrollBar* bar = scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    auto* pane = dynamic_cast<SettingsPane*>(root.paneView());
    ASSERT_TRUE(pane && !pane->cards().empty());
    QWidget* last = pane->cards().back().second;
    EXPECT_LE(place(last).bottom(), unfaded.bottom());
    EXPECT_GT(place(last).bottom(), unfaded.bottom() - 20) << "no more room below than the fade needs";
}

// Settings that cannot reach their file: the island says so at the start and the general card
// keeps a line about it, until a change is saved again.
TEST(SettingsKeepingTest, SettingsThatCannotBeSavedAreToldOnTheIslandAndInTheGeneralCard) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pelmora-keeping-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // A file where the settings' folder should be stops every write, whoever runs the test.
    std::ofstream(folder / "Preferences") << "in the way";
    {
        FileDefaults store(folder / "Preferences" / "defaults.json");
        SettingsDefaults::setStore(&store);
        ManualRunLoop loop;
        MemorySoundPlayer player{loop};
        XdgPermissions permissions(XdgPermissions::Options{"/usr/bin/true", folder / "autostart", {}, {}});
        AppModel model(AppModel::Hosts{loop, store, nullptr, {"PELMORA"}, "1.2", &player, islandtest::shippedClips(),
                                       &permissions},
                       false);
        model.start();
        const auto shown = [&model] { return model.hub().island().notice(); };
        ASSERT_TRUE(shown());
        EXPECT_EQ(shown()->title, "Settings can’t be saved: changes are kept only until PELMORA quits.");
        EXPECT_EQ(shown()->detail, (folder / "Preferences" / "defaults.json").string());
        model.hub().island().dismissNotice();
        {
            SettingsPane pane(model, {});
            pane.setAttribute(Qt::WA_DontShowOnScreen);
            pane.show();
            settle();
            auto* card = static_cast<GeneralCard*>(pane.card("general"));
            ASSERT_EQ(card->notices().size(), 1u);
            EXPECT_EQ(card->notices()[0], "Settings can’t be saved: changes are kept only until PELMORA quits.");
            // The way is cleared; the next change (the pin row) reaches the file.
            std::filesystem::remove(folder / "Preferences");
            card->keepOpenRow()->glassSwitch()->click();
            settle();
            EXPECT_TRUE(card->notices().empty());
            ASSERT_TRUE(shown());
            EXPECT_EQ(shown()->title, "Settings are saved again.");
            EXPECT_TRUE(std::filesystem::exists(folder / "Preferences" / "defaults.json"));
        }
        settle();
        model.shutdown();
        SettingsDefaults::setStore(nullptr);
    }
    std::filesystem::remove_all(folder);
}
