// SPDX-License-Identifier: MIT
#pragma once

#include "spine/FeatureGroup.h"

namespace pelmora {

// The assistant's group of the feature catalogue.
struct MindFeatures {
    // The group's texts, which the assistant's settings card shows too.
    static constexpr Phrase title{"Assistant", "Ассистент", "Асистент", "Assistant"};
    static constexpr Phrase detail{"Asks, plans and acts on this computer, with your consent.",
                                   "Спрашивает, планирует и действует на этом компьютере — с вашего согласия.",
                                   "Питає, планує й діє на цьому компʼютері — з вашої згоди.",
                                   "Demande, planifie et agit sur cet ordinateur, avec votre accord."};
    static constexpr Phrase enable{"Assistant", "Ассистент", "Асистент", "Assistant"};
    static constexpr Phrase enableDetail{
        "Runs on Ostrel Engine: local models first, every action checked and journaled",
        "Работает на Ostrel Engine: сначала локальные модели, каждое действие проверяется и записывается в журнал",
        "Працює на Ostrel Engine: спершу локальні моделі, кожна дія перевіряється й записується в журнал",
        "Tourne sur Ostrel Engine : modèles locaux d’abord, chaque action vérifiée et journalisée"};
    static constexpr Phrase hotkey{"Open the assistant", "Открывать ассистента", "Відкривати асистента",
                                   "Ouvrir l’assistant"};

    static const FeatureGroup& group();
};

} // namespace pelmora
