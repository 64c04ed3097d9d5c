// SPDX-License-Identifier: MIT
// The voice settings row, its install row and problem callout, drawn offscreen on virtual time.
#include "voice/VoicePhrases.h"
#include "voice/VoiceRow.h"
#include "voice/VoiceViews.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryAudioOutput.h"
#include "host/MemorySpeechSynthesizer.h"
#include "spine/FeatureRows.h"
#include "spine/Say.h"
#include "spine/SuiteSettings.h"

#include "platform/kit/GlassSegmented.h"
#include "platform/kit/InlineNotice.h"
#include "platform/kit/PillButton.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

#include <unicode/locid.h>

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace pelmora {
namespace {

QString noteText(const QWidget* note) {
    QString text;
    for (const auto* label : note->findChildren<QLabel*>())
        text += label->text();
    return text;
}

using Kind = VoicePack::State::Kind;
using Option = VoiceCatalog::Option;
using Place = VoiceSettingsLinks::Place;

SystemVoice voice(std::string id, std::string name, std::string language,
                  SystemVoice::Gender gender) {
    return {std::move(id), std::move(name), std::move(language), gender, SystemVoice::standard};
}

class LanguageScope {
public:
    explicit LanguageScope(Language language) : m_before(currentLanguage()) {
        setCurrentLanguage(language);
    }
    ~LanguageScope() { setCurrentLanguage(m_before); }

private:
    Language m_before;
};

class VoiceRowTest : public testing::Test {
protected:
    VoiceRowTest() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        model.offline = [this](Language language) { return offline.contains(language); };
        model.voices = [] {
            return std::vector<SystemVoice>{
                voice("espeak-ng.en-gb", "Daniel", "en-GB", SystemVoice::Gender::male),
                voice("espeak-ng.en-us", "Samantha", "en-US", SystemVoice::Gender::female)};
        };
        model.packState = [this] { return pack; };
        model.packBytes = [] { return std::int64_t(268'000'000); };
        model.install = [this] { ++installs; };
        model.cancel = [this] { ++cancels; };
        model.retry = [this] { ++retries; };
        model.preview = [this] { ++previews; };
        model.problem = [this] { return problem; };
        model.license = [this] { return licenseFile; };
    }

    std::unique_ptr<VoiceRow> row(bool enabled = true) {
        auto made = std::make_unique<VoiceRow>(settings, enabled, loop, model);
        made->openPlace = [this](Place place) { opened.push_back(place); };
        made->openLicense = [this](const std::optional<std::filesystem::path>& file) {
            licenses.push_back(file);
        };
        made->resize(360, 900);
        return made;
    }
    static std::vector<QString> actionTitles(QMenu* menu) {
        std::vector<QString> out;
        for (QAction* action : menu->actions())
            out.push_back(action->isSeparator() ? "—" + action->text() : action->text());
        return out;
    }

    ManualRunLoop loop;
    SuiteSettings settings;
    VoiceRowModel model;
    std::set<Language> offline{Language::en};
    VoicePack::State pack = VoicePack::State::of(Kind::unsupported);
    std::optional<VoiceProblem> problem;
    std::optional<std::filesystem::path> licenseFile;
    std::vector<Place> opened;
    std::vector<std::optional<std::filesystem::path>> licenses;
    int installs = 0, cancels = 0, retries = 0, previews = 0;
};

TEST_F(VoiceRowTest, OwnVoiceTitlesNameTheGenderAndNumberInTheLanguage) {
    EXPECT_EQ(VoiceRow::ownTitle("M1"), "PELMORA · Male 1");
    EXPECT_EQ(VoiceRow::ownTitle("F3"), "PELMORA · Female 3");
    LanguageScope russian(Language::ru);
    EXPECT_EQ(VoiceRow::ownTitle("M2"), "PELMORA · Мужской 2");
    EXPECT_EQ(VoiceRow::ownTitle("F5"), "PELMORA · Женский 5");
}

TEST_F(VoiceRowTest, SystemVoiceTitlesCarryTheRegionInTheLocalesWordsAndTheMaleSign) {
    EXPECT_EQ(VoiceRow::title({"a", "Daniel", "en-GB", true}), "Daniel · United Kingdom · ♂");
    EXPECT_EQ(VoiceRow::title({"b", "Amélie", "fr-CA", false}), "Amélie · Canada");
    // No region the locale can name: the whole language text stands.
    EXPECT_EQ(VoiceRow::title({"c", "Plain", "en", false}), "Plain · en");
    EXPECT_EQ(VoiceRow::title({"d", "Short", "x", false}), "Short · x");
}

TEST_F(VoiceRowTest, TheMenuLabelFollowsTheChoiceAndThePack) {
    const std::vector<Option> options{{"sys.daniel", "Daniel", "en-GB", true},
                                      {"sys.kate", "Kate", "en-US", false}};
    const auto ready = VoicePack::State::of(Kind::ready);
    const auto downloading = VoicePack::State::downloading(0.3);
    struct Case {
        std::string choice;
        VoicePack::State pack;
        std::vector<Option> options;
        std::string label;
    };
    const std::vector<Case> cases{
        {"", ready, options, "Best: PELMORA · Male 1"},
        {"", downloading, options, "Best: Daniel · United Kingdom · ♂"},
        {"pelmora.F3", ready, options, "PELMORA · Female 3"},
        {"pelmora.F3", downloading, options, "Best: Daniel · United Kingdom · ♂"},
        {"sys.kate", ready, options, "Kate · United States"},
        {"sys.gone", downloading, options, "Best: Daniel · United Kingdom · ♂"},
        {"", VoicePack::State::of(Kind::unsupported), {}, "Best: —"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VoiceRow::label(c.choice, c.pack, c.options), c.label) << c.choice;
}

TEST_F(VoiceRowTest, PickersOfferOnlyOfflineLanguagesAndReadUnknownStoredValuesAsDefaults) {
    const auto items = VoiceRow::languageItems(model);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].value, "");
    EXPECT_EQ(items[0].title, "Auto");
    EXPECT_EQ(items[1].value, "en");
    EXPECT_EQ(items[1].title, "English");
    EXPECT_EQ(VoiceRow::languageSelection("fr", model), "") << "French cannot be heard offline";
    EXPECT_EQ(VoiceRow::languageSelection("klingon", model), "");
    EXPECT_EQ(VoiceRow::languageSelection("en", model), "en");
    ASSERT_EQ(VoiceRow::paceItems().size(), 3u);
    EXPECT_EQ(VoiceRow::paceItems()[1].value, "calm");
    EXPECT_EQ(VoiceRow::paceSelection("lively"), "lively");
    EXPECT_EQ(VoiceRow::paceSelection("whisper"), "deep");
    EXPECT_EQ(VoiceRow::paceSelection(""), "deep");
}

TEST_F(VoiceRowTest, TheListeningLanguageIsTheStoredOneOnlyWhenItCanBeHeard) {
    offline = {Language::en, Language::uk};
    EXPECT_EQ(model.listeningLanguage("uk", Language::fr), Language::uk);
    EXPECT_EQ(model.listeningLanguage("fr", Language::uk), Language::uk)
        << "the app's language next";
    EXPECT_EQ(model.listeningLanguage("fr", Language::ru), Language::en) << "then English";
    EXPECT_EQ(model.listeningLanguage("", Language::en), Language::en);
    VoiceRowModel bare;
    EXPECT_EQ(bare.listeningLanguage("ru", Language::ru), Language::en)
        << "nothing is heard without a recogniser";
    EXPECT_FALSE(bare.currentProblem());
}

TEST_F(VoiceRowTest, TheInstallRowShowsEachPackStateWithItsControl) {
    using Trailing = OwnVoiceRow::Trailing;
    struct Case {
        VoicePack::State state;
        std::string status;
        Trailing trailing;
    };
    const std::vector<Case> cases{
        {VoicePack::State::of(Kind::missing),
         VoicePhrases::fill(VoicePhrases::ownVoiceComes.text(), Say::bytes(268'000'000)),
         Trailing::download},
        {VoicePack::State::downloading(0.426), "Downloading… 43%", Trailing::progress},
        {VoicePack::State::of(Kind::preparing), "Getting the voice ready…", Trailing::spinner},
        {VoicePack::State::of(Kind::ready), std::string(VoicePhrases::ownVoiceReady.text()),
         Trailing::check},
        {VoicePack::State::failed(VoicePackPhrases::offline),
         "Couldn’t download the voice. Check the connection.", Trailing::download},
    };
    for (const auto& c : cases) {
        int installed = 0, cancelled = 0;
        OwnVoiceRow own(
            {c.state, 268'000'000, [&installed] { ++installed; }, [&cancelled] { ++cancelled; }},
            loop);
        EXPECT_EQ(own.statusText().toStdString(), c.status);
        EXPECT_EQ(own.trailing(), c.trailing) << c.status;
        if (c.trailing == Trailing::download || c.trailing == Trailing::progress) {
            ASSERT_NE(own.button(), nullptr);
            own.button()->click();
            EXPECT_EQ(installed, c.trailing == Trailing::download ? 1 : 0);
            EXPECT_EQ(cancelled, c.trailing == Trailing::progress ? 1 : 0);
        } else {
            EXPECT_EQ(own.button(), nullptr);
        }
    }
    EXPECT_EQ(OwnVoiceRow::trailingFor(Kind::unsupported), Trailing::none);
    LanguageScope french(Language::fr);
    EXPECT_EQ(Say::percent(42.6).substr(0, 2), "43");
    EXPECT_EQ(OwnVoiceRow::status(VoicePack::State::downloading(0.426), 0),
              "Téléchargement… " + Say::percent(42.6));
}

TEST_F(VoiceRowTest, EachProblemHasItsSymbolTextsAndRemedies) {
    using Remedy = ProblemCallout::Remedy;
    struct Case {
        VoiceProblem problem;
        std::string symbol;
        std::string message;
        std::vector<std::tuple<Remedy, bool, std::optional<Place>>> actions;
    };
    const std::vector<Case> cases{
        {{VoiceProblem::Kind::failed, "The sound server went away."},
         "exclamationmark.triangle.fill",
         "The sound server went away.",
         {{Remedy::tryAgain, true, std::nullopt}}},
        {{VoiceProblem::Kind::microphone, {}},
         "mic.slash.fill",
         std::string(VoicePhrases::needsMicrophoneWhy.text()),
         {{Remedy::tryAgain, false, std::nullopt},
          {Remedy::openSettings, true, Place::microphone}}},
        {{VoiceProblem::Kind::speech, {}},
         "waveform.badge.exclamationmark",
         std::string(VoicePhrases::needsSpeechWhy.text()),
         {{Remedy::tryAgain, false, std::nullopt}, {Remedy::openSettings, true, Place::speech}}},
        {{VoiceProblem::Kind::language, {}},
         "character.bubble.fill",
         std::string(VoicePhrases::needsLanguageWhy.text()),
         {{Remedy::tryAgain, false, std::nullopt}, {Remedy::openSettings, true, Place::dictation}}},
        {{VoiceProblem::Kind::bluetoothOnly, {}},
         "airpodspro",
         std::string(VoicePhrases::noMicrophoneWhy.text()),
         {{Remedy::tryAgain, true, std::nullopt}}},
        {{VoiceProblem::Kind::dictationOff, {}},
         "character.bubble.fill",
         std::string(VoicePhrases::dictationOff.text()),
         {{Remedy::tryAgain, false, std::nullopt}, {Remedy::openSettings, true, Place::dictation}}},
    };
    for (const auto& c : cases) {
        const auto look = ProblemCallout::look(c.problem);
        EXPECT_EQ(look.symbol, c.symbol);
        EXPECT_EQ(look.message, c.message);
        ASSERT_EQ(look.actions.size(), c.actions.size()) << c.symbol;
        for (std::size_t i = 0; i < c.actions.size(); ++i) {
            EXPECT_EQ(look.actions[i].remedy, std::get<0>(c.actions[i]));
            EXPECT_EQ(look.actions[i].prominent, std::get<1>(c.actions[i]));
            EXPECT_EQ(look.actions[i].place, std::get<2>(c.actions[i]));
        }
    }
    EXPECT_EQ(ProblemCallout::look({VoiceProblem::Kind::dictationOff, {}}).title,
              VoicePhrases::needsLanguage.text());
}

TEST_F(VoiceRowTest, TheCalloutShowsOnlyWhileListeningIsOnAndItsButtonsRetryAndOpenSettings) {
    problem = VoiceProblem{VoiceProblem::Kind::microphone, {}};
    settings.voiceWake = false;
    auto shown = row(false);
    EXPECT_FALSE(shown->isEnabled());
    EXPECT_EQ(shown->callout(), nullptr) << "no callout while the switch is off";
    settings.voiceWake = true;
    shown = row(true);
    ASSERT_NE(shown->callout(), nullptr);
    EXPECT_EQ(shown->callout()->title(), VoicePhrases::needsMicrophone.text());
    ASSERT_EQ(shown->callout()->buttons().size(), 2u);
    shown->callout()->buttons()[0]->click();
    EXPECT_EQ(retries, 1);
    shown->callout()->buttons()[1]->click();
    EXPECT_EQ(opened, std::vector<Place>{Place::microphone});
    // The assistant clears the problem: the row follows the model.
    problem.reset();
    model.changed();
    QApplication::processEvents();
    EXPECT_EQ(shown->callout(), nullptr);
}

TEST_F(VoiceRowTest, AnUnsupportedPackHidesItsRowsAndAlwaysShowsTheHint) {
    settings.voiceChoice = "pelmora.F3";
    auto shown = row();
    EXPECT_EQ(shown->ownVoiceRow(), nullptr);
    EXPECT_EQ(shown->readLicenseButton(), nullptr);
    ASSERT_NE(shown->unavailableNote(), nullptr);
    EXPECT_TRUE(noteText(shown->unavailableNote()).contains("not available on Linux"));
    ASSERT_NE(shown->openVoicesButton(), nullptr);
    shown->openVoicesButton()->click();
    EXPECT_EQ(opened, std::vector<Place>{Place::voices});
    EXPECT_EQ(shown->labelText(), "Best: Daniel · United Kingdom · ♂");
    const auto titles = actionTitles(shown->voiceMenu()->menu());
    EXPECT_EQ(titles,
              (std::vector<QString>{"The best voice there is", "—Voices of this computer",
                                    "Daniel · United Kingdom · ♂", "Samantha · United States"}));
    ASSERT_NE(shown->privacyNote(), nullptr);
    shown->listenButton()->click();
    EXPECT_EQ(previews, 1);
}

TEST_F(VoiceRowTest, AReadyPackOffersItsVoicesAndTheLicenceAndHidesTheHintForAnOwnVoice) {
    pack = VoicePack::State::of(Kind::ready);
    settings.voiceChoice = "pelmora.F3";
    licenseFile = std::filesystem::path("/voice/LICENSE");
    auto shown = row();
    EXPECT_EQ(shown->unavailableNote(), nullptr);
    ASSERT_NE(shown->ownVoiceRow(), nullptr);
    EXPECT_EQ(shown->ownVoiceRow()->trailing(), OwnVoiceRow::Trailing::check);
    EXPECT_EQ(shown->labelText(), "PELMORA · Female 3");
    EXPECT_EQ(shown->openVoicesButton(), nullptr) << "an own voice is chosen";
    const auto titles = actionTitles(shown->voiceMenu()->menu());
    ASSERT_EQ(titles.size(), 1u + 1 + 10 + 1 + 2);
    EXPECT_EQ(titles[1], "—PELMORA’s voices");
    EXPECT_EQ(titles[2], "PELMORA · Male 1");
    EXPECT_EQ(titles[7], "PELMORA · Female 1");
    ASSERT_NE(shown->readLicenseButton(), nullptr);
    shown->readLicenseButton()->click();
    ASSERT_EQ(licenses.size(), 1u);
    EXPECT_EQ(licenses[0], licenseFile);
    // Choosing writes the setting, and the row redraws with it.
    shown->voiceMenu()->menu()->actions()[13]->trigger();
    EXPECT_EQ(settings.voiceChoice.get(), "espeak-ng.en-gb");
    QApplication::processEvents();
    EXPECT_EQ(shown->labelText(), "Daniel · United Kingdom · ♂");
    EXPECT_NE(shown->openVoicesButton(), nullptr) << "a system voice is chosen";
    shown->voiceMenu()->menu()->actions()[0]->trigger();
    EXPECT_EQ(settings.voiceChoice.get(), "");
    QApplication::processEvents();
    EXPECT_EQ(shown->labelText(), "Best: PELMORA · Male 1");
}

TEST_F(VoiceRowTest, PickersWriteTheirSettingsAndLeaveUnknownStoredValuesAlone) {
    settings.voiceLanguage = "fr";
    settings.voiceStyle = "whisper";
    auto shown = row();
    EXPECT_EQ(shown->languagePicker()->selection(), "");
    EXPECT_EQ(shown->pacePicker()->selection(), "deep");
    EXPECT_EQ(settings.voiceLanguage.get(), "fr") << "not rewritten by the row";
    EXPECT_EQ(settings.voiceStyle.get(), "whisper");
    shown->show();
    const auto click = [](GlassSegmented* control, int index) {
        const QPoint at = control->segmentRect(index).center().toPoint();
        QMouseEvent press(QEvent::MouseButtonPress, at, control->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(control, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, control->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(control, &release);
    };
    click(shown->languagePicker(), 1);
    EXPECT_EQ(settings.voiceLanguage.get(), "en");
    QApplication::processEvents();
    click(shown->pacePicker(), 2);
    EXPECT_EQ(settings.voiceStyle.get(), "lively");
    QApplication::processEvents();
    EXPECT_EQ(shown->pacePicker()->selection(), "lively");
}

TEST_F(VoiceRowTest, ALanguageSwitchRedrawsTheRowInTheNewLanguage) {
    pack = VoicePack::State::of(Kind::missing);
    auto shown = row();
    shown->show();
    QApplication::processEvents();
    EXPECT_EQ(shown->listenButton()->shownTitle(), "Listen");
    LanguageScope ukrainian(Language::uk);
    shown->refreshNow();
    QApplication::processEvents();
    EXPECT_EQ(shown->listenButton()->shownTitle(), "Послухати");
    EXPECT_EQ(shown->readLicenseButton()->text(), "Прочитати ліцензію");
    EXPECT_TRUE(shown->labelText().startsWith("Найкращий: "));
}

TEST_F(VoiceRowTest, TheVoiceAreaPutsItsRowInTheVoiceCard) {
    VoiceViews::install();
    ASSERT_TRUE(FeatureRows::has("voice"));
    EXPECT_TRUE(FeatureRows::ruled("voice"));
    QWidget parent;
    std::unique_ptr<QWidget> made(
        FeatureRows::make("voice", {settings, loop, false, nullptr, &parent}));
    auto* shown = dynamic_cast<VoiceRow*>(made.get());
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->isEnabled()) << "the group's switch is off";
    FeatureRows::remove("voice");
}

TEST_F(VoiceRowTest, WithoutAnAssistantListenSpeaksTheSampleWithTheChosenVoice) {
    VoiceRowModel bare;
    MemorySpeechSynthesizer synthesizer(
        {voice("espeak-ng.en-gb", "Daniel", "en-GB", SystemVoice::Gender::male),
         voice("espeak-ng.fr", "Thomas", "fr-FR", SystemVoice::Gender::male)});
    MemoryAudioOutput output(loop);
    settings.voiceChoice = "espeak-ng.en-gb";
    settings.voiceLanguage = "fr";
    {
        VoicePreview preview(loop, settings, synthesizer, output, bare);
        ASSERT_TRUE(preview.serves());
        bare.runPreview();
        loop.advance(std::chrono::milliseconds(200));
        ASSERT_EQ(synthesizer.writes().size(), 1u);
        const Utterance& said = synthesizer.writes()[0].utterance;
        EXPECT_NE(said.text.find("listening"), std::string::npos)
            << "French cannot be heard, so English: " << said.text;
        ASSERT_TRUE(said.voice);
        EXPECT_EQ(said.voice->identifier, "espeak-ng.en-gb");
    }
    EXPECT_FALSE(bare.preview) << "given back";
    // An assistant's preview is never taken over.
    int assistant = 0;
    bare.preview = [&assistant] { ++assistant; };
    VoicePreview second(loop, settings, synthesizer, output, bare);
    EXPECT_FALSE(second.serves());
    bare.runPreview();
    EXPECT_EQ(assistant, 1);
}

std::filesystem::path rowScratch(const std::string& name) {
    auto path = std::filesystem::temp_directory_path() /
                ("pelmora-voice-row-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

TEST(VoiceLicense, ReadsTheLicenceAsBoundedPlainText) {
    const auto folder = rowScratch("licence");
    {
        std::ofstream out(folder / "LICENSE", std::ios::binary);
        out << "OpenRAIL-M \xff\xfe terms\n<html><script>x</script>";
    }
    const auto text = VoiceLicense::text(folder / "LICENSE");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->startsWith("OpenRAIL-M "));
    EXPECT_TRUE(text->contains("<script>")) << "shown as it is, never interpreted";
    {
        std::ofstream out(folder / "big", std::ios::binary);
        out << std::string(VoiceLicense::limit + 100, 'a');
    }
    EXPECT_EQ(VoiceLicense::text(folder / "big")->size(), qsizetype(VoiceLicense::limit));
    EXPECT_FALSE(VoiceLicense::text(folder / "missing"));
    EXPECT_FALSE(VoiceLicense::show(folder / "missing"));
    std::filesystem::remove_all(folder);
}

TEST(VoiceSettingsLinks, PlacesOpenTheDesktopsNearestPanelOrNothing) {
    EXPECT_EQ(VoiceSettingsLinks::panel(Place::microphone), "microphone");
    EXPECT_EQ(VoiceSettingsLinks::panel(Place::speech), "microphone");
    EXPECT_FALSE(VoiceSettingsLinks::panel(Place::dictation));
    EXPECT_FALSE(VoiceSettingsLinks::panel(Place::voices));
    const auto folder = rowScratch("links");
    const auto program = folder / "settings";
    const auto record = folder / "called";
    {
        std::ofstream out(program);
        out << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record.string() << ".tmp' && mv '"
            << record.string() << ".tmp' '" << record.string() << "'\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    EXPECT_FALSE(VoiceSettingsLinks::open(Place::voices, program.string()));
    EXPECT_FALSE(VoiceSettingsLinks::open(Place::microphone, (folder / "absent").string()));
    ASSERT_TRUE(VoiceSettingsLinks::open(Place::microphone, program.string()));
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
        ::usleep(10'000);
    std::ifstream in(record);
    std::string argument;
    std::getline(in, argument);
    EXPECT_EQ(argument, "microphone");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace pelmora
