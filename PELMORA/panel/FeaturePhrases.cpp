// SPDX-License-Identifier: MIT
#include "panel/FeaturePhrases.h"

namespace pelmora::FeaturePhrases {

constexpr Phrase search{"Find a feature", "Найти функцию", "Знайти функцію", "Trouver une fonction"};
constexpr Phrase nothing{"Nothing matches. Try another word.", "Ничего не нашлось. Попробуйте другое слово.",
                         "Нічого не знайдено. Спробуйте інше слово.", "Aucun résultat. Essayez un autre mot."};
constexpr Phrase overview{
    "Everything PELMORA adds to your desktop, with a switch each. Options run only while their group is on.",
    "Всё, что PELMORA добавляет на ваш рабочий стол, у каждого — свой переключатель. Опции работают, пока включена их группа.",
    "Усе, що PELMORA додає на ваш робочий стіл, у кожного — свій перемикач. Опції працюють, поки ввімкнено їхню групу.",
    "Tout ce que PELMORA ajoute à votre bureau, chacun avec son interrupteur. Les options ne tournent que si leur groupe "
    "est actif."};
constexpr Phrase needsAccess{"Windows, clipboard and command features need input and window access to work.",
                             "Окнам, буферу и командам нужен доступ к вводу и окнам.",
                             "Вікнам, буферу й командам потрібен доступ до введення й вікон.",
                             "Les fenêtres, le presse-papiers et les commandes ont besoin de l’accès à la saisie et aux fenêtres."};
constexpr Phrase less{"Hide options", "Скрыть опции", "Сховати опції", "Masquer les options"};

namespace {
constexpr Phrase kOptions{"Options · %@", "Опции · %@", "Опції · %@", "Options · %@"};
constexpr Phrase kCount{"%@ of %@ on", "Включено %@ из %@", "Увімкнено %@ з %@", "%@ sur %@ actifs"};
constexpr Phrase kHeld{"%@ is held by another program", "Сочетание %@ занято другой программой",
                       "Сполучення %@ зайняте іншою програмою", "%@ est pris par un autre programme"};
constexpr Phrase kHeldInstead{"%@ is held by another program, so %@ works here",
                              "Сочетание %@ занято другой программой, поэтому здесь работает %@",
                              "Сполучення %@ зайняте іншою програмою, тому тут працює %@",
                              "%@ est pris par un autre programme, donc %@ fonctionne ici"};
constexpr Phrase kHeldMany{"%@ are held by another program", "Сочетания %@ заняты другой программой",
                           "Сполучення %@ зайняті іншою програмою", "%@ sont pris par un autre programme"};
constexpr Phrase kHeldManyInstead{"%@ are held by another program, so %@ works here",
                                  "Сочетания %@ заняты другой программой, поэтому здесь работает %@",
                                  "Сполучення %@ зайняті іншою програмою, тому тут працює %@",
                                  "%@ sont pris par un autre programme, donc %@ fonctionne ici"};

std::string joined(const std::vector<std::string>& keys) {
    std::string list;
    for (const std::string& key : keys)
        list += (list.empty() ? "" : ", ") + key;
    return list;
}
} // namespace

std::string heldElsewhere(const std::vector<std::string>& keys) {
    return (keys.size() > 1 ? kHeldMany : kHeld)(joined(keys));
}

std::string heldElsewhere(const std::vector<std::string>& keys, std::string_view instead) {
    return (keys.size() > 1 ? kHeldManyInstead : kHeldInstead)(joined(keys), std::string(instead));
}

std::string options(std::string_view count) { return kOptions(std::string(count)); }

std::string count(std::string_view on, std::string_view total) { return kCount(std::string(on), std::string(total)); }

} // namespace pelmora::FeaturePhrases
