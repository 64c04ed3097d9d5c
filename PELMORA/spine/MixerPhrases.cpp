// SPDX-License-Identifier: MIT
#include "spine/MixerPhrases.h"

namespace pelmora::MixerPhrases {

constexpr Phrase title{"App volume", "Громкость приложений", "Гучність застосунків", "Volume par app"};
constexpr Phrase subtitle{"Each app its own level, up to 200 %, and its own output.",
                          "Своя громкость для каждого — до 200 % — и свой выход.",
                          "Своя гучність для кожного — до 200 % — і свій вихід.",
                          "Un niveau par app, jusqu’à 200 %, et sa propre sortie."};
// Capture of other programs' sound is asked for once.
constexpr Phrase needsAccess{"The system asks once before PELMORA can route other apps' sound.",
                             "Система один раз спросит разрешение, чтобы PELMORA мог вести звук приложений.",
                             "Система один раз спитає дозвіл, щоб PELMORA міг вести звук застосунків.",
                             "Le système demande une fois avant que PELMORA puisse router le son des apps."};
constexpr Phrase silent{"No app is making sound right now", "Сейчас ни одно приложение не звучит",
                        "Зараз жоден застосунок не звучить", "Aucune app ne joue de son"};
constexpr Phrase off{"Off", "Выкл", "Вимк", "Coupé"};
constexpr Phrase mute{"Mute", "Выключить звук", "Вимкнути звук", "Couper"};
constexpr Phrase unmute{"Unmute", "Включить звук", "Увімкнути звук", "Réactiver"};
constexpr Phrase reset{"Reset to 100 %", "Сбросить на 100 %", "Скинути на 100 %", "Revenir à 100 %"};
constexpr Phrase systemOutput{"System output", "Как в системе", "Як у системі", "Sortie système"};
constexpr Phrase muteMics{"Mute all mics", "Заглушить микрофоны", "Заглушити мікрофони", "Couper les micros"};
constexpr Phrase nextOutput{"Next output", "Следующий выход", "Наступний вихід", "Sortie suivante"};
constexpr Phrase guardTitle{"Headphones unplugged", "Наушники отключились", "Навушники відключилися",
                            "Écouteurs débranchés"};
constexpr Phrase pinTitle{"Keep microphone", "Держать микрофон", "Тримати мікрофон", "Garder le micro"};
constexpr Phrase pinDetail{"Bluetooth headphones won't take over input and drop music quality.",
                           "Bluetooth-наушники не перехватят вход и не испортят качество музыки.",
                           "Bluetooth-навушники не перехоплять вхід і не зіпсують якість музики.",
                           "Les écouteurs Bluetooth ne prennent plus l’entrée et la musique reste nette."};
constexpr Phrase pinNone{"Any", "Любой", "Будь-який", "Aucun"};

namespace {

constexpr Phrase kGuardDetail{"Speakers drop to %d%% instead of blasting", "Динамики стихнут до %d%%, а не заорут",
                              "Динаміки стихнуть до %d%%, а не заволають", "Les haut-parleurs baissent à %d %%"};

} // namespace

std::string guardDetail(int percent) { return kGuardDetail(percent); }

} // namespace pelmora::MixerPhrases
