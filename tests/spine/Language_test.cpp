// SPDX-License-Identifier: MIT
#include "CurrentLanguage.h"
#include "spine/Language.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace pelmora;

TEST(Language, RawValuesRoundTripAndNothingElseIsALanguage) {
    const char* raws[] = {"en", "ru", "uk", "fr"};
    for (std::size_t i = 0; i < kAllLanguages.size(); ++i) {
        EXPECT_EQ(rawValue(kAllLanguages[i]), raws[i]);
        EXPECT_EQ(languageFromRaw(raws[i]), kAllLanguages[i]);
    }
    for (const char* other : {"EN", "en-US", "en_US", "", "de", " ru", "ua"})
        EXPECT_FALSE(languageFromRaw(other).has_value()) << other;
}

TEST(Language, NamesGreetingsAndLocales) {
    struct Row {
        Language language;
        const char* nativeName;
        const char* greeting;
        const char* locale;
    };
    const Row rows[] = {
        {Language::en, "English", "Hello", "en_US"},
        {Language::ru, "Русский", "Привет", "ru_RU"},
        {Language::uk, "Українська", "Привіт", "uk_UA"},
        {Language::fr, "Français", "Bonjour", "fr_FR"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(nativeName(row.language), row.nativeName);
        EXPECT_EQ(greeting(row.language), row.greeting);
        EXPECT_EQ(localeIdentifier(row.language), row.locale);
    }
}

TEST(Language, CurrentLanguageIsOneProcessWideValue) {
    test::CurrentLanguage guard(Language::uk);
    EXPECT_EQ(currentLanguage(), Language::uk);
    setCurrentLanguage(Language::fr);
    EXPECT_EQ(currentLanguage(), Language::fr);
}
