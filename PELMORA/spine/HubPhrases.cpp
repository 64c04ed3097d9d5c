// SPDX-License-Identifier: MIT
#include "spine/HubPhrases.h"

namespace pelmora::Phrases {

constexpr Phrase timerDone{"Time is up", "Время вышло", "Час вийшов", "C’est l’heure"};
constexpr Phrase plusMinute{"+1 min", "+1 мин", "+1 хв", "+1 min"};
constexpr Phrase converting{"Converting to %@", "Конвертирую в %@", "Конвертую в %@", "Conversion en %@"};
constexpr Phrase join{"Join", "Войти", "Увійти", "Rejoindre"};
constexpr Phrase downloaded{"Downloaded", "Загружено", "Завантажено", "Téléchargé"};
constexpr Phrase onShelf{"On the shelf", "На полке", "На полиці", "Sur l’étagère"};
constexpr Phrase charging{"Charging", "Заряжается", "Заряджається", "En charge"};
constexpr Phrase onPower{"On power adapter", "От сети", "Від мережі", "Sur secteur"};
constexpr Phrase onBattery{"On battery", "От батареи", "Від батареї", "Sur batterie"};
constexpr Phrase charged{"Fully charged", "Полностью заряжен", "Повністю заряджено", "Chargé"};
constexpr Phrase batteryLow{"Battery low", "Батарея садится", "Батарея сідає", "Batterie faible"};
constexpr Phrase callEnded{"Call ended", "Звонок завершён", "Дзвінок завершено", "Appel terminé"};
constexpr Phrase onCallNow{"On a call", "Идёт звонок", "Триває дзвінок", "En appel"};
constexpr Phrase muteHint{"Ctrl+Alt+M mutes every microphone", "Ctrl+Alt+M выключает все микрофоны",
                          "Ctrl+Alt+M вимикає всі мікрофони", "Ctrl+Alt+M coupe tous les micros"};
constexpr Phrase micsStillOff{"Microphones are still off", "Микрофоны всё ещё выключены",
                              "Мікрофони досі вимкнені", "Les micros sont toujours coupés"};
constexpr Phrase mute{"Mute", "Выключить", "Вимкнути", "Couper"};
constexpr Phrase unmute{"Unmute", "Включить", "Увімкнути", "Activer"};
constexpr Phrase camera{"Camera on", "Камера включена", "Камеру ввімкнено", "Caméra active"};
constexpr Phrase cameraButton{"Camera", "Камера", "Камера", "Caméra"};
constexpr Phrase soundButton{"Sound", "Звук", "Звук", "Son"};
constexpr Phrase outputButton{"Output", "Выход", "Вихід", "Sortie"};
constexpr Phrase hangUp{"End", "Сбросить", "Скинути", "Raccrocher"};
constexpr Phrase callNeedsAccess{"Turn on the accessibility bus to control calls",
                                 "Включите шину специальных возможностей, чтобы управлять звонками",
                                 "Увімкніть шину спеціальних можливостей, щоб керувати дзвінками",
                                 "Activez le bus d’accessibilité pour piloter les appels"};

namespace {

constexpr Phrase kAgentDone{"%@ finished", "%@ закончил", "%@ завершив", "%@ a terminé"};
constexpr Phrase kAgentLimit{"%@ hit the limit", "%@ упёрся в лимит", "%@ досяг ліміту",
                             "%@ a atteint la limite"};
constexpr Phrase kAgentWorking{"%@ is working", "%@ работает", "%@ працює", "%@ travaille"};
constexpr Phrase kStartsIn{"Starts in %d min", "Начнётся через %d мин", "Почнеться через %d хв",
                           "Commence dans %d min"};
constexpr Phrase kItems{"%d item", "Объектов: %d", "Обʼєктів: %d", "%d élément(s)"};
constexpr Phrase kCallIn{"Call in %@", "Звонок в %@", "Дзвінок у %@", "Appel dans %@"};
constexpr Phrase kOnCall{"%@ call", "Звонок в %@", "Дзвінок у %@", "Appel %@"};
constexpr Phrase kConfirmIn{"Confirm in %@", "Подтвердите в %@", "Підтвердьте в %@",
                            "Confirmez dans %@"};
constexpr Phrase kFinishIn{"End the call in %@", "Завершите звонок в %@", "Завершіть дзвінок у %@",
                           "Raccrochez dans %@"};
constexpr Phrase kCameraIn{"Switch the camera in %@", "Переключите камеру в %@",
                           "Перемкніть камеру в %@", "Changez la caméra dans %@"};
constexpr Phrase kNoButtons{"%@ doesn’t let other apps press its call buttons",
                            "%@ не даёт другим приложениям нажимать кнопки звонка",
                            "%@ не дає іншим застосункам натискати кнопки дзвінка",
                            "%@ ne laisse pas les autres apps appuyer sur ses boutons d’appel"};

} // namespace

std::string agentDone(std::string_view agent) {
    return kAgentDone(agent);
}
std::string agentLimit(std::string_view agent) {
    return kAgentLimit(agent);
}
std::string agentWorking(std::string_view agent) {
    return kAgentWorking(agent);
}
std::string startsIn(std::int64_t minutes) {
    return kStartsIn(minutes);
}
std::string items(std::int64_t count) {
    return kItems(count);
}
std::string callIn(std::string_view app) {
    return kCallIn(app);
}
std::string onCall(std::string_view app) {
    return kOnCall(app);
}
std::string confirmIn(std::string_view app) {
    return kConfirmIn(app);
}
std::string finishIn(std::string_view app) {
    return kFinishIn(app);
}
std::string cameraIn(std::string_view app) {
    return kCameraIn(app);
}
std::string noButtons(std::string_view app) {
    return kNoButtons(app);
}

} // namespace pelmora::Phrases
