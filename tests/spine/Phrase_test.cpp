// SPDX-License-Identifier: MIT
#include "CurrentLanguage.h"
#include "spine/HubPhrases.h"
#include "spine/Phrase.h"
#include "spine/Phrases.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace pelmora;
using test::CurrentLanguage;

TEST(Phrase, TextFollowsTheCurrentLanguageAtOnce) {
    constexpr Phrase phrase{"Open", "Открыть", "Відкрити", "Ouvrir"};
    CurrentLanguage guard(Language::en);
    EXPECT_EQ(phrase.text(), "Open");
    setCurrentLanguage(Language::ru);
    EXPECT_EQ(phrase.text(), "Открыть");
    setCurrentLanguage(Language::uk);
    EXPECT_EQ(phrase.text(), "Відкрити");
    setCurrentLanguage(Language::fr);
    EXPECT_EQ(phrase.text(), "Ouvrir");
    // An explicit language ignores the current one.
    EXPECT_EQ(phrase.text(Language::en), "Open");
    EXPECT_EQ(phrase.text(Language::ru), "Открыть");
    EXPECT_EQ(phrase(), "Ouvrir");
}

TEST(Phrase, EqualityAndHashingGoOverAllFourTexts) {
    constexpr Phrase a{"A", "Б", "В", "G"};
    constexpr Phrase same{"A", "Б", "В", "G"};
    constexpr Phrase otherFrench{"A", "Б", "В", "H"};
    EXPECT_EQ(a, same);
    EXPECT_NE(a, otherFrench);
    std::unordered_set<Phrase> set = {a, same, otherFrench};
    EXPECT_EQ(set.size(), 2u);
}

TEST(Phrase, FormatsInTheLocaleOfTheCurrentLanguage) {
    constexpr Phrase used{"%.1f GB used of %@", "Занято %.1f ГБ из %@", "Зайнято %.1f ГБ з %@",
                          "%.1f Go utilisés sur %@"};
    CurrentLanguage guard(Language::en);
    EXPECT_EQ(used(3.25, "16"), "3.2 GB used of 16");
    setCurrentLanguage(Language::ru);
    EXPECT_EQ(used(3.75, "16"), "Занято 3,8 ГБ из 16");
    setCurrentLanguage(Language::fr);
    EXPECT_EQ(used(0.5, "%@"), "0,5 Go utilisés sur %@");
}

TEST(Phrases, SharedWordsAndTheInWording) {
    CurrentLanguage guard(Language::en);
    EXPECT_EQ(Phrases::reveal.text(), "Show in Files");
    EXPECT_EQ(Phrases::inTime("5m"), "in 5m");
    setCurrentLanguage(Language::fr);
    EXPECT_EQ(Phrases::today.text(), "Aujourd’hui");
    EXPECT_EQ(Phrases::inTime("5 min"), "dans 5 min");
    setCurrentLanguage(Language::uk);
    EXPECT_EQ(Phrases::needsScreen.text(), "Живим превʼю потрібно читати екран, що дозволяє сеанс X11.");
    EXPECT_EQ(Phrases::inTime("100% %@"), "через 100% %@");
}

TEST(HubPhrases, ConstantsInEachLanguage) {
    EXPECT_EQ(Phrases::timerDone.text(Language::fr), "C’est l’heure");
    EXPECT_EQ(Phrases::onShelf.text(Language::uk), "На полиці");
    EXPECT_EQ(Phrases::muteHint.text(Language::ru), "Ctrl+Alt+M выключает все микрофоны");
    EXPECT_EQ(Phrases::hangUp.text(Language::en), "End");
    EXPECT_EQ(Phrases::callNeedsAccess.text(Language::fr),
              "Activez le bus d’accessibilité pour piloter les appels");
}

TEST(HubPhrases, TextFunctionsFormatTheirOneValue) {
    struct Row {
        Language language;
        std::string agentDone, startsIn, items, noButtons;
    };
    const Row rows[] = {
        {Language::en, "Claude finished", "Starts in 5 min", "3 item",
         "Zoom doesn’t let other apps press its call buttons"},
        {Language::ru, "Claude закончил", "Начнётся через 5 мин", "Объектов: 3",
         "Zoom не даёт другим приложениям нажимать кнопки звонка"},
        {Language::uk, "Claude завершив", "Почнеться через 5 хв", "Обʼєктів: 3",
         "Zoom не дає іншим застосункам натискати кнопки дзвінка"},
        {Language::fr, "Claude a terminé", "Commence dans 5 min", "3 élément(s)",
         "Zoom ne laisse pas les autres apps appuyer sur ses boutons d’appel"},
    };
    for (const auto& row : rows) {
        CurrentLanguage guard(row.language);
        EXPECT_EQ(Phrases::agentDone("Claude"), row.agentDone);
        EXPECT_EQ(Phrases::startsIn(5), row.startsIn);
        EXPECT_EQ(Phrases::items(3), row.items);
        EXPECT_EQ(Phrases::noButtons("Zoom"), row.noButtons);
    }
    CurrentLanguage guard(Language::en);
    EXPECT_EQ(Phrases::items(1), "1 item");
    EXPECT_EQ(Phrases::onCall("FaceTime"), "FaceTime call");
    EXPECT_EQ(Phrases::callIn("%d%@"), "Call in %d%@");
    EXPECT_EQ(Phrases::startsIn(-2), "Starts in -2 min");
}
