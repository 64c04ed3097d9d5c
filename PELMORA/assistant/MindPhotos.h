// SPDX-License-Identifier: MIT
#pragma once

// What the assistant's photo route asks of the photo search service, and the texts it answers
// with. The service itself lives with the photo search; the route reaches it only through
// PhotoDesk, so it works (with the words alone) before that service exists.

#include "spine/Phrase.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace ostrel {
class OstrelEngine;
}

namespace pelmora {

// The search terms a model read from a request.
struct PhotoTerms {
    std::string scene;
    std::vector<std::string> keywords;
    std::string text; // words written inside the pictures
    bool operator==(const PhotoTerms&) const = default;
};

class PhotoDesk {
public:
    virtual ~PhotoDesk() = default;
    // Asks the person for the Photos library when they were never asked. Off the main thread.
    virtual void askForLibraryIfUndecided() {}
    // The library takes part in searches and access to it is granted.
    virtual bool libraryIncluded() const = 0;
    // The search-by-meaning model is not downloaded.
    virtual bool modelMissing() const = 0;
    // The terms of the request from the engine's model; none without a usable answer. Off the
    // main thread.
    virtual std::optional<PhotoTerms> terms(const std::string& text, ostrel::OstrelEngine& engine,
                                            const std::optional<std::string>& model, std::stop_token stop) = 0;
    // The request names something to search by: a concept, a written or loose word, or a date.
    virtual bool hasCriteria(const std::string& text) const = 0;
};

namespace MindPhotos {

inline constexpr Phrase understanding{"Understanding the description", "Понимаю описание", "Розумію опис",
                                      "Compréhension de la description"};
inline constexpr Phrase nothing{
    "Nothing found. Try other words, or check that the pictures are in Photos or in the assistant’s folders.",
    "Ничего не нашлось. Попробуйте другие слова или проверьте, что картинки есть в «Фото» или в папках ассистента.",
    "Нічого не знайшлося. Спробуйте інші слова або перевірте, що зображення є у «Фото» чи в теках асистента.",
    "Rien trouvé. Essayez d’autres mots, ou vérifiez que les images sont dans Photos ou dans les dossiers de "
    "l’assistant."};
inline constexpr Phrase nothingWithoutLibrary{
    "Nothing found in Downloads and on the Desktop. Turn on Photos library in Settings → Assistant → Photo search, "
    "and I’ll look there too.",
    "В «Загрузках» и на «Рабочем столе» ничего не нашлось. Включите «Медиатеку «Фото»» в Настройки → Ассистент → "
    "Поиск по фото — тогда поищу и там.",
    "У «Завантаженнях» і на «Робочому столі» нічого не знайшлося. Увімкніть «Медіатеку «Фото»» в Налаштування → "
    "Асистент → Пошук за фото — тоді пошукаю й там.",
    "Rien dans Téléchargements ni sur le Bureau. Activez la Photothèque dans Réglages → Assistant → Recherche de "
    "photos, et je chercherai aussi là."};
inline constexpr Phrase describe{
    "Say what is in the photo: “a cat on the sofa”, “a receipt from a café”, “the sea last summer”.",
    "Скажите, что на фото: «кот на диване», «чек из кафе», «море прошлым летом».",
    "Скажіть, що на фото: «кіт на дивані», «чек із кафе», «море минулого літа».",
    "Dites ce que montre la photo : « un chat sur le canapé », « un ticket de café », « la mer l’été dernier »."};
inline constexpr Phrase modelOffer{
    "To find pictures by what they show, not only by labels, download search by meaning in Settings → Assistant → "
    "Photo search (138 MB).",
    "Чтобы искать снимки по смыслу, а не только по меткам, скачайте «Поиск по смыслу»: Настройки → Ассистент → "
    "Поиск по фото (138 МБ).",
    "Щоб шукати знімки за змістом, а не лише за мітками, завантажте «Пошук за змістом»: Налаштування → Асистент → "
    "Пошук за фото (138 МБ).",
    "Pour trouver les images par ce qu’elles montrent, pas seulement par étiquettes, téléchargez la recherche par "
    "le sens : Réglages → Assistant → Recherche de photos (138 Mo)."};
inline constexpr Phrase found{"Found pictures: %d. Click one to open it, or drag it anywhere.",
                              "Найдено картинок: %d. Нажмите, чтобы открыть, или перетащите куда нужно.",
                              "Знайдено зображень: %d. Натисніть, щоб відкрити, або перетягніть куди треба.",
                              "Images trouvées : %d. Cliquez pour ouvrir, ou faites glisser où vous voulez."};
inline constexpr Phrase maybe{"Nothing that surely matches. These come closest (%d):",
                              "Точно такого не нашлось. Ближе всего — эти (%d):",
                              "Точно такого не знайшлося. Найближчі — ці (%d):",
                              "Rien qui corresponde sûrement. Les plus proches (%d) :"};
inline constexpr Phrase stillLooking{"Still looking through pictures (%d to go): ask again in a minute.",
                                     "Ещё разбираю картинки (осталось %d) — спросите снова через минуту.",
                                     "Ще розбираю зображення (лишилося %d) — запитайте знову за хвилину.",
                                     "Analyse en cours (encore %d) : redemandez dans une minute."};

// The instruction that asks a model for a request's search terms.
extern const std::string_view termsInstructions;
// The terms in a model's answer: its text from the first "{" to the last "}" read as a JSON
// object; none without one.
std::optional<PhotoTerms> parseTerms(std::string_view answer);
// Asks the engine's model for the request's terms: only a model on this computer when none is
// named. None when the model fails or answers without terms.
std::optional<PhotoTerms> readTerms(const std::string& text, ostrel::OstrelEngine& engine,
                                    const std::optional<std::string>& model, std::stop_token stop);

// The route's answer from the search tool's counts and the service's state.
std::string answer(std::int64_t found, bool sure, std::int64_t stillToIndex, bool criteria, bool library,
                   bool modelMissing);

} // namespace MindPhotos

} // namespace pelmora
