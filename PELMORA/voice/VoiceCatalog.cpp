// SPDX-License-Identifier: MIT
#include "voice/VoiceCatalog.h"

#include <OstrelMind/Prompts.h>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <set>

namespace pelmora {

namespace {

// Voices made for fun, never offered.
const std::set<std::string_view>& noveltyNames() {
    static const std::set<std::string_view> names{"Albert",     "BadNews", "Bahh",     "Bells",    "Boing",  "Bubbles",
                                                  "Cellos",     "Deranged", "GoodNews", "Hysterical", "Organ", "Princess",
                                                  "Trinoids",   "Whisper", "Zarvox",   "Junior",   "Kathy"};
    return names;
}

// Voices counted as male even when the synthesiser reports no gender.
const std::set<std::string_view>& maleNames() {
    static const std::set<std::string_view> names{"Reed",   "Rocko",  "Eddy",   "Grandpa", "Jacques", "Ralph", "Fred",
                                                  "Alex",   "Daniel", "Arthur", "Aaron",   "Evan",    "Nathan", "Tom",
                                                  "Oliver", "Rishi",  "Thomas", "Yuri",    "Lee",     "Gordon", "Malcolm",
                                                  "Jamie",  "Nicolas", "Zac",   "Noah"};
    return names;
}

std::string_view lastPart(std::string_view identifier) {
    const auto dot = identifier.rfind('.');
    return dot == std::string_view::npos ? identifier : identifier.substr(dot + 1);
}

int score(const VoiceCatalog::Option& option, std::string_view code) {
    int value = option.quality * 30 + (option.male ? 100 : 0);
    if (option.id.find(".eloquence.") != std::string::npos)
        value -= 15;
    if (option.id.starts_with("com.apple.speech.synthesis.voice.") && option.name != "Alex")
        value -= 20;
    if (code == "en" && option.language == "en-GB")
        value += 6;
    return value;
}

std::vector<std::string> lowerWords(std::string_view text) {
    icu::UnicodeString lower = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    lower.toLower(icu::Locale::getRoot());
    std::vector<std::string> out;
    icu::UnicodeString word;
    auto flush = [&] {
        if (!word.isEmpty()) {
            std::string w;
            word.toUTF8String(w);
            out.push_back(std::move(w));
            word.remove();
        }
    };
    for (int32_t i = 0; i < lower.length(); i = lower.moveIndex32(i, 1)) {
        const UChar32 c = lower.char32At(i);
        if (u_isalpha(c) || c == '\'' || c == 0x2019)
            word.append(c);
        else
            flush();
    }
    flush();
    return out;
}

// Short words that tell Russian from Ukrainian when neither's own letters occur.
std::optional<Language> russianOrUkrainian(std::string_view text) {
    static const std::set<std::string> russian{"и", "что", "это", "как", "он", "она", "они", "мы", "вы", "но",
                                               "его", "был", "была", "уже", "или", "когда", "если", "только", "нет",
                                               "да", "тоже", "очень", "сейчас", "где", "куда", "сегодня", "время"};
    static const std::set<std::string> ukrainian{"та", "що", "це", "як", "він", "вона", "вони", "ми", "ви", "але",
                                                 "його", "був", "була", "вже", "або", "коли", "якщо", "тільки", "ні",
                                                 "так", "теж", "дуже", "зараз", "де", "куди", "сьогодні", "час"};
    int ru = 0, uk = 0;
    for (const std::string& word : lowerWords(text)) {
        ru += russian.count(word) ? 1 : 0;
        uk += ukrainian.count(word) ? 1 : 0;
    }
    if (ru > uk)
        return Language::ru;
    if (uk > ru)
        return Language::uk;
    return std::nullopt;
}

} // namespace

std::string_view VoiceCatalog::language(Language language) { return rawValue(language); }

std::vector<VoiceCatalog::Option> VoiceCatalog::options(Language language, const std::vector<SystemVoice>& installed) {
    const std::string_view code = VoiceCatalog::language(language);
    std::vector<Option> out;
    for (const SystemVoice& voice : installed) {
        if (!voice.language.starts_with(code) || noveltyNames().count(lastPart(voice.identifier)))
            continue;
        Option option;
        option.id = voice.identifier;
        option.name = voice.name;
        option.language = voice.language;
        option.quality = voice.quality;
        const std::string_view name = voice.name;
        const auto paren = name.find(" (");
        option.male = voice.gender == SystemVoice::Gender::male ||
                      maleNames().count(paren == std::string_view::npos ? name : name.substr(0, paren)) > 0;
        out.push_back(std::move(option));
    }
    std::stable_sort(out.begin(), out.end(),
                     [code](const Option& a, const Option& b) { return score(a, code) > score(b, code); });
    return out;
}

std::optional<SystemVoice> VoiceCatalog::voice(Language language, std::string_view chosen,
                                               SpeechSynthesizer& synthesizer) {
    const std::string_view code = VoiceCatalog::language(language);
    if (!chosen.empty() && !chosen.starts_with(own))
        if (auto picked = synthesizer.voice(chosen); picked && picked->language.starts_with(code))
            return picked;
    const auto offered = options(language, synthesizer.voices());
    if (!offered.empty())
        return synthesizer.voice(offered.front().id);
    return synthesizer.voiceForLocale(localeIdentifier(language));
}

std::optional<std::string> VoiceCatalog::ownVoice(std::string_view chosen) {
    if (chosen.empty())
        return std::string(NeuralVoice::standard);
    if (!chosen.starts_with(own))
        return std::nullopt;
    const std::string_view id = chosen.substr(own.size());
    return std::string(NeuralVoice::known(id) ? id : NeuralVoice::standard);
}

VoiceSpeaker::Output VoiceCatalog::output(Language language, std::string_view chosen, VoiceStyle style,
                                          SpeechSynthesizer& synthesizer, std::shared_ptr<NeuralVoice> model) {
    VoiceSpeaker::Output out;
    out.speed = speed(style);
    out.rate = Utterance::defaultRate * rateFactor(style);
    out.system = voice(language, chosen, synthesizer);
    if (!chosen.empty() && !chosen.starts_with(own)) {
        out.voice = std::string(NeuralVoice::standard);
        return out;
    }
    out.voice = *ownVoice(chosen);
    out.model = std::move(model);
    return out;
}

std::optional<Language> VoiceCatalog::recognise(std::string_view text) {
    const ostrel::LanguageGuess guess = ostrel::guessLanguage(text);
    if (guess.code == "ru" || guess.code == "uk") {
        if (auto words = russianOrUkrainian(text))
            return words;
        // Without telling words, only Ukrainian's own letters decide.
        return guess.code == "uk" ? std::optional(Language::uk) : std::nullopt;
    }
    if ((guess.code == "en" || guess.code == "fr") && guess.confidence >= 0.5)
        return guess.code == "en" ? Language::en : Language::fr;
    if (guess.code == "und") {
        // Latin text without telling words: French letters are a cue of their own.
        static const icu::UnicodeString french = icu::UnicodeString::fromUTF8("éèêëàâçœùûîïôÉÈÊÀÇŒ");
        const icu::UnicodeString all = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
        for (int32_t i = 0; i < french.length(); ++i)
            if (all.indexOf(french.charAt(i)) >= 0)
                return Language::fr;
    }
    return std::nullopt;
}

Language VoiceCatalog::language(std::string_view text, Language fallback) {
    if (text.empty())
        return fallback;
    int cyrillic = 0, latin = 0;
    bool russianOnly = false, ukrainianOnly = false;
    const icu::UnicodeString all = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    for (int32_t i = 0; i < all.length(); i = all.moveIndex32(i, 1)) {
        const UChar32 c = all.char32At(i);
        if (c >= 0x400 && c <= 0x4FF)
            ++cyrillic;
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            ++latin;
        switch (c) {
        case 0x401: case 0x42A: case 0x42B: case 0x42D: case 0x44A: case 0x44B: case 0x44D: case 0x451:
            russianOnly = true;
            break;
        case 0x404: case 0x406: case 0x407: case 0x454: case 0x456: case 0x457: case 0x490: case 0x491:
            ukrainianOnly = true;
            break;
        default:
            break;
        }
    }
    if (russianOnly && !ukrainianOnly)
        return Language::ru;
    if (ukrainianOnly && !russianOnly)
        return Language::uk;
    bool cyrillicFlag = false;
    if (latin < cyrillic) {
        if ((fallback == Language::ru || fallback == Language::uk) && cyrillic < 25)
            return fallback;
        cyrillicFlag = true;
    }
    const auto cyrillicAnswer = fallback == Language::uk ? Language::uk : Language::ru;
    const auto recognised = recognise(text);
    if (recognised == Language::ru || recognised == Language::uk || recognised == Language::fr)
        return *recognised;
    if (recognised == Language::en)
        return cyrillicFlag ? cyrillicAnswer : Language::en;
    return cyrillicFlag ? cyrillicAnswer : fallback;
}

} // namespace pelmora
