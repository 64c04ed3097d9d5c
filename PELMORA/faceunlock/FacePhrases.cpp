// SPDX-License-Identifier: MIT
#include "faceunlock/FacePhrases.h"

namespace pelmora::FacePhrases {

constexpr Phrase needsCamera{"Face Unlock needs the camera", "Входу по лицу нужна камера",
                             "Входу за обличчям потрібна камера",
                             "Le déverrouillage facial a besoin de la caméra"};
constexpr Phrase cameraHow{
    "Connect a camera and let your account use it (the video group).",
    "Подключите камеру и разрешите своей учётной записи пользоваться ею (группа video).",
    "Під’єднайте камеру й дозвольте своєму обліковому запису користуватися нею (група video).",
    "Branchez une caméra et autorisez votre compte à l’utiliser (groupe video)."};
constexpr Phrase needsTyping{
    "Face Unlock needs input access to type your password",
    "Входу по лицу нужен доступ к вводу, чтобы вводить пароль",
    "Входу за обличчям потрібен доступ до введення, щоб вводити пароль",
    "Le déverrouillage facial a besoin de l’accès à la saisie pour taper votre mot de passe"};
constexpr Phrase typingHow{"Typing on the lock screen needs an X11 session.",
                           "Чтобы вводить пароль на экране блокировки, нужен сеанс X11.",
                           "Щоб вводити пароль на екрані блокування, потрібен сеанс X11.",
                           "Pour taper sur l’écran verrouillé, il faut une session X11."};
constexpr Phrase allow{"Allow", "Разрешить", "Дозволити", "Autoriser"};
constexpr Phrase title{"Face Unlock", "Вход по лицу", "Вхід за обличчям", "Déverrouillage facial"};
constexpr Phrase afterRestart{"After a restart the system asks for your password once. From the "
                              "next lock, your face opens this computer.",
                              "После перезагрузки система один раз просит пароль. Со следующей "
                              "блокировки компьютер откроется по лицу.",
                              "Після перезавантаження система один раз просить пароль. З "
                              "наступного блокування комп’ютер відкриється за обличчям.",
                              "Après un redémarrage, le système demande une fois le mot de passe. "
                              "Dès le prochain verrouillage, votre visage "
                              "ouvre cet ordinateur."};
constexpr Phrase needsAccess{"Face Unlock is waiting for permission",
                             "Вход по лицу ждёт разрешения", "Вхід за обличчям чекає на дозвіл",
                             "Le déverrouillage facial attend une autorisation"};
constexpr Phrase accessHow{"Unlock your keyring when the system asks",
                           "Разблокируйте связку ключей, когда система попросит",
                           "Розблокуйте сховище ключів, коли система попросить",
                           "Déverrouillez votre trousseau quand le système le demande"};
constexpr Phrase setUpAgain{"Scan your face again", "Отсканируйте лицо заново",
                            "Відскануйте обличчя знову", "Refaites le scan du visage"};
constexpr Phrase needsScan{"Face Unlock needs a new scan: the face recognizer changed",
                           "Нужно заново отсканировать лицо: распознавание лиц изменилось",
                           "Треба заново відсканувати обличчя: розпізнавання облич змінилося",
                           "Refaites le scan du visage : la reconnaissance faciale a changé"};
constexpr Phrase scan{"Scan", "Сканировать", "Сканувати", "Scanner"};
constexpr Phrase unlocked{"Unlocked with your face", "Открыто по лицу", "Відкрито за обличчям",
                          "Déverrouillé par votre visage"};
constexpr Phrase turnedOff{"Face Unlock is off", "Вход по лицу выключен",
                           "Вхід за обличчям вимкнено", "Déverrouillage facial désactivé"};
constexpr Phrase passwordChanged{"Your login password changed", "Пароль входа изменился",
                                 "Пароль входу змінився", "Le mot de passe de session a changé"};
constexpr Phrase enterPassword{"Enter it", "Ввести", "Ввести", "Le saisir"};
constexpr Phrase enterPasswordHint{"Enter password", "Введите пароль", "Введіть пароль",
                                   "Mot de passe"};
constexpr Phrase blink{"Blink", "Моргните", "Кліпніть", "Clignez des yeux"};

} // namespace pelmora::FacePhrases
