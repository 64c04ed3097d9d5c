// SPDX-License-Identifier: MIT
#include "spine/SoundPhrases.h"

namespace pelmora::SoundPhrases {

constexpr Phrase output{"Sound output", "Вывод звука", "Вивід звуку", "Sortie audio"};
constexpr Phrase oneOutput{"Only one output is connected", "Подключён только один выход",
                           "Підключено лише один вихід", "Une seule sortie est connectée"};
constexpr Phrase connected{"Connected", "Подключено", "Підключено", "Connecté"};
constexpr Phrase connectedPlaying{"Connected · sound plays here", "Подключено · звук идёт сюда",
                                  "Підключено · звук іде сюди", "Connecté · le son passe ici"};
constexpr Phrase headphonesGone{"Headphones disconnected", "Наушники отключились", "Навушники відключилися",
                                "Écouteurs déconnectés"};
constexpr Phrase micsOff{"Microphones off", "Микрофоны выключены", "Мікрофони вимкнено", "Micros coupés"};
constexpr Phrase micsOn{"Microphones on", "Микрофоны включены", "Мікрофони увімкнено", "Micros activés"};
// The title of the warning when some microphones could not be silenced.
constexpr Phrase micsLive{"Some microphones are still on", "Некоторые микрофоны всё ещё включены",
                          "Деякі мікрофони досі увімкнені", "Certains micros sont encore actifs"};

namespace {

constexpr Phrase kTurnedDown{"Speakers at %d%%", "Динамики на %d%%", "Динаміки на %d%%", "Haut-parleurs à %d %%"};
constexpr Phrase kMicsCount{"All %d muted", "Заглушено: %d", "Заглушено: %d", "%d coupés"};
constexpr Phrase kMicsLeftLive{"Could not mute: %d", "Не удалось заглушить: %d", "Не вдалося заглушити: %d",
                               "Impossible à couper : %d"};

} // namespace

std::string turnedDown(int percent) { return kTurnedDown(percent); }
std::string micsCount(int count) { return kMicsCount(count); }
std::string micsLeftLive(int count) { return kMicsLeftLive(count); }

} // namespace pelmora::SoundPhrases
