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
constexpr Phrase needsAccessibility{"PELMORA needs input and window access, which an X11 session gives.",
                                    "PELMORA нужен доступ к вводу и окнам, который даёт сеанс X11.",
                                    "PELMORA потрібен доступ до введення й вікон, який дає сеанс X11.",
                                    "PELMORA a besoin de l’accès à la saisie et aux fenêtres qu’offre une session X11."};
constexpr Phrase needsScreen{"Live previews need to read the screen, which an X11 session allows.",
                             "Живым превью нужно читать экран, что позволяет сеанс X11.",
                             "Живим превʼю потрібно читати екран, що дозволяє сеанс X11.",
                             "Les aperçus en direct doivent lire l’écran, ce que permet une session X11."};

std::string inTime(std::string_view text) {
    return inTimeFormat(text);
}

} // namespace pelmora::Phrases
