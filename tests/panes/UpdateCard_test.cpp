// SPDX-License-Identifier: MIT
#include "CurrentLanguage.h"
#include "island/ClipFiles.h"

#include "panes/SettingsPane.h"
#include "updates/UpdatePhrases.h"
#include "updates/Updater.h"
#include "updates/WhatsNew.h"
#include "updates/WhatsNewView.h"

#include "panel/AppModel.h"
#include "spine/SettingsDefaults.h"

#include "host/ManualRunLoop.h"
#include "host/MemorySoundPlayer.h"

#include "platform/kit/PillButton.h"

#include <QApplication>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

void settleCard() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class UpdateCardTest : public ::testing::Test {
protected:
    UpdateCardTest() {
        SettingsDefaults::setStore(&store);
        model = std::make_unique<AppModel>(
            AppModel::Hosts{loop, store, nullptr, {"PELMORA"}, "1.2", &player, islandtest::shippedClips(), nullptr}, false);
        UpdaterOptions options;
        options.feed = "https://127.0.0.1:1/updates/latest.json"; // nothing answers there
        options.publicKey = std::string(64, 'a');
        updater = std::make_unique<Updater>(loop, store, options);
    }
    ~UpdateCardTest() override {
        card.reset();
        settleCard();
        updater.reset();
        model.reset();
        SettingsDefaults::setStore(nullptr);
    }
    UpdateCard& make() {
        card = std::make_unique<UpdateCard>(*model, *updater);
        card->setFixedWidth(372);
        card->adjustSize();
        card->setAttribute(Qt::WA_DontShowOnScreen);
        card->show();
        settleCard();
        return *card;
    }

    MemoryDefaults store;
    ManualRunLoop loop;
    MemorySoundPlayer player{loop};
    std::unique_ptr<AppModel> model;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<UpdateCard> card;
};

} // namespace

TEST_F(UpdateCardTest, EveryStateHasItsLineAndButtonInEveryLanguage) {
    using State = Updater::State;
    struct Case {
        State state;
        std::string line;          // in English
        std::optional<Phrase> button; // none while busy
        bool prominent;
    };
    const std::string site = std::string(UpdatePhrases::failed.en());
    const std::vector<Case> cases = {
        {State::idle(), "Installs in place and keeps your settings and permissions.", UpdatePhrases::check, false},
        {State::checking(), "Checking…", std::nullopt, false},
        {State::upToDate(), "You have the latest version", UpdatePhrases::check, false},
        {State::available("2.4.1"), "PELMORA is out: 2.4.1", UpdatePhrases::update, true},
        {State::downloading("2.4.1"), "Downloading 2.4.1…", std::nullopt, false},
        {State::installing("2.4.1"), "Installing — PELMORA will reopen", std::nullopt, false},
        {State::failed(), site, UpdatePhrases::check, false},
        {State::failed(State::Problem::offline),
         "No connection to the update server. Check that this computer is online, then try again.",
         UpdatePhrases::check, false},
        {State::failed(State::Problem::notNewer),
         "Update refused: the downloaded copy is not the newer version the release announced. PELMORA is unchanged.",
         UpdatePhrases::check, false},
    };
    for (Language language : kAllLanguages) {
        model->setLanguage(language);
        test::CurrentLanguage current{language};
        for (const Case& c : cases) {
            updater->preview(c.state);
            UpdateCard& shown = make();
            const std::string line = shown.statusLine()->text().toStdString();
            if (language == Language::en) {
                EXPECT_EQ(line, c.line);
            }
            EXPECT_EQ(line, UpdateCard::status(c.state));
            // What's new stands in every state; without the window's owner it is hidden.
            ASSERT_NE(shown.whatsNewButton(), nullptr);
            EXPECT_EQ(shown.whatsNewButton()->shownTitle().toStdString(), std::string(WhatsNewPhrases::open.text(language)));
            EXPECT_FALSE(shown.whatsNewButton()->isVisible());
            EXPECT_EQ(shown.versionLine()->text().toStdString(),
                      std::string(UpdatePhrases::version.text(language)) + " " + Updater::current());
            if (!c.button) {
                EXPECT_EQ(shown.button(), nullptr) << line;
                continue;
            }
            ASSERT_NE(shown.button(), nullptr) << line;
            EXPECT_EQ(shown.button()->shownTitle().toStdString(), std::string(c.button->text(language)));
            EXPECT_EQ(shown.button()->isProminent(), c.prominent);
            // The picture holds the button inside the card.
            QImage image(shown.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            shown.render(&image);
            EXPECT_TRUE(shown.rect().contains(shown.button()->geometry().center())) << line;
        }
    }
    // The versions follow the texts with one blank, also where the text has no colon.
    EXPECT_EQ(UpdateCard::status(State::available("3")), std::string(UpdatePhrases::available.text()) + " 3");
}

TEST_F(UpdateCardTest, CheckStartsAVisibleCheckAndTheCardFollowsTheState) {
    UpdateCard& shown = make();
    ASSERT_NE(shown.button(), nullptr);
    shown.button()->click();
    EXPECT_EQ(updater->state(), Updater::State::checking());
    settleCard();
    EXPECT_EQ(shown.button(), nullptr);
    EXPECT_EQ(shown.statusLine()->text().toStdString(), std::string(UpdatePhrases::checking.text()));
    updater->preview(Updater::State::failed());
    settleCard();
    ASSERT_NE(shown.button(), nullptr);
    EXPECT_EQ(shown.statusLine()->text().toStdString(), std::string(UpdatePhrases::failed.text()));
}

// Every failure is read in full at the card's width: the line wraps, nothing is cut off.
TEST_F(UpdateCardTest, FailuresAreShownWholeInEveryLanguage) {
    using State = Updater::State;
    for (Language language : kAllLanguages) {
        model->setLanguage(language);
        test::CurrentLanguage current{language};
        for (const State& state : {State::failed(), State::failed(State::Problem::offline),
                                   State::failed(State::Problem::notNewer)}) {
            updater->preview(state);
            UpdateCard& shown = make();
            QLabel* line = shown.statusLine();
            ASSERT_TRUE(line->wordWrap());
            EXPECT_EQ(line->text().toStdString(), UpdateCard::status(state));
            EXPECT_GE(line->height(), line->heightForWidth(line->width())) << line->text().toStdString();
            const QRect placed(line->mapTo(&shown, QPoint(0, 0)), line->size());
            EXPECT_TRUE(shown.rect().contains(placed)) << line->text().toStdString();
            ASSERT_NE(shown.button(), nullptr);
            const QRect button(shown.button()->mapTo(&shown, QPoint(0, 0)), shown.button()->size());
            EXPECT_FALSE(button.intersects(placed)) << line->text().toStdString();
        }
    }
}

// A build without a feed and a key of its own: the package manager updates it, there is nothing
// to check, and the card never asks.
TEST_F(UpdateCardTest, WithoutAFeedAndAKeyThePackageManagerUpdates) {
    UpdaterOptions none;
    updater = std::make_unique<Updater>(loop, store, none);
    for (Language language : kAllLanguages) {
        model->setLanguage(language);
        test::CurrentLanguage current{language};
        UpdateCard& shown = make();
        EXPECT_EQ(shown.statusLine()->text().toStdString(), std::string(UpdatePhrases::packaged.text(language)));
        EXPECT_EQ(shown.button(), nullptr);
        EXPECT_GE(shown.statusLine()->height(), shown.statusLine()->heightForWidth(shown.statusLine()->width()));
    }
    EXPECT_EQ(UpdatePhrases::packaged.en(), "PELMORA is updated the way it was installed: through your package manager.");
    updater->check(false);
    EXPECT_EQ(updater->state(), Updater::State::idle());
}

TEST_F(UpdateCardTest, TheCardStandsAfterTheGeneralCard) {
    SettingsPane::Cards cards;
    cards.updater = updater.get();
    SettingsPane pane(*model, std::move(cards));
    std::vector<std::string> names;
    for (const auto& [name, widget] : pane.cards())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"language", "general", "updates", "permissions", "footer"}));
}

TEST_F(UpdateCardTest, WhatsNewOpensTheNewestNotes) {
    {
        // A version older than every note: nothing to open, no button.
        WhatsNew early(loop, "0.1.0", [] { return true; });
        EXPECT_FALSE(make().whatsNewButton()->isVisible());
        card.reset();
    }
    WhatsNew whatsNew(loop, "2.17.3", [] { return true; });
    UpdateCard& shown = make();
    ASSERT_NE(shown.whatsNewButton(), nullptr);
    EXPECT_TRUE(shown.whatsNewButton()->isVisible());
    EXPECT_TRUE(shown.rect().contains(shown.whatsNewButton()->geometry().center()));
    shown.whatsNewButton()->click();
    ASSERT_NE(whatsNew.window(), nullptr);
    ASSERT_FALSE(whatsNew.window()->notes().empty());
    EXPECT_EQ(whatsNew.window()->notes().front().version, "2.17.3");
    // Pressed again while open: the same window.
    WhatsNewView* first = whatsNew.window();
    shown.whatsNewButton()->click();
    EXPECT_EQ(whatsNew.window(), first);
    whatsNew.close();
    settleCard();
}
