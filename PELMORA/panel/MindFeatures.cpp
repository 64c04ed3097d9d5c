// SPDX-License-Identifier: MIT
#include "panel/MindFeatures.h"

namespace pelmora {

const FeatureGroup& MindFeatures::group() {
    static const FeatureGroup group{
        "assistant",
        "sparkles",
        Phrase{"Assistant", "Assistant", "Assistant", "Assistant"},
        Phrase{"Ask, act and remember, with local or cloud models.",
               "Спрашивайте, поручайте и запоминайте — с локальными или облачными моделями.",
               "Питайте, доручайте й запам’ятовуйте — з локальними або хмарними моделями.",
               "Demandez, agissez et retenez, avec des modèles locaux ou en ligne."},
        FeatureItem{"assistant", &SuiteSettings::assistant,
                    Phrase{"Assistant", "Assistant", "Assistant", "Assistant"},
                    Phrase{"Tools run only with your consent and can be undone",
                           "Инструменты работают только с вашего согласия, и их можно отменить",
                           "Інструменти працюють лише з вашої згоди, і їх можна скасувати",
                           "Les outils n’agissent qu’avec votre accord et peuvent être annulés"},
                    {}},
        {FeatureItem{"assistantHotkey", &SuiteSettings::assistantHotkey,
                     Phrase{"Open with a shortcut", "Открывать сочетанием клавиш", "Відкривати сполученням клавіш",
                            "Ouvrir par un raccourci"},
                     std::nullopt,
                     {}}},
        FeatureGroup::Needs::nothing};
    return group;
}

} // namespace pelmora
