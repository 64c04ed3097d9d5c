// SPDX-License-Identifier: MIT
#include "spine/Phrases.h"

namespace pelmora::Phrases {

constexpr Phrase open{"Open", "Открыть", "Відкрити", "Ouvrir"};
constexpr Phrase reveal{"Show in Files", "Показать в папке", "Показати в теці",
                        "Afficher dans le dossier"};
constexpr Phrase copy{"Copy", "Скопировать", "Скопіювати", "Copier"};
constexpr Phrase remove{"Remove", "Убрать", "Прибрати", "Retirer"};
constexpr Phrase clear{"Clear", "Очистить", "Очистити", "Effacer"};
constexpr Phrase cancel{"Cancel", "Отмена", "Скасувати", "Annuler"};
constexpr Phrase allow{"Allow", "Разрешить", "Дозволити", "Autoriser"};
constexpr Phrase openSettings{"Open Settings", "Открыть настройки", "Відкрити налаштування",
                              "Ouvrir les réglages"};
constexpr Phrase done{"Done", "Готово", "Готово", "Terminé"};
constexpr Phrase now{"now", "сейчас", "зараз", "maintenant"};
constexpr Phrase today{"Today", "Сегодня", "Сьогодні", "Aujourd’hui"};
constexpr Phrase tomorrow{"Tomorrow", "Завтра", "Завтра", "Demain"};
constexpr Phrase inTimeFormat{"in %@", "через %@", "через %@", "dans %@"};
constexpr Phrase needsAccessibility{"Needs Accessibility access for PELMORA.",
                                    "Нужен доступ PELMORA к универсальному доступу.",
                                    "Потрібен доступ PELMORA до Універсального доступу.",
                                    "PELMORA a besoin de l’accès Accessibilité."};
constexpr Phrase needsScreen{"Live previews need Screen Recording access.",
                             "Живым превью нужен доступ к записи экрана.",
                             "Живим превʼю потрібен доступ до запису екрана.",
                             "Les aperçus en direct ont besoin de l’enregistrement de l’écran."};

std::string inTime(std::string_view text) {
    return inTimeFormat(text);
}

} // namespace pelmora::Phrases
