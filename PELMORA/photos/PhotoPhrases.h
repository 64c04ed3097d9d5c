// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"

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

} // namespace pelmora::PhotoPhrases
