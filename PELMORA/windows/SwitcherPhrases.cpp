// SPDX-License-Identifier: MIT
#include "windows/SwitcherPhrases.h"

namespace pelmora::SwitcherPhrases {

const Phrase next{"next", "дальше", "далі", "suivant"};
const Phrase close{"close", "закрыть", "закрити", "fermer"};
const Phrase minimize{"minimize", "свернуть", "згорнути", "réduire"};
const Phrase hide{"hide", "скрыть", "сховати", "masquer"};
const Phrase quit{"quit", "выйти", "вийти", "quitter"};
const Phrase keysTaken{
    "The window manager holds %@, so these keys can’t open the switcher. Free them in its keyboard settings.",
    "Оконный менеджер занял %@, поэтому эти клавиши не открывают переключатель. Освободите их в его настройках клавиатуры.",
    "Віконний менеджер зайняв %@, тому ці клавіші не відкривають перемикач. Звільніть їх у його налаштуваннях клавіатури.",
    "Le gestionnaire de fenêtres garde %@ : ces touches n’ouvrent pas le sélecteur. Libérez-les dans ses réglages du "
    "clavier."};

const Phrase snapKeysTaken{
    "The window manager holds %@, so these keys can’t snap windows. Free them in its keyboard settings.",
    "Оконный менеджер занял %@, поэтому эти клавиши не раскладывают окна. Освободите их в его настройках клавиатуры.",
    "Віконний менеджер зайняв %@, тому ці клавіші не розкладають вікна. Звільніть їх у його налаштуваннях клавіатури.",
    "Le gestionnaire de fenêtres garde %@ : ces touches ne rangent pas les fenêtres. Libérez-les dans ses réglages du "
    "clavier."};

} // namespace pelmora::SwitcherPhrases
