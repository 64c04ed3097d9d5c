// SPDX-License-Identifier: MIT
#include "updates/ReleaseNotes.h"
#include "updates/WhatsNew.h"
#include "updates/WhatsNewView.h"

#include "host/DefaultsStore.h"
#include "host/ManualRunLoop.h"
#include "platform/kit/PillButton.h"
#include "spine/Language.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace pelmora;
using Action = ReleaseNote::Action;

namespace {

std::vector<std::string> versions(const std::vector<ReleaseNote>& notes) {
    std::vector<std::string> out;
    for (const auto& note : notes)
        out.push_back(note.version);
    return out;
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Records which targets the items' buttons reached.
struct Recorder {
    std::vector<Action> calls;
    bool model = false;
    bool photo = false;

    WhatsNew::Links links(bool withPhoto = true) {
        WhatsNew::Links l;
        const auto record = [this](Action action) { return [this, action] { calls.push_back(action); }; };
        l.assistant = record(Action::assistant);
        l.features = record(Action::features);
        l.updates = record(Action::updates);
        l.downloadModel = record(Action::downloadModel);
        if (withPhoto)
            l.downloadPhotoModel = record(Action::downloadPhotoModel);
        l.about = record(Action::about);
        l.modelInstalled = [this] { return model; };
        l.photoModelInstalled = [this] { return photo; };
        l.panda = [] { return false; };
        return l;
    }
};

class WhatsNewTest : public ::testing::Test {
protected:
    WhatsNewTest() { WhatsNew::setLinks(recorder.links()); }
    ~WhatsNewTest() override {
        owner.reset();
        settle();
        WhatsNew::setLinks({});
        setCurrentLanguage(Language::en);
    }
    WhatsNew& make(std::string current = "2.17.3") {
        owner = std::make_unique<WhatsNew>(loop, std::move(current), [this] { return reduce; });
        return *owner;
    }

    ManualRunLoop loop;
    MemoryDefaults store;
    Recorder recorder;
    bool reduce = false;
    std::unique_ptr<WhatsNew> owner;
};

} // namespace

TEST(ReleaseNotes, TheTableHoldsEveryNoteAndItemInFourLanguages) {
    const auto& all = ReleaseNotes::all();
    EXPECT_EQ(versions(all), (std::vector<std::string>{"2.17.3", "2.17.2", "2.17.1", "2.17", "2.16.1", "2.16", "2.15", "2.14",
                                                       "2.13.1", "2.13", "2.12", "2.11", "2.9.9", "2.9.7.5", "2.9.7", "2.9.6",
                                                       "2.9.5", "2.9.4", "2.9.3", "2.9.2", "2.9.1", "2.9", "2.8"}));
    std::size_t items = 0;
    for (const auto& note : all) {
        std::set<std::string> ids;
        for (const auto& item : note.items) {
            ++items;
            EXPECT_TRUE(ids.insert(item.id()).second) << item.id();
            for (Language language : {Language::en, Language::ru, Language::uk, Language::fr}) {
                EXPECT_FALSE(item.title.text(language).empty()) << item.id();
                EXPECT_FALSE(item.detail.text(language).empty()) << item.id();
            }
        }
    }
    EXPECT_EQ(items, 43u);
    // The item's id runs the symbol and the English title together.
    EXPECT_EQ(all.front().items.front().id(), "micVoice understands the way you say it");
    const auto& engine = all[21].items[1]; // 2.9: the recommended model
    EXPECT_EQ(engine.action, Action::downloadModel);
    EXPECT_TRUE(engine.engine);
    EXPECT_EQ(all[19].items[0].action, Action::downloadPhotoModel);
    EXPECT_TRUE(all[7].items[0].cloud);
    EXPECT_EQ(std::string(actionTitle(Action::downloadPhotoModel).text(Language::fr)), "Télécharger (138 Mo)");
    EXPECT_EQ(std::string(all[21].items[2].title.text(Language::uk)), "Що нового — після кожного оновлення");
}

TEST(ReleaseNotes, SinceChoosesTheNewestNotesBetweenTwoVersions) {
    struct Case {
        std::optional<std::string> last;
        std::string current;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"2.9.6", "2.17.3", {"2.17.3", "2.17.2", "2.17.1"}},
        {"2.17.1", "2.17.3", {"2.17.3", "2.17.2"}},
        {std::nullopt, "2.17.3", {"2.17.3", "2.17.2"}},
        {"2.17.3", "2.18", {}},
        {std::nullopt, "2.18", {"2.17.3", "2.17.2"}},
        {std::nullopt, "2.9.8", {"2.9.7.5", "2.9.7"}},
        {"2.9", "2.9.1", {"2.9.1"}},
        {std::nullopt, "2.8", {"2.8"}},
        {std::nullopt, "2.7", {}},
        {"2.9.7", "2.9.7.5", {"2.9.7.5"}},
        {"2.9.7.5", "2.9.9", {"2.9.9"}},
        {std::nullopt, "0", {}},
        // A piece with letters counts as 0; empty pieces and extra dots are skipped.
        {"2.9.x", "2.9.1", {"2.9.1"}},
        {"2..9", "2.9.1", {"2.9.1"}},
        {"2.x", "2.9", {"2.9", "2.8"}},
        {std::nullopt, "2.17.3.", {"2.17.3", "2.17.2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(versions(ReleaseNotes::since(c.last, c.current)), c.expected)
            << c.last.value_or("(none)") << " → " << c.current;
    // Notes without items are never shown.
    const std::vector<ReleaseNote> table = {{"3", {}}, {"2", ReleaseNotes::all().front().items}};
    EXPECT_EQ(versions(ReleaseNotes::since(std::nullopt, "3", table)), std::vector<std::string>{"2"});
}

TEST(WhatsNewDue, ChoosesTheNotesOfALaunchAndAlwaysRecordsTheVersion) {
    struct Case {
        const char* name;
        std::optional<DefaultsValue> seen;
        bool ranBefore;
        std::string current;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"update", std::string("2.9.6"), true, "2.17.3", {"2.17.3", "2.17.2", "2.17.1"}},
        {"first run", std::nullopt, false, "2.17.3", {}},
        {"a run before without a seen version", std::nullopt, true, "2.17.3", {"2.17.3", "2.17.2"}},
        {"the same version", std::string("2.17.3"), true, "2.17.3", {}},
        {"a downgrade", std::string("2.17.3"), true, "2.17.1", {}},
        {"past every note", std::string("2.17.3"), true, "2.18", {}},
        {"garbled: a number", std::int64_t{3}, true, "2.17.3", {"2.17.3", "2.17.2"}},
        {"garbled: empty", std::string(), true, "2.17.3", {"2.17.3", "2.17.2"}},
        {"garbled: letters", std::string("abc"), true, "2.9", {"2.9", "2.8"}},
        {"current 0", std::string("2.17.3"), true, "0", {}},
        {"current 0 on a run before", std::nullopt, true, "0", {}},
    };
    for (const Case& c : cases) {
        MemoryDefaults store;
        if (c.seen)
            store.set("whatsNew.seen", *c.seen);
        EXPECT_EQ(versions(WhatsNew::due(c.current, store, c.ranBefore)), c.expected) << c.name;
        EXPECT_EQ(store.text("whatsNew.seen"), c.current) << c.name;
    }
}

TEST(WhatsNewDue, NoteLaunchTellsWhetherSettingsExistedBefore) {
    MemoryDefaults fresh;
    WhatsNew::noteLaunch(fresh);
    EXPECT_FALSE(WhatsNew::updatedThisLaunch());
    EXPECT_TRUE(WhatsNew::due("2.17.3", fresh).empty());

    MemoryDefaults earlier;
    earlier.set("suite.settingsVersion", std::int64_t{1});
    WhatsNew::noteLaunch(earlier);
    EXPECT_TRUE(WhatsNew::updatedThisLaunch());
    EXPECT_EQ(versions(WhatsNew::due("2.17.3", earlier)), (std::vector<std::string>{"2.17.3", "2.17.2"}));
    // Seen now: the next launch of the same version shows nothing.
    EXPECT_TRUE(WhatsNew::due("2.17.3", earlier).empty());
    WhatsNew::noteLaunch(fresh);
}

TEST_F(WhatsNewTest, LaunchedOpensTheDueNotesAfterItsDelay) {
    store.set("whatsNew.seen", std::string("2.17.1"));
    WhatsNew& whatsNew = make();
    whatsNew.launched(store);
    EXPECT_EQ(store.text("whatsNew.seen"), "2.17.3");
    loop.advance(std::chrono::milliseconds(1499));
    EXPECT_EQ(whatsNew.window(), nullptr);
    loop.advance(std::chrono::milliseconds(1));
    ASSERT_NE(whatsNew.window(), nullptr);
    EXPECT_EQ(versions(whatsNew.window()->notes()), (std::vector<std::string>{"2.17.3", "2.17.2"}));
    EXPECT_EQ(whatsNew.window()->title()->text().toStdString(), "What’s new in PELMORA 2.17.3");
    EXPECT_EQ(whatsNew.window()->windowTitle().toStdString(), "What’s new in PELMORA 2.17.3");
    ASSERT_EQ(whatsNew.window()->versionLabels().size(), 1u);
    EXPECT_EQ(whatsNew.window()->versionLabels()[0]->text().toStdString(), "In 2.17.2");
}

TEST_F(WhatsNewTest, NothingDueOpensNothing) {
    store.set("whatsNew.seen", std::string("2.17.3"));
    WhatsNew& whatsNew = make();
    whatsNew.launched(store);
    EXPECT_FALSE(whatsNew.pending());
    loop.advance(std::chrono::seconds(5));
    EXPECT_EQ(whatsNew.window(), nullptr);
    // A version older than every note has nothing to show, even when asked.
    WhatsNew old(loop, "2.7", [] { return false; });
    old.show();
    EXPECT_EQ(old.window(), nullptr);
}

TEST_F(WhatsNewTest, ASecondShowReusesTheOpenWindowAndContinueClosesIt) {
    WhatsNew& whatsNew = make();
    whatsNew.show(std::vector<ReleaseNote>{ReleaseNotes::all()[2]});
    WhatsNewView* first = whatsNew.window();
    ASSERT_NE(first, nullptr);
    // From the settings card, with no notes: the open window comes forward unchanged.
    whatsNew.show();
    whatsNew.show();
    EXPECT_EQ(whatsNew.window(), first);
    EXPECT_EQ(versions(first->notes()), std::vector<std::string>{"2.17.1"});
    EXPECT_TRUE(first->versionLabels().empty());
    first->done()->click();
    EXPECT_EQ(whatsNew.window(), nullptr);
    settle();
    // The next show builds a new window, with the newest notes.
    whatsNew.show();
    ASSERT_NE(whatsNew.window(), nullptr);
    EXPECT_EQ(versions(whatsNew.window()->notes()), (std::vector<std::string>{"2.17.3", "2.17.2"}));
}

TEST_F(WhatsNewTest, ItemButtonsCloseTheWindowAndReachTheirTargets) {
    struct Case {
        std::string version;
        std::size_t item;
        Action action;
        std::string symbol;
    };
    const std::vector<Case> cases = {
        {"2.17.3", 0, Action::features, "arrow.right"},   {"2.14", 0, Action::updates, "arrow.right"},
        {"2.15", 0, Action::about, "arrow.right"},        {"2.8", 0, Action::assistant, "arrow.right"},
        {"2.9", 1, Action::downloadModel, "arrow.down.circle"},
        {"2.9.2", 0, Action::downloadPhotoModel, "arrow.down.circle"},
    };
    WhatsNew& whatsNew = make();
    for (const Case& c : cases) {
        const auto& all = ReleaseNotes::all();
        const auto note = std::find_if(all.begin(), all.end(), [&](const auto& n) { return n.version == c.version; });
        ASSERT_NE(note, all.end());
        recorder.calls.clear();
        whatsNew.show(std::vector<ReleaseNote>{*note});
        ASSERT_NE(whatsNew.window(), nullptr) << c.version;
        PillButton* button = whatsNew.window()->cards()[c.item]->button();
        ASSERT_NE(button, nullptr) << c.version;
        EXPECT_EQ(button->shownTitle().toStdString(), std::string(actionTitle(c.action).text()));
        button->click();
        EXPECT_EQ(whatsNew.window(), nullptr) << c.version;
        settle();
        EXPECT_EQ(recorder.calls, std::vector<Action>{c.action}) << c.version;
    }
    // Items without an action have no button.
    whatsNew.show(std::vector<ReleaseNote>{ReleaseNotes::all()[5]});
    EXPECT_EQ(whatsNew.window()->cards()[0]->button(), nullptr);
    whatsNew.close();
    settle();
}

TEST_F(WhatsNewTest, DownloadButtonsHideOnceTheirModelIsThereAndMissingTargetsHideTheirs) {
    const auto& all = ReleaseNotes::all();
    const std::vector<ReleaseNote> notes = {all[19], all[21]}; // 2.9.2 and 2.9
    WhatsNew& whatsNew = make();
    const auto buttons = [&] {
        whatsNew.show(notes);
        const auto& cards = whatsNew.window()->cards();
        std::vector<bool> shown;
        for (auto* card : cards)
            shown.push_back(card->button() != nullptr);
        whatsNew.close();
        settle();
        return shown;
    };
    EXPECT_EQ(buttons(), (std::vector<bool>{true, true, true, false}));
    recorder.model = true;
    EXPECT_EQ(buttons(), (std::vector<bool>{true, true, false, false}));
    recorder.photo = true;
    EXPECT_EQ(buttons(), (std::vector<bool>{false, true, false, false}));
    // Without a photo model download to lead to: no button, nothing breaks.
    recorder.photo = false;
    WhatsNew::setLinks(recorder.links(false));
    EXPECT_EQ(buttons(), (std::vector<bool>{false, true, false, false}));
    WhatsNew::setLinks({});
    EXPECT_EQ(buttons(), (std::vector<bool>{false, false, false, false}));
}

TEST_F(WhatsNewTest, CardsComeInOneAfterAnotherOnTheLoop) {
    const auto& all = ReleaseNotes::all();
    WhatsNew& whatsNew = make();
    whatsNew.show(std::vector<ReleaseNote>{all[0], all[1], all[2]});
    WhatsNewView* view = whatsNew.window();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->cards().size(), 4u);
    EXPECT_EQ(view->versionLabels().size(), 2u);
    EXPECT_TRUE(view->shown());
    for (auto* card : view->cards()) {
        EXPECT_EQ(card->presence(), 0);
        EXPECT_EQ(card->offset(), WhatsNewCard::kRise);
    }
    EXPECT_DOUBLE_EQ(view->iconScale(), 0.8);
    const std::vector<int> delays = {120, 190, 260, 330};
    int elapsed = 0;
    for (std::size_t k = 0; k < delays.size(); ++k) {
        EXPECT_EQ(view->entranceDelay(int(k)), std::chrono::milliseconds(delays[k]));
        loop.advance(std::chrono::milliseconds(delays[k] - 1 - elapsed));
        EXPECT_FALSE(view->entering(k)) << k;
        loop.advance(std::chrono::milliseconds(1));
        EXPECT_TRUE(view->entering(k)) << k;
        elapsed = delays[k];
    }
    whatsNew.close();
    settle();
}

TEST_F(WhatsNewTest, ReducedMotionShowsEverythingAtOnceAndIsFixedPerWindow) {
    reduce = true;
    WhatsNew& whatsNew = make();
    whatsNew.show();
    WhatsNewView* view = whatsNew.window();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->still());
    EXPECT_DOUBLE_EQ(view->iconScale(), 1);
    for (auto* card : view->cards()) {
        EXPECT_EQ(card->presence(), 1);
        EXPECT_EQ(card->offset(), 0);
    }
    // Switched while the window is open: this window stays still, the next one moves.
    reduce = false;
    loop.advance(std::chrono::seconds(1));
    EXPECT_TRUE(view->still());
    for (auto* card : view->cards())
        EXPECT_EQ(card->presence(), 1);
    whatsNew.close();
    settle();
    whatsNew.show();
    EXPECT_FALSE(whatsNew.window()->still());
}

// After an update the window says the update is installed; opened by hand from the settings it
// speaks of the recent versions, in each language.
TEST_F(WhatsNewTest, OpenedByHandItDoesNotClaimAnUpdateWasInstalled) {
    store.set("whatsNew.seen", std::string("2.17.1"));
    {
        WhatsNew& whatsNew = make();
        whatsNew.launched(store);
        loop.advance(std::chrono::seconds(2));
        ASSERT_NE(whatsNew.window(), nullptr);
        EXPECT_EQ(whatsNew.window()->subtitle()->text().toStdString(), "The update is installed. Here’s what changed.");
        whatsNew.close();
        settle();
    }
    const std::pair<Language, const char*> rows[] = {
        {Language::en, "Here’s what changed in recent versions."},
        {Language::ru, "Вот что изменилось в последних версиях."},
        {Language::uk, "Ось що змінилося в останніх версіях."},
        {Language::fr, "Voici ce qui a changé dans les dernières versions."},
    };
    for (const auto& [language, text] : rows) {
        setCurrentLanguage(language);
        WhatsNew& whatsNew = make();
        whatsNew.show();
        ASSERT_NE(whatsNew.window(), nullptr);
        EXPECT_EQ(whatsNew.window()->subtitle()->text().toStdString(), text) << text;
        whatsNew.close();
        settle();
    }
    setCurrentLanguage(Language::en);
}

TEST_F(WhatsNewTest, TheWindowSpeaksTheCurrentLanguage) {
    setCurrentLanguage(Language::ru);
    WhatsNew& whatsNew = make();
    whatsNew.show();
    ASSERT_NE(whatsNew.window(), nullptr);
    EXPECT_EQ(whatsNew.window()->title()->text().toStdString(), "Что нового в PELMORA 2.17.3");
    EXPECT_EQ(whatsNew.window()->versionLabels()[0]->text().toStdString(), "В версии 2.17.2");
    EXPECT_EQ(whatsNew.window()->done()->shownTitle().toStdString(), "Продолжить");
    whatsNew.close();
    settle();
}

// A short list of notes makes a short window, its last card just above Continue, with the
// column's margins the same on both sides; a long one fills the window's most and scrolls.
TEST_F(WhatsNewTest, TheWindowIsAsTallAsItsNotesUpToItsMost) {
    const auto& all = ReleaseNotes::all();
    for (Language language : {Language::en, Language::ru, Language::uk, Language::fr}) {
        setCurrentLanguage(language);
        WhatsNewView shortList(loop, {all[0]}, {}, true);
        shortList.setAttribute(Qt::WA_DontShowOnScreen);
        shortList.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(shortList.width(), WhatsNewView::kWidth);
        EXPECT_LT(shortList.height(), WhatsNewView::kHeight);
        const QWidget* last = shortList.cards().back();
        const int lastBottom = last->mapTo(&shortList, QPoint(0, last->height())).y();
        const int doneTop = shortList.done()->mapTo(&shortList, QPoint(0, 0)).y();
        EXPECT_GT(doneTop, lastBottom);
        EXPECT_LE(doneTop - lastBottom, 60) << "no empty band under the notes";
        for (const QWidget* card : shortList.cards()) {
            const int left = card->mapTo(&shortList, QPoint(0, 0)).x();
            EXPECT_EQ(shortList.width() - (left + card->width()), left) << "the column sits in the middle";
        }
        WhatsNewView longList(loop, all, {}, true);
        EXPECT_EQ(longList.height(), WhatsNewView::kHeight);
    }
    setCurrentLanguage(Language::en);
}

TEST_F(WhatsNewTest, ThePictureShowsTheTwoNewestNotesOrNothingWhenNoneIsDue) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path path = folder.path().toStdString();
    EXPECT_TRUE(WhatsNewRender::dump(loop, path, "2.7"));
    EXPECT_FALSE(std::filesystem::exists(path / "panels-whats-new.png"));
    EXPECT_TRUE(WhatsNewRender::dump(loop, path, "2.17.3"));
    QImage picture(QString::fromStdString((path / "panels-whats-new.png").string()));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), 1080);
    EXPECT_LE(picture.height(), 1320);
    // The background colour fills the corner; the cards draw lighter inside the column.
    const QColor corner = picture.pixelColor(2, 2);
    EXPECT_NEAR(corner.redF(), 0.11, 0.01);
    // Into a folder that is a file: false, and nothing else breaks.
    EXPECT_FALSE(WhatsNewRender::dump(loop, path / "panels-whats-new.png" / "x", "2.17.3"));
}
