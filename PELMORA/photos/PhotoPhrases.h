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

} // namespace pelmora::PhotoPhrases
