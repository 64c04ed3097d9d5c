// SPDX-License-Identifier: MIT
// The features pane drawn offscreen: tallies, the callout, search, opening cards and every switch.
#include "PanelFixture.h"

#include "spine/FeatureGroup.h"
#include "panel/FeaturePhrases.h"
#include "panel/FeaturesPane.h"
#include "spine/FeatureRows.h"

#include "host/MemoryHotKeys.h"
#include "platform/HotKeyCenter.h"

#include "platform/kit/GlassField.h"
#include "platform/kit/GlassSwitch.h"
#include "platform/kit/InlineNotice.h"
#include "platform/kit/PillButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

#include <set>

#include <gmock/gmock.h>

using namespace pelmora;
using ::testing::ElementsAre;

namespace {

class FeaturesPaneTest : public test::PanelFixture {
protected:
    FeaturesPane& pane() {
        if (!m_pane) {
            model->start();
            m_pane = std::make_unique<FeaturesPane>(*model, model->hub());
            m_pane->resize(372, 800);
        }
        return *m_pane;
    }
    const FeaturesPane::CardView& card(const std::string& id) {
        for (const auto& c : pane().cards())
            if (c.group == id)
                return c;
        ADD_FAILURE() << "no card " << id;
        return pane().cards().front();
    }
    std::vector<std::string> cardIds() {
        std::vector<std::string> ids;
        for (const auto& c : pane().cards())
            ids.push_back(c.group);
        return ids;
    }
    void type(const QString& text) {
        auto* editor = pane().searchField()->editor();
        editor->selectAll();
        editor->del();
        for (QChar c : text)
            editor->insert(QString(c));
        // insert() reports through textEdited only for user input; the field reports edits.
        QMetaObject::invokeMethod(editor, "textEdited", Q_ARG(QString, editor->text()));
        settle();
    }

    std::unique_ptr<FeaturesPane> m_pane;
};

TEST_F(FeaturesPaneTest, DefaultsShowFortySevenOfSixtyFiveAndTheGroupsCounts) {
    EXPECT_EQ(pane().overviewTitle(), "47 of 65 turned on");
    EXPECT_DOUBLE_EQ(pane().ringFraction(), 47.0 / 65.0);
    EXPECT_EQ(pane().callout(), nullptr);
    EXPECT_EQ(pane().cards().size(), 12u);
    EXPECT_EQ(card("island").subtitle, "17 of 17 on");
    EXPECT_EQ(card("island").footer, "Options · 16");
    EXPECT_FALSE(card("island").expanded);
    EXPECT_EQ(card("voice").subtitle, "Say “PELMORA” and what to do. Heard on this computer only.") << "a group that is off shows its detail";
    EXPECT_EQ(card("widgets").footer, "Options · 0");
    EXPECT_EQ(model->subtitle(Pane::features), "") << "the panel's controller supplies the tally";
}

// A detail longer than two lines at the card's width shows two whole lines, the second ending
// in "…", with the whole text as the tooltip; it is never cut through a line.
TEST_F(FeaturesPaneTest, ALongDetailShowsTwoWholeLinesNeverCutOnes) {
    pane().setAttribute(Qt::WA_DontShowOnScreen);
    pane().show();
    settle();
    // As tall as the cards want, as in the panel's scrolling column.
    for (int width : {372, 300, 900}) {
        SCOPED_TRACE(width);
        pane().resize(width, 3000);
        settle();
        const QLabel* label = card("voice").subtitleLabel;
        ASSERT_TRUE(label);
        const QString shown = label->text();
        const QRect room = label->contentsRect();
        const QRect needed =
            label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000), Qt::AlignLeft | Qt::TextWordWrap, shown);
        EXPECT_LE(needed.height(), room.height()) << "every line shown whole: " << shown.toStdString();
        EXPECT_LE(shown.count('\n'), 1) << shown.toStdString();
        const QString full = card("voice").subtitle;
        if (shown.endsWith(QChar(0x2026))) {
            EXPECT_EQ(label->toolTip(), full);
            EXPECT_TRUE(full.startsWith(shown.section('\n', 0, 0)));
        } else {
            EXPECT_EQ(QString(shown).replace('\n', ' '), full);
        }
    }
}

// Off by default, the voice group shows its detail, and in the panel it is read whole in every
// language: two lines at the panel's width without an ellipsis.
TEST_F(FeaturesPaneTest, TheVoiceDetailIsReadWholeInThePanelInEveryLanguage) {
    for (Language language : {Language::en, Language::ru, Language::uk, Language::fr}) {
        SCOPED_TRACE(int(language));
        model->setLanguage(language);
        m_pane.reset();
        pane().setAttribute(Qt::WA_DontShowOnScreen);
        pane().show();
        pane().resize(372, 3000);
        settle();
        const QLabel* label = card("voice").subtitleLabel;
        ASSERT_TRUE(label);
        EXPECT_EQ(QString(label->text()).replace('\n', ' '), card("voice").subtitle) << label->text().toStdString();
    }
    model->setLanguage(Language::en);
}

TEST_F(FeaturesPaneTest, WithoutAccessibilityTheCalloutAndWarningsShowUntilThoseGroupsAreOff) {
    permissions.trusted = false;
    pane();
    ASSERT_NE(pane().callout(), nullptr);
    ASSERT_EQ(pane().callout()->buttons().size(), 1u);
    for (const char* id : {"windows", "clipboard", "commands"}) {
        EXPECT_TRUE(card(id).warning) << id;
        EXPECT_EQ(card(id).warningTip, "Windows, clipboard and command features need input and window access to work.");
    }
    EXPECT_FALSE(card("faceUnlock").warning) << "off by default";
    EXPECT_FALSE(card("island").warning);

    pane().callout()->buttons()[0]->click();
    EXPECT_THAT(permissions.calls, ::testing::Contains("prompt"));

    for (const char* id : {"windows", "clipboard", "commands"}) {
        card(id).mainSwitch->click();
        settle();
    }
    EXPECT_EQ(pane().callout(), nullptr);
    EXPECT_FALSE(card("windows").warning);
}

TEST_F(FeaturesPaneTest, SearchForSnapListsTheWindowsCardOpenWithItsMainRowAndTwoOptions) {
    type("Snap");
    ASSERT_THAT(cardIds(), ElementsAre("windows"));
    EXPECT_TRUE(card("windows").expanded);
    EXPECT_THAT(card("windows").rows, ElementsAre("switcher", "snapping", "edgeSnap"));
    EXPECT_EQ(card("windows").subtitle, "7 of 10 on") << "the header counts every switch of the group";
    EXPECT_FALSE(pane().showsNothingNote());
    type("zzz");
    EXPECT_TRUE(pane().cards().empty());
    EXPECT_TRUE(pane().showsNothingNote());
}

TEST_F(FeaturesPaneTest, AnOpenedCardKeepsThePaneAsWideAsThePlaceItIsIn) {
    // As in the panel: the pane in a column narrower than its rows would like, whose long notes
    // wrap there.
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    scroll.setFrameShape(QFrame::NoFrame);
    scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* place = new QWidget;
    auto* column = new QVBoxLayout(place);
    column->setContentsMargins(0, 0, 0, 0);
    model->start();
    auto* pane = new FeaturesPane(*model, model->hub());
    column->addWidget(pane);
    column->addStretch(1);
    scroll.setWidget(place);
    scroll.resize(330, 600);
    scroll.show();
    settle();
    ASSERT_EQ(pane->width(), 330);
    const auto windows = [pane]() -> const FeaturesPane::CardView& {
        return *std::find_if(pane->cards().begin(), pane->cards().end(),
                             [](const FeaturesPane::CardView& c) { return c.group == "windows"; });
    };
    ASSERT_FALSE(windows().expanded);
    static_cast<QAbstractButton*>(windows().footerButton)->click();
    // Right after the rebuild, before any layout pass of the place: in the panel none may come
    // to put the pane back.
    pane->rebuildNow();
    ASSERT_TRUE(windows().expanded);
    EXPECT_GT(pane->sizeHint().width(), 330) << "the rows would like more room than the place has";
    EXPECT_EQ(pane->width(), 330) << "the opened card widened the pane past its place";
    settle();
    EXPECT_EQ(pane->width(), 330);
    EXPECT_GE(pane->height(), pane->heightForWidth(330)) << "the opened card has its whole height";
}

TEST_F(FeaturesPaneTest, CyrillicSearchInTheRussianPanel) {
    model->setLanguage(Language::ru);
    pane();
    type("ОКНА");
    EXPECT_THAT(cardIds(), ElementsAre("windows"));
    EXPECT_EQ(card("windows").footer, "Скрыть опции");
    EXPECT_EQ(pane().overviewTitle(), "Включено 47 из 65");
}

TEST_F(FeaturesPaneTest, AGroupsOwnRowEndsItsOpenedCard) {
    // The row a feature brings is made afresh for each opened card, told whether the group is on.
    std::vector<bool> made;
    int hidden = 0;
    model->onHide = [&hidden] { ++hidden; };
    FeatureRows::add("musicStage", [&made](const FeatureRows::Place& place) -> QWidget* {
        made.push_back(place.enabled);
        if (place.hidePanel)
            place.hidePanel();
        return new QLabel("own", place.parent);
    }, true);
    EXPECT_EQ(card("musicStage").ownRow, nullptr) << "closed";
    click(card("musicStage").header);
    settle();
    ASSERT_NE(card("musicStage").ownRow, nullptr);
    EXPECT_EQ(static_cast<QLabel*>(card("musicStage").ownRow)->text(), "own");
    EXPECT_EQ(card("widgets").ownRow, nullptr) << "no row brought for it";
    model->hub().settings.musicStage = false;
    settle();
    EXPECT_EQ(made, (std::vector<bool>{true, false}));
    EXPECT_EQ(hidden, 2);
    FeatureRows::remove("musicStage");
    pane().rebuildNow();
    EXPECT_EQ(card("musicStage").ownRow, nullptr);
}

TEST_F(FeaturesPaneTest, AnOptionTheDesktopCannotCarryOutShowsWhyOffAndInert) {
    ASSERT_TRUE(model->hub().settings.greenButton.get());
    FeatureRows::setUnavailable("greenButton", [] { return std::string("Cannot act here"); });
    type(" ");
    const auto& view = card("windows");
    const auto at = std::find(view.rows.begin(), view.rows.end(), "greenButton");
    ASSERT_NE(at, view.rows.end());
    const std::size_t i = std::size_t(at - view.rows.begin());
    EXPECT_FALSE(view.rowViews[i]->isEnabled());
    EXPECT_FALSE(view.rowSwitches[i]->isOn()) << "shown off although the stored setting is on";
    bool said = false;
    for (const QLabel* text : view.rowViews[i]->findChildren<QLabel*>())
        said = said || text->text() == "Cannot act here";
    EXPECT_TRUE(said) << "the row does not say why";
    EXPECT_TRUE(model->hub().settings.greenButton.get()) << "the setting is kept for a desktop that can";
    const std::size_t quit = std::size_t(std::find(view.rows.begin(), view.rows.end(), "quitGuard") - view.rows.begin());
    ASSERT_LT(quit, view.rows.size());
    EXPECT_TRUE(view.rowViews[quit]->isEnabled()) << "the other options stay as they were";
    FeatureRows::clearUnavailable("greenButton");
    pane().rebuildNow();
    const auto& again = card("windows");
    EXPECT_TRUE(again.rowViews[std::size_t(std::find(again.rows.begin(), again.rows.end(), "greenButton") - again.rows.begin())]
                    ->isEnabled());
}

TEST_F(FeaturesPaneTest, HeaderAndFooterClicksOpenCardsAndASearchKeepsThemOpen) {
    click(card("island").header);
    settle();
    EXPECT_TRUE(card("island").expanded);
    EXPECT_EQ(card("island").rows.size(), 17u) << "main row and 16 options";
    EXPECT_EQ(card("island").footer, "Hide options");
    static_cast<QAbstractButton*>(card("island").footerButton)->click();
    settle();
    EXPECT_FALSE(card("island").expanded);

    type("   ");
    EXPECT_EQ(pane().cards().size(), 12u);
    EXPECT_TRUE(card("sound").expanded) << "blanks expand every card";
    click(card("sound").header);
    settle();
    EXPECT_TRUE(card("sound").expanded);
    type("");
    EXPECT_TRUE(card("sound").expanded) << "the remembered state shows once the field is empty";
    EXPECT_FALSE(card("island").expanded);
}

TEST_F(FeaturesPaneTest, TheAssistantCardHasNoMainRowAndOptionsOfAnOffGroupAreDimmed) {
    type(" ");
    EXPECT_THAT(card("assistant").rows, ElementsAre("assistantHotkey"));
    EXPECT_THAT(card("widgets").rows, ElementsAre("widgets"));
    const auto& voice = card("voice");
    ASSERT_EQ(voice.rows.size(), 3u);
    EXPECT_TRUE(voice.rowViews[0]->isEnabled()) << "the main row stays enabled";
    EXPECT_FALSE(voice.rowViews[1]->isEnabled());
    EXPECT_FALSE(voice.rowViews[2]->isEnabled());
}

TEST_F(FeaturesPaneTest, EverySwitchOfTheCatalogueTogglesItsSettingAndTheTallyFollows) {
    type(" ");
    // Every group on first, so that every option takes clicks.
    for (const auto& group : FeatureGroup::all()) {
        if (!group.main.read(model->hub().settings)) {
            card(group.id).mainSwitch->click();
            settle();
        }
    }
    for (const auto& group : FeatureGroup::all()) {
        // The island's "AI agents" is the agents group's main switch too.
        if (!group.main.read(model->hub().settings)) {
            card(group.id).mainSwitch->click();
            settle();
        }
        EXPECT_TRUE(group.main.read(model->hub().settings)) << group.id;
        for (std::size_t i = 0; i < group.options.size(); ++i) {
            const FeatureItem& item = group.options[i];
            const bool before = item.read(model->hub().settings);
            const int tally = FeatureTally(model->hub().settings).on;
            const auto& view = card(group.id);
            const auto at = std::find(view.rows.begin(), view.rows.end(), item.id);
            ASSERT_NE(at, view.rows.end()) << item.id;
            GlassSwitch* sw = view.rowSwitches[std::size_t(at - view.rows.begin())];
            EXPECT_EQ(sw->isOn(), before) << item.id;
            sw->click();
            settle();
            EXPECT_NE(item.read(model->hub().settings), before) << item.id;
            EXPECT_EQ(store.boolean("suite." + std::string((model->hub().settings.*item.key).name())), !before);
            if (item.id != "islandAgents") {
                EXPECT_EQ(FeatureTally(model->hub().settings).on, tally + (before ? -1 : 1)) << item.id;
            }
        }
    }
    const auto& island = card("island");
    EXPECT_EQ(island.subtitle, "2 of 17 on") << "every option of the island is off but the agents' shared switch";
}

} // namespace

TEST(FeaturesPaneKeys, TheKeysShownAreTheOnesHeldAndAKeyAnotherProgramHoldsIsNamed) {
    using Caps = std::vector<std::string>;
    const KeyCombo altSpace = KeyCombo::option(49), ctrlAltSpace = KeyCombo::control(49, true);
    const KeyCombo ctrlAltR = KeyCombo::control(15, true);
    struct Case {
        std::string item;
        std::vector<KeyCombo> taken;  // by another program
        std::vector<KeyCombo> tried;  // by the feature, in order
        Caps caps;
        std::string note;
    };
    const std::vector<Case> cases{
        {"commandBar", {}, {}, {"Alt", "Space"}, ""},
        {"commandBar", {}, {altSpace}, {"Alt", "Space"}, ""},
        {"commandBar", {altSpace}, {altSpace, ctrlAltSpace}, {"Ctrl", "Alt", "Space"},
         "Alt+Space is held by another program, so Ctrl+Alt+Space works here"},
        {"commandBar", {altSpace, ctrlAltSpace}, {altSpace, ctrlAltSpace}, {"Alt", "Space"},
         "Alt+Space, Ctrl+Alt+Space are held by another program"},
        {"radial", {ctrlAltR}, {ctrlAltR}, {"Ctrl", "Alt", "R"}, "Ctrl+Alt+R is held by another program"},
        {"radialMouse", {}, {}, {}, ""},
    };
    for (const Case& c : cases) {
        MemoryHotKeys system;
        HotKeyCenter center(system);
        SCOPED_TRACE(c.item);
        for (const KeyCombo& combo : c.taken)
            system.takenElsewhere.insert({combo.key, combo.modifiers});
        ASSERT_NE(FeatureGroup::item(c.item), nullptr) << c.item;
        const FeatureItem& item = *FeatureGroup::item(c.item);
        for (const KeyCombo& combo : c.tried)
            if (center.registerHotKey(item.hotKey, combo, [] {}))
                break;
        const FeaturesPane::ShownKeys shown = FeaturesPane::shownKeys(item, center);
        EXPECT_EQ(shown.caps, c.caps) << c.item << " after " << c.tried.size();
        EXPECT_EQ(shown.note, c.note) << c.item << " after " << c.tried.size();
    }
    // The snap shortcuts' caps show one of them; the window manager holding the four arrows, the
    // note names all four.
    MemoryHotKeys system;
    HotKeyCenter center(system);
    const std::pair<const char*, std::uint32_t> arrows[] = {{"snap.left", 123}, {"snap.right", 124}, {"snap.top", 126},
                                                            {"snap.bottom", 125}};
    for (const auto& [name, key] : arrows) {
        system.takenElsewhere.insert({KeyCombo::control(key, true).key, KeyCombo::control(key, true).modifiers});
        EXPECT_FALSE(center.registerHotKey(name, KeyCombo::control(key, true), [] {}));
    }
    EXPECT_TRUE(center.registerHotKey("snap.maximize", KeyCombo::control(36, true), [] {}));
    const FeaturesPane::ShownKeys shown = FeaturesPane::shownKeys(*FeatureGroup::item("snapping"), center);
    EXPECT_EQ(shown.caps, (Caps{"Ctrl", "Alt", "←"}));
    for (const char* label : {"Ctrl+Alt+←", "Ctrl+Alt+→", "Ctrl+Alt+↑", "Ctrl+Alt+↓"})
        EXPECT_NE(shown.note.find(label), std::string::npos) << label << " in " << shown.note;
    EXPECT_TRUE(shown.note.starts_with("Ctrl+Alt+←")) << shown.note;
    EXPECT_TRUE(shown.note.ends_with(" are held by another program")) << shown.note;
    // One key is held, several are, in every language.
    const std::vector<std::string> one{"Alt+Space"}, two{"Alt+Space", "Ctrl+Alt+Space"};
    const std::pair<Language, std::pair<const char*, const char*>> words[] = {
        {Language::en, {" is held ", " are held "}},
        {Language::ru, {"Сочетание Alt+Space занято", "Сочетания Alt+Space, Ctrl+Alt+Space заняты"}},
        {Language::uk, {"Сполучення Alt+Space зайняте", "Сполучення Alt+Space, Ctrl+Alt+Space зайняті"}},
        {Language::fr, {" est pris ", " sont pris "}},
    };
    for (const auto& [language, forms] : words) {
        setCurrentLanguage(language);
        EXPECT_NE(FeaturePhrases::heldElsewhere(one).find(forms.first), std::string::npos) << FeaturePhrases::heldElsewhere(one);
        EXPECT_NE(FeaturePhrases::heldElsewhere(two).find(forms.second), std::string::npos) << FeaturePhrases::heldElsewhere(two);
        EXPECT_NE(FeaturePhrases::heldElsewhere(two, "Ctrl+Space").find(forms.second), std::string::npos);
    }
    setCurrentLanguage(Language::en);
}

namespace {

class FeaturesPaneSessionTest : public FeaturesPaneTest {
protected:
    void in(const DesktopSession& session, bool keysThroughDesktop = false) {
        AppModel::Hosts hosts{loop, store, nullptr, {"PELMORA"}, "1.2", nullptr, {}, &permissions};
        hosts.session = session;
        hosts.keysThroughDesktop = [keysThroughDesktop] { return keysThroughDesktop; };
        model.reset();
        model = std::make_unique<AppModel>(std::move(hosts), false);
    }
};

} // namespace

// On XWayland the keys, the window list, the island's place and the lock screen are out of
// reach: the overview says so with the way to an X11 session, and each card that loses
// something says what.
TEST_F(FeaturesPaneSessionTest, AWaylandSessionMarksTheCardsThatNeedX11) {
    in(DesktopSession::from("wayland", "wayland-0", "ubuntu:GNOME", ":0"));
    const std::string notice = pane().sessionNotice().toStdString();
    EXPECT_THAT(notice, ::testing::HasSubstr("Wayland session of GNOME"));
    EXPECT_THAT(notice, ::testing::HasSubstr("\"GNOME on Xorg\""));
    const std::set<std::string> limited{"island", "windows", "clipboard", "commands", "sound", "faceUnlock", "assistant"};
    for (const auto& c : pane().cards()) {
        SCOPED_TRACE(c.group);
        EXPECT_EQ(limited.contains(c.group), !c.sessionNote.isEmpty());
        if (!c.sessionNote.isEmpty()) {
            EXPECT_TRUE(c.sessionNote.contains("Wayland session") && c.sessionNote.contains("\"GNOME on Xorg\""));
        }
    }
    EXPECT_TRUE(card("windows").sessionNote.contains("native Wayland windows"));
    EXPECT_TRUE(card("clipboard").sessionNote.contains("XWayland’s bridge"));

    model->setLanguage(Language::ru);
    settle();
    EXPECT_THAT(pane().sessionNotice().toStdString(), ::testing::HasSubstr("сеанс Wayland (GNOME)"));
    EXPECT_TRUE(card("island").sessionNote.contains("«GNOME on Xorg»"));
}

// Where the desktop binds the program's shortcuts (its shortcut portal), the keys work whichever
// window has the keyboard: the cards that lost only their keys have no note, and the clipboard's
// says what XWayland's bridge still keeps from it.
TEST_F(FeaturesPaneSessionTest, ShortcutsTheDesktopBindsAreNotMarkedAsNeedingX11) {
    in(DesktopSession::from("wayland", "wayland-0", "GNOME", ":0"), true);
    const std::set<std::string> limited{"island", "windows", "clipboard", "faceUnlock"};
    for (const auto& c : pane().cards()) {
        SCOPED_TRACE(c.group);
        EXPECT_EQ(limited.contains(c.group), !c.sessionNote.isEmpty());
    }
    EXPECT_TRUE(card("clipboard").sessionNote.contains("XWayland’s bridge"));
    EXPECT_FALSE(card("clipboard").sessionNote.contains("keyboard"));
}

TEST_F(FeaturesPaneSessionTest, EachDesktopGetsItsOwnWayToX11AndAnX11SessionNoNote) {
    struct Case {
        DesktopSession session;
        const char* notice; // empty: none
    };
    const std::vector<Case> cases{
        {DesktopSession::from("wayland", "wayland-0", "KDE", ":1"), "\"Plasma (X11)\""},
        {DesktopSession::from("wayland", "wayland-1", "sway", ":0"), "sway (wlroots)"},
        {DesktopSession::from("wayland", "wayland-0", "GNOME", nullptr), "has no XWayland"},
        {DesktopSession::from("x11", nullptr, "GNOME", ":0"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        m_pane.reset();
        in(c.session);
        const std::string notice = pane().sessionNotice().toStdString();
        if (*c.notice) {
            EXPECT_THAT(notice, ::testing::HasSubstr(c.notice));
        } else {
            EXPECT_EQ(notice, "");
            for (const auto& card : pane().cards())
                EXPECT_TRUE(card.sessionNote.isEmpty()) << card.group;
        }
    }
}
