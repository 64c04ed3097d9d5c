// SPDX-License-Identifier: MIT
#include "windows/SwitcherPhrases.h"

namespace pelmora::SwitcherPhrases {

const Phrase next{"next", "дальше", "далі", "suivant"};
const Phrase close{"close", "закрыть", "закрити", "fermer"};
const Phrase minimize{"minimize", "свернуть", "згорнути", "réduire"};
const Phrase hide{"hide", "скрыть", "сховати", "masquer"};
const Phrase quit{"quit", "выйти", "вийти", "quitter"};

} // namespace pelmora::SwitcherPhrases
