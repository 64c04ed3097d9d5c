// SPDX-License-Identifier: MIT
#include "windows/WindowPhrases.h"

namespace pelmora::WindowPhrases {

const Phrase holdToQuit{"Hold to quit", "Удерживайте, чтобы выйти", "Утримуйте, щоб вийти", "Maintenez pour quitter"};
const Phrase pressAgain{"Press again to quit", "Нажмите ещё раз для выхода", "Натисніть ще раз для виходу",
                        "Appuyez encore pour quitter"};
const Phrase quitAfterClose{"Quit after its last window closed", "Закрыто вместе с последним окном",
                            "Закрито разом з останнім вікном", "Quitté avec sa dernière fenêtre"};

const Phrase greenButtonUnavailable{
    "Unavailable on X11: a click on another program's button cannot be held back",
    "Недоступно в X11: щелчок по кнопке другой программы нельзя перехватить",
    "Недоступно в X11: клацання по кнопці іншої програми не можна перехопити",
    "Indisponible sous X11 : un clic sur le bouton d’un autre programme ne peut pas être retenu"};

} // namespace pelmora::WindowPhrases
