// SPDX-License-Identifier: MIT
#include "voice/VoiceCommand.h"
#include "voice/WakeWord.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pelmora {
namespace {

std::optional<std::string> wakeScan(const std::string& text) { return WakeWord::match(text, WakeWord::extraWords()); }

TEST(WakeWord, WordsKeepLettersNumbersAndApostrophes) {
    struct Case {
        std::string text;
        std::vector<WakeWord::Word> words;
    };
    const Case cases[] = {
        {"", {}},
        {"?!… 🎵 — %", {}},
        {"Wi-Fi 5:30", {{"wi", "wi"}, {"fi", "fi"}, {"5", "5"}, {"30", "30"}}},
        {"Pelmora’s TIMER", {{"pelmora's", "pelmora"}, {"timer", "timer"}}},
        {"pelmoraʼs l'écran", {{"pelmora's", "pelmora"}, {"l'écran", "lécran"}}},
        {"Пелмора, включи МУЗЫКУ", {{"пелмора", "pelmora"}, {"включи", "vklyuchi"}, {"музыку", "muzyku"}}},
        {"Щёкот ЪЬ ґава ї", {{"щёкот", "shekot"}, {"ъь", ""}, {"ґава", "gava"}, {"ї", "i"}}},
        {"’’ ' garçon", {{"''", ""}, {"'", ""}, {"garçon", "garson"}}},
        {"mixedСлово", {{"mixedслово", "mixedslovo"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WakeWord::words(c.text), c.words) << c.text;
}

TEST(WakeWord, LatinDistanceAndSqueeze) {
    EXPECT_EQ(WakeWord::latin("юля щука эхо ёж"), "yulya shuka eho ezh");
    EXPECT_EQ(WakeWord::latin("abc 123 ∑"), "abc 123 ∑");
    // A stressed letter is one character outside the table: it passes through as it is.
    EXPECT_EQ(WakeWord::latin("мо\u0301ре"), "m\u043E\u0301re");
    EXPECT_EQ(WakeWord::distance("", "pelmora"), 7);
    EXPECT_EQ(WakeWord::distance("pelmora", ""), 7);
    EXPECT_EQ(WakeWord::distance("kitten", "sitting"), 3);
    EXPECT_EQ(WakeWord::distance("pelm\u043E\u0301ra", "pelmora"), 1);
    EXPECT_EQ(WakeWord::squeeze("ppeellmora"), "pelmora");
    EXPECT_EQ(WakeWord::squeeze("aabbaa"), "aba");
}

TEST(WakeWord, MatchesTheNameByItsTests) {
    struct Case {
        std::string form;
        bool matches;
    };
    const Case cases[] = {
        {"pelmora", true},     {"belmora", true},      {"palmaura", true},   {"pelmorau", true},
        {"pelmoras", false},   {"pppelmara", true},    {"pppelmmara", false}, {"palmora", true},
        {"pilmara", true},     {"pelmo", false},       {"pelrora", false},   {"pelmorae", true},
        {"pelmoray", true},    {"pelnora", true},      {"bilmora", false},   {"pelmoro", false},
        {"pelmmmmmora", false}, {"pxxxmxxa", false},   {"pellmoral", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WakeWord::matches(c.form), c.matches) << c.form;
}

TEST(WakeWord, ScanFindsTheNameAndCutsOutTheRequest) {
    struct Case {
        std::string text;
        std::optional<std::string> request;
    };
    const Case cases[] = {
        {"Pelmora, play music.", "play music"},
        {"Пелмора, включи музыку", "включи музыку"},
        {"hey pel mora stop", "stop"},
        {"пел мо ра стоп", "стоп"},
        {"thanks pelmora", ""},
        {"pelmora's timer", "timer"},
        {"pelmora’s timer", "timer"},
        {"ПЕЛМОРА, выключи звук", "выключи звук"},
        {"so belmora what's up", "what's up"},
        {"Пелмо\u0301ра, который час?", "который час"},
        {"pppelmara next", "next"},
        {"pelmoras next", std::nullopt},
        {"pelmo next", std::nullopt},
        {"", std::nullopt},
        {"!!! ??? 🎵", std::nullopt},
        {"pellmoral what time is it", std::nullopt},
        // The joined group is longer than 11 characters before the name would complete.
        {"supercalifragilistic pelmora", ""},
        {"xxxxxxxxxxp elmora", std::nullopt},
        {"Pelmora, ’ ` ... ok", "' ok"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wakeScan(c.text), c.request) << c.text;
}

TEST(WakeWord, LeadAliasesWakeOnlyAtTheStartBeforeAnAcceptedRequest) {
    const auto accept = [](const std::string& rest) { return VoiceCommand::isCommand(rest); };
    const auto never = [](const std::string&) { return false; };
    struct Case {
        std::string text;
        bool acceptAll;
        std::optional<std::string> request;
    };
    const Case cases[] = {
        {"pellmoral what time is it", true, "what time is it"},
        {"pellmoral what time is it", false, std::nullopt},
        {"pill morrow pause the music", true, "pause the music"},
        {"bel mo rayu next track", true, "next track"},
        {"belmorla", true, std::nullopt},
        {"so pellmoral what time is it", true, std::nullopt},
        // Something the parser leaves to the assistant does not wake by an alias.
        {"pellmoral why is the sky blue", true, std::nullopt},
        // The name itself wakes without asking.
        {"pelmora why is the sky blue", false, "why is the sky blue"},
        {"thanks pelmora", false, ""},
        {"", true, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = c.acceptAll ? WakeWord::leadRequest(c.text, accept) : WakeWord::leadRequest(c.text, never);
        EXPECT_EQ(got, c.request) << c.text;
    }
}

TEST(WakeWord, LongAndOddTranscriptsNeverWake) {
    std::string thirty;
    for (int i = 0; i < 30; ++i)
        thirty += "word" + std::to_string(i) + " ";
    EXPECT_EQ(WakeWord::leadRequest(thirty, [](const std::string&) { return true; }), std::nullopt);
    EXPECT_EQ(WakeWord::leadRequest(std::string(20, '7') + " pelmora", [](const std::string&) { return true; }), "");
    EXPECT_EQ(WakeWord::leadRequest("''' ьъ ’’ pelmora ok", [](const std::string&) { return true; }), "ok");
}

} // namespace
} // namespace pelmora
