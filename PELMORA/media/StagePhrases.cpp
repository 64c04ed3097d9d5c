// SPDX-License-Identifier: MIT
#include "media/StagePhrases.h"

namespace pelmora::StagePhrases {

constexpr Phrase nothing{"Nothing playing", "Ничего не играет", "Нічого не грає", "Aucune lecture"};
constexpr Phrase nothingDetail{"Play something and it shows up here", "Включите музыку — она появится здесь",
                               "Увімкніть музику — вона зʼявиться тут", "Lancez de la musique, elle s’affichera ici"};
constexpr Phrase lyrics{"Lyrics", "Текст песни", "Текст пісні", "Paroles"};
constexpr Phrase previous{"Previous", "Назад", "Назад", "Précédent"};
constexpr Phrase next{"Next", "Дальше", "Далі", "Suivant"};
constexpr Phrase playPause{"Play or pause", "Пуск или пауза", "Пуск або пауза", "Lecture ou pause"};
constexpr Phrase output{"Sound output", "Выход звука", "Вихід звуку", "Sortie audio"};
constexpr Phrase finding{"Finding the lyrics…", "Ищу текст песни…", "Шукаю текст пісні…", "Recherche des paroles…"};
constexpr Phrase noLyrics{"No lyrics for this song", "Для этой песни текста нет", "Для цієї пісні тексту немає",
                          "Pas de paroles pour cette chanson"};
constexpr Phrase lyricsUnreached{"Couldn’t look up the lyrics: no connection to the lyrics service. Trying again by itself.",
                                 "Не удалось найти текст: нет связи с сервисом текстов. Попробую ещё раз сам.",
                                 "Не вдалося знайти текст: немає звʼязку із сервісом текстів. Спробую ще раз сам.",
                                 "Impossible de chercher les paroles : pas de connexion au service des paroles. "
                                 "Nouvel essai automatique."};
constexpr Phrase lyricsOff{"Lyrics are off in Features", "Тексты песен выключены в «Функциях»",
                           "Тексти пісень вимкнено у «Функціях»", "Les paroles sont désactivées dans Fonctions"};
constexpr Phrase turnOn{"Turn on", "Включить", "Увімкнути", "Activer"};
constexpr Phrase leave{"Any key or a click returns to the desktop · Space pauses",
                       "Любая клавиша или щелчок — назад к рабочему столу · Пробел — пауза",
                       "Будь-яка клавіша чи клацання — назад до робочого столу · Пробіл — пауза",
                       "Une touche ou un clic pour revenir au bureau · Espace met en pause"};
constexpr Phrase close{"Close", "Закрыть", "Закрити", "Fermer"};

} // namespace pelmora::StagePhrases

namespace pelmora::StageSettingsPhrases {

constexpr Phrase after{"Show it after the computer sits untouched for", "Показывать, если компьютер не трогают",
                       "Показувати, якщо компʼютер не чіпають", "L’afficher quand l’ordinateur reste intact pendant"};
constexpr Phrase preview{"Show now", "Показать", "Показати", "Afficher"};
constexpr Phrase previewHint{"Any key or a click brings you back.", "Любая клавиша или щелчок вернут обратно.",
                             "Будь-яка клавіша чи клацання повернуть назад.", "Une touche ou un clic pour revenir."};
constexpr Phrase widgetsHow{"Right-click the desktop → Add Widgets → PELMORA.",
                            "Правый щелчок по рабочему столу → «Добавить виджеты» → PELMORA.",
                            "Правий клік по робочому столу → «Додати віджети» → PELMORA.",
                            "Clic droit sur le bureau → Ajouter des widgets → PELMORA."};
// The distributor's web site and its maker.
constexpr Phrase widgetsMissing{
    "Widgets come with PELMORA from pelmora.net, signed by Ostrel: they share a container only that build can open.",
    "Виджеты есть в PELMORA с pelmora.net, подписанном Ostrel: у них общий контейнер, который открывает только эта "
    "сборка.",
    "Віджети є в PELMORA із pelmora.net, підписаному Ostrel: у них спільний контейнер, який відкриває лише ця збірка.",
    "Les widgets viennent avec le PELMORA de pelmora.net, signé par Ostrel : ils partagent un conteneur que seule "
    "cette version ouvre."};

namespace {
constexpr Phrase secondsText{"%@ s", "%@ с", "%@ с", "%@ s"};
constexpr Phrase minutesText{"%@ min", "%@ мин", "%@ хв", "%@ min"};
} // namespace

std::string seconds(const std::string& number) { return secondsText(number); }
std::string minutes(const std::string& number) { return minutesText(number); }

} // namespace pelmora::StageSettingsPhrases
