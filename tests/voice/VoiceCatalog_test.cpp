// SPDX-License-Identifier: MIT
#include "voice/VoiceCatalog.h"

#include "host/EspeakSynthesizer.h"
#include "host/MemorySpeechSynthesizer.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using G = SystemVoice::Gender;

SystemVoice v(std::string id, std::string name, std::string language, G gender = G::unspecified,
              int quality = SystemVoice::standard) {
    return {std::move(id), std::move(name), std::move(language), gender, quality};
}

std::vector<std::string> ids(const std::vector<VoiceCatalog::Option>& options) {
    std::vector<std::string> out;
    for (const auto& o : options)
        out.push_back(o.id);
    return out;
}

const std::vector<SystemVoice> installed = {
    v("com.apple.speech.synthesis.voice.Zarvox", "Zarvox", "en-US"),              // novelty by identifier
    v("x.premium.Samantha", "Samantha", "en-US", G::female, SystemVoice::premium), // 90
    v("x.compact.Daniel", "Daniel (English (UK))", "en-GB"),                     // male by name: 130 + 6
    v("x.compact.Fred", "Fred", "en-US"),                                        // male by name: 130
    v("com.apple.speech.synthesis.voice.Ralph", "Ralph", "en-US", G::male),      // 130 - 20
    v("com.apple.speech.synthesis.voice.Alex", "Alex", "en-US", G::male),        // 130
    v("x.eloquence.en-GB.Eddy", "Eddy (English (UK))", "en-GB"),                 // 130 - 15 + 6
    v("x.compact.Moira", "Moira", "en-IE", G::female),                           // 30
    v("x.compact.Milena", "Milena", "ru-RU", G::female, SystemVoice::enhanced),   // 60
    v("x.compact.Yuri", "Yuri", "ru-RU"),                                        // 130
    v("x.compact.Lesya", "Lesya", "uk-UA", G::female),
    v("x.compact.Thomas", "Thomas", "fr-FR"),
    v("x.compact.Amelie", "Amélie", "fr-CA", G::female),
};

TEST(VoiceCatalog, OptionsAreFilteredMarkedAndRankedStably) {
    struct Case {
        Language language;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {Language::en,
         {"x.compact.Daniel", "x.compact.Fred", "com.apple.speech.synthesis.voice.Alex", "x.eloquence.en-GB.Eddy",
          "com.apple.speech.synthesis.voice.Ralph", "x.premium.Samantha", "x.compact.Moira"}},
        {Language::ru, {"x.compact.Yuri", "x.compact.Milena"}},
        {Language::uk, {"x.compact.Lesya"}},
        {Language::fr, {"x.compact.Thomas", "x.compact.Amelie"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(VoiceCatalog::options(c.language, installed)), c.expected) << VoiceCatalog::language(c.language);
    const auto english = VoiceCatalog::options(Language::en, installed);
    EXPECT_TRUE(english[0].male) << "a male name before a region in parentheses";
    EXPECT_EQ(english[0].language, "en-GB");
    EXPECT_FALSE(english[5].male);
    EXPECT_EQ(english[5].quality, SystemVoice::premium);
}

TEST(VoiceCatalog, TheVoiceForAChoiceFallsBackToTheBestOfTheLanguageThenTheLocale) {
    MemorySpeechSynthesizer synthesizer(installed);
    struct Case {
        Language language;
        std::string chosen;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {Language::en, "x.compact.Fred", "x.compact.Fred"},
        {Language::en, "x.compact.Yuri", "x.compact.Daniel"},   // chosen for another language
        {Language::en, "gone.voice", "x.compact.Daniel"},       // removed
        {Language::en, "pelmora.F3", "x.compact.Daniel"},       // an own voice
        {Language::ru, "", "x.compact.Yuri"},
        {Language::fr, "x.compact.Amelie", "x.compact.Amelie"},
    };
    for (const Case& c : cases) {
        const auto voice = VoiceCatalog::voice(c.language, c.chosen, synthesizer);
        EXPECT_EQ(voice ? std::optional(voice->identifier) : std::nullopt, c.expected) << c.chosen;
    }
    MemorySpeechSynthesizer onlyNovelty({v("a.Whisper", "Whisper", "uk-UA"), v("b.Bells", "Bells", "en-US")});
    const auto locale = VoiceCatalog::voice(Language::uk, "", onlyNovelty);
    ASSERT_TRUE(locale) << "the locale's voice when none is offered";
    EXPECT_EQ(locale->identifier, "a.Whisper");
    EXPECT_FALSE(VoiceCatalog::voice(Language::fr, "", onlyNovelty));
}

TEST(VoiceCatalog, OwnVoicesAndOutputs) {
    EXPECT_EQ(VoiceCatalog::ownVoice(""), "M1");
    EXPECT_EQ(VoiceCatalog::ownVoice("pelmora.F3"), "F3");
    EXPECT_EQ(VoiceCatalog::ownVoice("pelmora.Z9"), "M1");
    EXPECT_EQ(VoiceCatalog::ownVoice("x.compact.Fred"), std::nullopt);

    MemorySpeechSynthesizer synthesizer(installed);
    struct Neural final : NeuralVoice {
        std::optional<std::vector<float>> speech(std::string_view, Language, std::string_view, double) override {
            return std::nullopt;
        }
    };
    auto loaded = std::make_shared<Neural>();
    const auto lively = VoiceCatalog::output(Language::en, "pelmora.F3", VoiceStyle::lively, synthesizer, loaded);
    EXPECT_EQ(lively.model, loaded);
    EXPECT_EQ(lively.voice, "F3");
    EXPECT_DOUBLE_EQ(lively.speed, 1.14);
    EXPECT_FLOAT_EQ(lively.rate, 1.06F * Utterance::defaultRate);
    EXPECT_EQ(lively.system->identifier, "x.compact.Daniel");

    const auto system = VoiceCatalog::output(Language::fr, "x.compact.Amelie", VoiceStyle::deep, synthesizer, loaded);
    EXPECT_EQ(system.model, nullptr) << "a system voice choice speaks with that voice";
    EXPECT_EQ(system.voice, "M1");
    EXPECT_DOUBLE_EQ(system.speed, 0.95);
    EXPECT_EQ(system.system->identifier, "x.compact.Amelie");

    const auto unloaded = VoiceCatalog::output(Language::ru, "", voiceStyleOrDeep("loud"), synthesizer, nullptr);
    EXPECT_EQ(unloaded.model, nullptr) << "no pack: the system voice";
    EXPECT_DOUBLE_EQ(unloaded.speed, 0.95);
    EXPECT_EQ(unloaded.system->identifier, "x.compact.Yuri");
    EXPECT_EQ(VoicePack::shared().state().kind, VoicePack::State::Kind::unsupported) << "no model runner here";
    VoicePack::shared().want();
    EXPECT_EQ(VoicePack::shared().voice(), nullptr);
    EXPECT_EQ(VoicePack::shared().state().kind, VoicePack::State::Kind::unsupported);
}

TEST(VoiceCatalog, TheLanguageOfAText) {
    struct Case {
        std::string text;
        Language fallback;
        Language expected;
    };
    const Case cases[] = {
        {"", Language::fr, Language::fr},
        {"Привіт", Language::en, Language::uk},                     // a Ukrainian-only letter
        {"Это всё", Language::uk, Language::ru},                    // a Russian-only letter
        {"ы ї привет", Language::uk, Language::uk},                 // both: counts; short Cyrillic keeps the fallback
        {"Привет как дела", Language::ru, Language::ru},            // short, no markers
        {"Привет как дела", Language::uk, Language::uk},
        {"Привет, как дела сегодня", Language::en, Language::ru},   // to the recogniser: Russian words
        {"Як справи, що нового сьогодні", Language::fr, Language::uk},
        {"Привет дорогой друг", Language::en, Language::ru},        // unsure recogniser, Cyrillic: Russian
        {"Привет дорогой друг", Language::fr, Language::ru},
        {"The weather is fine and it is warm", Language::ru, Language::en},
        {"Il fait beau et le ciel est bleu", Language::en, Language::fr},
        {"Xyzzy plugh", Language::uk, Language::uk},                // no answer, Latin: the fallback
        {"Die Katze ist nicht hier und das ist gut", Language::fr, Language::fr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoiceCatalog::language(c.text, c.fallback), c.expected) << c.text;
}

TEST(VoiceCatalog, InstalledEspeakVoicesAreOfferedForEveryLanguage) {
    EspeakSynthesizer espeak;
    for (Language language : kAllLanguages) {
        const auto options = VoiceCatalog::options(language, espeak.voices());
        ASSERT_FALSE(options.empty()) << VoiceCatalog::language(language);
        for (const auto& option : options) {
            EXPECT_TRUE(option.id.starts_with("espeak-ng.")) << option.id;
            EXPECT_TRUE(option.language.starts_with(VoiceCatalog::language(language))) << option.language;
        }
        const auto chosen = VoiceCatalog::voice(language, options.back().id, espeak);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->identifier, options.back().id) << "a chosen espeak-ng voice is kept";
    }
    const auto english = VoiceCatalog::options(Language::en, espeak.voices());
    EXPECT_EQ(english.front().language, "en-GB") << "equal voices: the British one first";
}

TEST(EspeakSynthesizer, LanguageTagsAndRates) {
    EXPECT_EQ(EspeakSynthesizer::languageTag("en-gb-x-rp"), "en-GB-x-rp");
    EXPECT_EQ(EspeakSynthesizer::languageTag("en-029"), "en-029");
    EXPECT_EQ(EspeakSynthesizer::languageTag("uk"), "uk");
    EXPECT_EQ(EspeakSynthesizer::wordsPerMinute(Utterance::defaultRate), 175);
    EXPECT_LT(EspeakSynthesizer::wordsPerMinute(0.92F * Utterance::defaultRate), 175);
    EXPECT_EQ(EspeakSynthesizer::wordsPerMinute(0), 80);
}

} // namespace
} // namespace pelmora
