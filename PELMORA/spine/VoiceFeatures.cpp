// SPDX-License-Identifier: MIT
#include "spine/VoiceFeatures.h"

namespace pelmora {

const FeatureGroup& VoiceFeatures::group() {
    static const FeatureGroup group{
        "voice",
        "waveform",
        Phrase{"Voice", "Голос", "Голос", "Voix"},
        Phrase{"Say “PELMORA” and what to do. Heard on this computer only.",
               "Скажите «PELMORA» и что сделать. Слышит только этот компьютер.",
               "Скажіть «PELMORA» і що зробити. Чує лише цей комп’ютер.",
               "Dites « PELMORA » et ce qu’il faut faire. Entendu sur cet ordinateur seulement."},
        FeatureItem{"voiceWake", &SuiteSettings::voiceWake,
                    Phrase{"Listen for “PELMORA”", "Слушать «PELMORA»", "Слухати «PELMORA»", "Écouter « PELMORA »"},
                    Phrase{"“PELMORA, pause the music”, “PELMORA, timer for 5 minutes”, “PELMORA, open Telegram”",
                           "«PELMORA, поставь на паузу», «PELMORA, таймер на 5 минут», «PELMORA, открой Telegram»",
                           "«PELMORA, постав на паузу», «PELMORA, таймер на 5 хвилин», «PELMORA, відкрий Telegram»",
                           "« PELMORA, mets en pause », « PELMORA, minuteur 5 minutes », « PELMORA, ouvre Telegram »"},
                    {}, {}, {}},
        {FeatureItem{"voiceReplies", &SuiteSettings::voiceReplies,
                     Phrase{"Answer out loud", "Отвечать голосом", "Відповідати голосом", "Répondre à voix haute"},
                     // What it does when on, then what is left when off: the line stands under either state.
                     Phrase{"Speaks each answer; off, it only shows in the island",
                            "Произносит каждый ответ; если выключить, он будет только в островке",
                            "Промовляє кожну відповідь; якщо вимкнути, вона буде лише в острівці",
                            "Dit chaque réponse à voix haute ; désactivé, elle s’affiche seulement dans l’îlot"},
                     {}, {}, {}},
         FeatureItem{"voiceChime", &SuiteSettings::voiceChime,
                     Phrase{"A click when it hears its name", "Щелчок, когда слышит имя", "Клацання, коли чує ім’я",
                            "Un clic quand il entend son nom"},
                     std::nullopt,
                     {}, {}, {}}},
        FeatureGroup::Needs::nothing};
    return group;
}

} // namespace pelmora
