// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"
#include "spine/Phrases.h"

#include <cstdint>
#include <string>

namespace pelmora::PhotoPhrases {

inline constexpr Phrase modelDamaged{"The download came damaged. Try again.",
                                     "Загрузка пришла повреждённой. Попробуйте ещё раз.",
                                     "Завантаження прийшло пошкодженим. Спробуйте ще раз.",
                                     "Le téléchargement est arrivé endommagé. Réessayez."};
inline constexpr Phrase modelOffline{"Couldn’t download it. Check the connection and try again.",
                                     "Не получилось скачать. Проверьте интернет и попробуйте снова.",
                                     "Не вдалося завантажити. Перевірте інтернет і спробуйте знову.",
                                     "Téléchargement impossible. Vérifiez la connexion et réessayez."};

inline constexpr Phrase title{"Photo search", "Поиск по фото", "Пошук за фото", "Recherche de photos"};
inline constexpr Phrase meaning{"Search by meaning", "Поиск по смыслу", "Пошук за змістом", "Recherche par le sens"};
inline constexpr Phrase meaningMissing{
    "Understands what a picture shows, not just labels: 138 MB, once, works on this computer",
    "Понимает, что на снимке, а не только метки: 138 МБ, один раз, работает на этом компьютере",
    "Розуміє, що на знімку, а не лише мітки: 138 МБ, один раз, працює на цьому комп’ютері",
    "Comprend ce que montre une image, pas seulement des étiquettes : 138 Mo, une fois, sur cet ordinateur"};
inline constexpr Phrase meaningUnavailable{
    "Not available here yet: no meaning model that runs on this computer is published. Pictures are found by date, "
    "kind and the text in them",
    "Пока недоступно: модель смысла, которая работает на этом компьютере, не опубликована. Снимки ищутся по дате, "
    "виду и тексту на них",
    "Поки недоступно: модель змісту, що працює на цьому комп’ютері, не опублікована. Знімки шукаються за датою, "
    "видом і текстом на них",
    "Pas encore disponible : aucun modèle de sens fonctionnant sur cet ordinateur n’est publié. Les images sont "
    "trouvées par date, type et texte"};
inline constexpr Phrase meaningReady{"On: pictures are found by what they show", "Включено: снимки ищутся по смыслу",
                                     "Увімкнено: знімки шукаються за змістом",
                                     "Activée : les images sont trouvées par ce qu’elles montrent"};
inline constexpr Phrase download{"Download", "Скачать", "Завантажити", "Télécharger"};
// One whole percent.
inline constexpr Phrase downloading{"Downloading: %d%%", "Скачиваю: %d%%", "Завантажую: %d%%", "Téléchargement : %d %%"};

inline constexpr Phrase library{"Photos library", "Медиатека «Фото»", "Медіатека «Фото»", "Photothèque"};
inline constexpr Phrase libraryOn{"Searched along with the pictures in the folders above",
                                  "Ищется вместе с картинками из папок выше",
                                  "Шукається разом зі зображеннями з тек вище",
                                  "Fouillée avec les images des dossiers ci-dessus"};
inline constexpr Phrase libraryOff{"Off: only the pictures in the folders above are searched",
                                   "Выключено: ищутся только картинки из папок выше",
                                   "Вимкнено: шукаються лише зображення з тек вище",
                                   "Désactivée : seules les images des dossiers ci-dessus sont fouillées"};
inline constexpr Phrase denied{
    "This computer has no photo library that PELMORA can read: only the pictures in the folders above are searched.",
    "На этом компьютере нет медиатеки, которую PELMORA может прочитать: ищутся только картинки из папок выше.",
    "На цьому комп’ютері немає медіатеки, яку PELMORA може прочитати: шукаються лише зображення з тек вище.",
    "Cet ordinateur n’a pas de photothèque que PELMORA puisse lire : seules les images des dossiers ci-dessus sont fouillées."};
inline constexpr Phrase empty{
    "Nothing indexed yet: it fills in with the first search, or with Update.",
    "Индекс пока пуст: он соберётся при первом поиске или по кнопке «Обновить».",
    "Індекс поки порожній: він збереться під час першого пошуку або за кнопкою «Оновити».",
    "Rien d’indexé pour l’instant : l’index se remplit à la première recherche, ou avec Mettre à jour."};
inline constexpr Phrase update{"Update", "Обновить", "Оновити", "Mettre à jour"};
inline constexpr Phrase erase{"Erase", "Стереть", "Стерти", "Effacer"};
// The count text and the update time text.
inline constexpr Phrase indexed{"Pictures in the index: %@ · updated %@", "Картинок в индексе: %@ · обновлено %@",
                                "Зображень в індексі: %@ · оновлено %@", "Images indexées : %@ · mise à jour %@"};
// Done and total, as grouped numbers.
inline constexpr Phrase looking{"Looking through pictures: %@ of %@", "Разбираю картинки: %@ из %@",
                                "Розбираю зображення: %@ з %@", "Analyse des images : %@ sur %@"};
inline constexpr Phrase footnote{
    "Pictures are recognized on this computer with Tesseract and, once downloaded, CLIP (LAION, MIT licence): what is "
    "in them, what they mean, the words on them and when they were taken. Nothing is sent anywhere. Ask the "
    "assistant: “Find the photo of a cat on the sofa”.",
    "Картинки разбираются прямо на этом компьютере — Tesseract и, когда скачана, моделью CLIP (LAION, лицензия MIT): что "
    "на них, о чём они, какие на них слова и когда они сняты. Никуда ничего не отправляется. Спросите ассистента: "
    "«Найди фото кота на диване».",
    "Зображення розбираються просто на цьому комп’ютері — Tesseract і, коли завантажена, моделлю CLIP (LAION, ліцензія "
    "MIT): що на них, про що вони, які на них слова й коли їх знято. Нікуди нічого не надсилається. Запитайте "
    "асистента: «Знайди фото кота на дивані».",
    "Les images sont analysées sur cet ordinateur avec Tesseract et, une fois téléchargé, CLIP (LAION, licence MIT) : ce "
    "qu’elles montrent, ce qu’elles signifient, les mots qu’elles contiennent et leur date. Rien n’est envoyé. "
    "Demandez à l’assistant : « Trouve la photo du chat sur le canapé »."};
// The same where no meaning model is published for this installation: only what the text
// reader and the files themselves tell.
inline constexpr Phrase footnoteWithoutMeaning{
    "Pictures are read on this computer with Tesseract: the words on them, their kind and when they were taken. "
    "Nothing is sent anywhere. Ask the assistant: “Find the photo of the receipt from March”.",
    "Картинки разбираются прямо на этом компьютере — Tesseract: какие на них слова, что это за файлы и когда они "
    "сняты. Никуда ничего не отправляется. Спросите ассистента: «Найди фото чека за март».",
    "Зображення розбираються просто на цьому комп’ютері — Tesseract: які на них слова, що це за файли й коли їх "
    "знято. Нікуди нічого не надсилається. Запитайте асистента: «Знайди фото чека за березень».",
    "Les images sont analysées sur cet ordinateur avec Tesseract : les mots qu’elles contiennent, leur genre et leur "
    "date. Rien n’est envoyé. Demandez à l’assistant : « Trouve la photo du ticket de mars »."};

// The assistant's words when it searches for photos and answers.
inline constexpr Phrase understanding{"Understanding the description", "Понимаю описание", "Розумію опис",
                                      "Compréhension de la description"};
// Nothing found while the photo library takes part.
inline constexpr Phrase nothing{
    "Nothing found. Try other words, or check that the pictures are in the photo library or in the folders photo "
    "search looks through.",
    "Ничего не нашлось. Попробуйте другие слова или проверьте, что картинки есть в медиатеке или в папках, которые "
    "просматривает поиск по фото.",
    "Нічого не знайшлося. Спробуйте інші слова або перевірте, що зображення є в медіатеці чи в теках, які "
    "переглядає пошук за фото.",
    "Rien trouvé. Essayez d’autres mots, ou vérifiez que les images sont dans la photothèque ou dans les dossiers "
    "que parcourt la recherche de photos."};
// Nothing found on a computer without a photo library to read: only the folders were searched.
inline constexpr Phrase nothingInFolders{
    "Nothing found. Try other words, or check that the pictures are in the folders photo search looks through "
    "(Settings → Assistant → Photo search).",
    "Ничего не нашлось. Попробуйте другие слова или проверьте, что картинки лежат в папках, которые просматривает "
    "поиск по фото (Настройки → Ассистент → Поиск по фото).",
    "Нічого не знайшлося. Спробуйте інші слова або перевірте, що зображення лежать у теках, які переглядає пошук "
    "за фото (Налаштування → Асистент → Пошук за фото).",
    "Rien trouvé. Essayez d’autres mots, ou vérifiez que les images sont dans les dossiers que parcourt la "
    "recherche de photos (Réglages → Assistant → Recherche de photos)."};
// Nothing found while a photo library that could be read is left out.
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
// The number of pictures found.
inline constexpr Phrase found{"Found pictures: %d. Click one to open it, or drag it anywhere.",
                              "Найдено картинок: %d. Нажмите, чтобы открыть, или перетащите куда нужно.",
                              "Знайдено зображень: %d. Натисніть, щоб відкрити, або перетягніть куди треба.",
                              "Images trouvées : %d. Cliquez pour ouvrir, ou faites glisser où vous voulez."};
// The number of near matches.
inline constexpr Phrase maybe{"Nothing that surely matches. These come closest (%d):",
                              "Точно такого не нашлось. Ближе всего — эти (%d):",
                              "Точно такого не знайшлося. Найближчі — ці (%d):",
                              "Rien qui corresponde sûrement. Les plus proches (%d) :"};
// The number of pictures still to look through.
inline constexpr Phrase stillLooking{"Still looking through pictures (%d to go): ask again in a minute.",
                                     "Ещё разбираю картинки (осталось %d) — спросите снова через минуту.",
                                     "Ще розбираю зображення (лишилося %d) — запитайте знову за хвилину.",
                                     "Analyse en cours (encore %d) : redemandez dans une minute."};

// The photo quick request of the empty assistant window, and the request it starts typing (it
// ends with a space so the person goes on writing).
inline constexpr Phrase quick{"Find photos", "Найти фото", "Знайти фото", "Trouver des photos"};
inline constexpr Phrase prompt{"Find the photo of ", "Найди фото, где ", "Знайди фото, де ", "Trouve la photo de "};

// The found photos' grid. Opening, showing in the file manager and copying use the shared words.
inline constexpr const Phrase& reveal = Phrases::reveal;
inline constexpr const Phrase& copy = Phrases::copy;
inline constexpr Phrase shelve{"Put on the Shelf", "Положить на полку", "Покласти на полицю", "Mettre sur l’étagère"};
inline constexpr Phrase shelveAll{"All on the Shelf", "Все на полку", "Усі на полицю", "Tout sur l’étagère"};

// The plural category CLDR gives a count in the language: "one", "few", "many" or "other".
std::string pluralCategory(Language language, std::int64_t count);
// The search step's own line: how many pictures were found, or came close when none is sure,
// with the words each language uses for that count.
std::string foundSummary(std::int64_t count, bool sure);

} // namespace pelmora::PhotoPhrases
