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
    "Understands what a picture shows, not just labels: 138 MB, once, works on this Mac",
    "Понимает, что на снимке, а не только метки: 138 МБ, один раз, работает на этом Mac",
    "Розуміє, що на знімку, а не лише мітки: 138 МБ, один раз, працює на цьому Mac",
    "Comprend ce que montre une image, pas seulement des étiquettes : 138 Mo, une fois, sur ce Mac"};
inline constexpr Phrase meaningReady{"On: pictures are found by what they show", "Включено: снимки ищутся по смыслу",
                                     "Увімкнено: знімки шукаються за змістом",
                                     "Activée : les images sont trouvées par ce qu’elles montrent"};
inline constexpr Phrase download{"Download", "Скачать", "Завантажити", "Télécharger"};
// One whole percent.
inline constexpr Phrase downloading{"Downloading: %d%%", "Скачиваю: %d%%", "Завантажую: %d%%", "Téléchargement : %d %%"};

} // namespace pelmora::PhotoPhrases
