// SPDX-License-Identifier: MIT
#include "spine/VoiceFeatures.h"

namespace pelmora {

const FeatureGroup& VoiceFeatures::group() {
    static const FeatureGroup group{
        "voice",
        "waveform",
        Phrase{"Voice", "Голос", "Голос", "Voix"},
        Phrase{"Talk to PELMORA hands-free.", "Говорите с PELMORA, не касаясь клавиатуры.",
               "Говоріть із PELMORA, не торкаючись клавіатури.", "Parlez à PELMORA sans les mains."},
        FeatureItem{"voiceWake", &SuiteSettings::voiceWake,
                    Phrase{"Listen for the wake word", "Слушать слово-сигнал", "Слухати слово-сигнал",
                           "Écouter le mot d’éveil"},
                    Phrase{"The microphone listens on this computer only",
                           "Микрофон слушает только на этом компьютере",
                           "Мікрофон слухає лише на цьому комп’ютері",
                           "Le micro n’écoute que sur cet ordinateur"},
                    {}},
        {FeatureItem{"voiceReplies", &SuiteSettings::voiceReplies,
                     Phrase{"Spoken replies", "Отвечать голосом", "Відповідати голосом", "Réponses à voix haute"},
                     Phrase{"Reads the answer aloud", "Читает ответ вслух", "Читає відповідь уголос",
                            "Lit la réponse à voix haute"},
                     {}},
         FeatureItem{"voiceChime", &SuiteSettings::voiceChime,
                     Phrase{"Chime when listening", "Сигнал, когда слушает", "Сигнал, коли слухає",
                            "Carillon à l’écoute"},
                     Phrase{"A short sound when it starts listening", "Короткий звук, когда начинает слушать",
                            "Короткий звук, коли починає слухати", "Un son bref quand l’écoute commence"},
                     {}}},
        FeatureGroup::Needs::nothing};
    return group;
}

} // namespace pelmora
