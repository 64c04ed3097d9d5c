// SPDX-License-Identifier: MIT
#include "../spine/CurrentLanguage.h"

#include "actions/AIService.h"
#include "actions/ContextPhrases.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

TEST(ContextPhrases, FormatsInEachLanguage) {
    {
        CurrentLanguage french(Language::fr);
        EXPECT_EQ(ContextPhrases::of(2, 5), "2 sur 5");
        EXPECT_EQ(ContextPhrases::copiedChars("1 234"), "1 234 caractères copiés");
        EXPECT_EQ(ContextPhrases::counts("1", "2", "3"), "Mots : 1\nCaractères : 2\nLignes : 3");
        EXPECT_EQ(ContextPhrases::cleaned(3), "3 traceurs retirés · copié");
        EXPECT_EQ(Phrases::toShelf.text(), "Mettre sur l’étagère");
    }
    {
        CurrentLanguage russian(Language::ru);
        EXPECT_EQ(ContextPhrases::of(2, 5), "2 из 5");
        EXPECT_EQ(ContextPhrases::nameNeeded.text(), "Введите имя");
    }
    {
        CurrentLanguage ukrainian(Language::uk);
        EXPECT_EQ(ContextPhrases::nameNeeded.text(), "Введіть імʼя");
        EXPECT_EQ(AIPhrases::keySaved.text(), "Ключ збережено у вʼязці ключів");
    }
    CurrentLanguage english(Language::en);
    EXPECT_EQ(ContextPhrases::copiedChars("1,234"), "Copied 1,234 characters");
    EXPECT_EQ(ContextPhrases::counts("%@", "2", "3"), "Words: %@\nCharacters: 2\nLines: 3");
    EXPECT_EQ(ContextPhrases::alreadyClean.text(), "Link is already clean · copied");
    EXPECT_EQ(AIPhrases::keySaved.text(), "Key saved in the keyring");
    EXPECT_EQ(AIPhrases::failed.text(Language::fr), "La requête IA a échoué");
}
