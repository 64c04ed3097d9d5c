// SPDX-License-Identifier: MIT
// Photo search's texts: the quick request's words and the formatted answers in each language.
#include "CurrentLanguage.h"
#include "photos/PhotoPhrases.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(PhotoPhrases, TheSearchStepCountsInEachLanguagesPluralForms) {
    struct Case {
        Language language;
        std::int64_t count;
        bool sure;
        std::string summary;
    };
    const Case cases[] = {
        {Language::en, 1, true, "Found 1 picture"},
        {Language::en, 2, true, "Found 2 pictures"},
        {Language::en, 0, true, "No pictures found"},
        {Language::en, 1, false, "Nothing sure; 1 comes close"},
        {Language::en, 1200, true, "Found 1200 pictures"},
        {Language::ru, 1, true, "Найдена 1 картинка"},
        {Language::ru, 3, true, "Найдено 3 картинки"},
        {Language::ru, 5, true, "Найдено 5 картинок"},
        {Language::ru, 11, true, "Найдено 11 картинок"},
        {Language::ru, 21, true, "Найдена 21 картинка"},
        {Language::ru, 0, false, "Картинок не найдено"},
        {Language::uk, 1, true, "Знайдено 1 зображення"},
        {Language::uk, 5, true, "Знайдено 5 зображень"},
        {Language::uk, 22, true, "Знайдено 22 зображення"},
        {Language::fr, 1, true, "1 image trouvée"},
        {Language::fr, 2, true, "2 images trouvées"},
        {Language::fr, 2, false, "Rien de sûr ; 2 s’en approchent"},
    };
    for (const Case& c : cases) {
        test::CurrentLanguage language(c.language);
        EXPECT_EQ(PhotoPhrases::foundSummary(c.count, c.sure), c.summary) << c.count;
    }
}

TEST(PhotoPhrases, ThePromptAndTheFormattedTextsInEachLanguage) {
    struct Case {
        Language language;
        std::string_view prompt;
        std::string downloading;
        std::string found;
        std::string looking;
    };
    const Case cases[] = {
        {Language::en, "Find the photo of ", "Downloading: 50%",
         "Found pictures: 3. Click one to open it, or drag it anywhere.", "Still looking through pictures (1234 to go): ask again in a minute."},
        {Language::ru, "Найди фото, где ", "Скачиваю: 50%",
         "Найдено картинок: 3. Нажмите, чтобы открыть, или перетащите куда нужно.",
         "Ещё разбираю картинки (осталось 1234) — спросите снова через минуту."},
        {Language::uk, "Знайди фото, де ", "Завантажую: 50%",
         "Знайдено зображень: 3. Натисніть, щоб відкрити, або перетягніть куди треба.",
         "Ще розбираю зображення (лишилося 1234) — запитайте знову за хвилину."},
        {Language::fr, "Trouve la photo de ", "Téléchargement : 50 %",
         "Images trouvées : 3. Cliquez pour ouvrir, ou faites glisser où vous voulez.",
         "Analyse en cours (encore 1234) : redemandez dans une minute."},
    };
    for (const Case& c : cases) {
        test::CurrentLanguage language(c.language);
        EXPECT_EQ(PhotoPhrases::prompt.text(), c.prompt);
        EXPECT_EQ(PhotoPhrases::downloading(50), c.downloading);
        EXPECT_EQ(PhotoPhrases::found(3), c.found);
        EXPECT_EQ(PhotoPhrases::stillLooking(1234), c.looking);
    }
    test::CurrentLanguage russian(Language::ru);
    EXPECT_EQ(PhotoPhrases::title.text(), "Поиск по фото");
    EXPECT_EQ(PhotoPhrases::shelveAll.text(), "Все на полку");
    EXPECT_EQ(PhotoPhrases::reveal.text(), "Показать в папке");
}

} // namespace
} // namespace pelmora
