// SPDX-License-Identifier: MIT
#include "windows/WindowPhrases.h"

namespace pelmora::WindowPhrases {

const Phrase holdToQuit{"Hold to quit", "Удерживайте, чтобы выйти", "Утримуйте, щоб вийти", "Maintenez pour quitter"};
const Phrase pressAgain{"Press again to quit", "Нажмите ещё раз для выхода", "Натисніть ще раз для виходу",
                        "Appuyez encore pour quitter"};
const Phrase quitAfterClose{"Quit after its last window closed", "Закрыто вместе с последним окном",
                            "Закрито разом з останнім вікном", "Quitté avec sa dernière fenêtre"};

} // namespace pelmora::WindowPhrases
