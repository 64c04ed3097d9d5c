// SPDX-License-Identifier: MIT
#include "faceunlock/SetupPhrases.h"

namespace pelmora::SetupPhrases {

constexpr Phrase introBody{
    "Look at your computer to unlock it. PELMORA learns your face once. Then, when the screen is locked and you wake the computer, the camera checks that it's you and types your password for you.",
    "Посмотрите на компьютер — и он откроется. PELMORA один раз запоминает ваше лицо. Потом, когда экран заблокирован и вы будите компьютер, камера проверяет, что это вы, и сама вводит пароль.",
    "Подивіться на компʼютер — і він відкриється. PELMORA один раз запамʼятовує ваше обличчя. Потім, коли екран заблоковано й ви будите компʼютер, камера перевіряє, що це ви, і сама вводить пароль.",
    "Regardez votre ordinateur pour le déverrouiller. PELMORA apprend votre visage une fois. Ensuite, quand l’écran est verrouillé et que vous réveillez l’ordinateur, la caméra vérifie que c’est vous et saisit votre mot de passe."};
constexpr Phrase introSafety{
    "A convenience, not a depth-sensing face scan: the camera sees in 2D, so a good video of you might get through. Your password is still needed after a restart and at least once a week.",
    "Это удобство, а не объёмное распознавание лица: камера видит плоско, поэтому хорошее видео с вами может пройти. После перезагрузки и минимум раз в неделю пароль всё равно понадобится.",
    "Це зручність, а не обʼємне розпізнавання обличчя: камера бачить пласко, тож добре відео з вами може пройти. Після перезавантаження й щонайменше раз на тиждень пароль усе одно знадобиться.",
    "Un confort, pas une reconnaissance faciale en relief : la caméra voit en 2D, une bonne vidéo de vous pourrait passer. Le mot de passe reste nécessaire après un redémarrage et au moins une fois par semaine."};
constexpr Phrase introPrivacy{
    "Your face data and password stay in the keyring on this computer and never leave it. The camera turns on only while it looks for you.",
    "Данные лица и пароль хранятся в связке ключей на этом компьютере и никуда не уходят. Камера включается только на время проверки.",
    "Дані обличчя й пароль зберігаються у звʼязці ключів на цьому компʼютері і нікуди не йдуть. Камера вмикається лише на час перевірки.",
    "Les données du visage et le mot de passe restent dans le trousseau de cet ordinateur. La caméra ne s’allume que pendant qu’elle vous cherche."};
constexpr Phrase start{
    "Scan my face",
    "Сканировать лицо",
    "Сканувати обличчя",
    "Scanner mon visage"};
constexpr Phrase cancel{
    "Cancel",
    "Отмена",
    "Скасувати",
    "Annuler"};
constexpr Phrase close{
    "Close",
    "Закрыть",
    "Закрити",
    "Fermer"};
constexpr Phrase look{
    "Look at the camera",
    "Посмотрите в камеру",
    "Подивіться в камеру",
    "Regardez la caméra"};
constexpr Phrase closer{
    "Come a little closer",
    "Подвиньтесь чуть ближе",
    "Підсуньтеся трохи ближче",
    "Approchez-vous un peu"};
constexpr Phrase move{
    "Slowly move your head in a circle",
    "Медленно поводите головой по кругу",
    "Повільно поведіть головою по колу",
    "Tournez lentement la tête en cercle"};
constexpr Phrase farther{
    "Now lean back, farther from the screen",
    "Теперь отодвиньтесь подальше от экрана",
    "Тепер відсуньтеся далі від екрана",
    "Reculez maintenant, plus loin de l’écran"};
constexpr Phrase onlyYou{
    "Only you in front of the camera",
    "Перед камерой должны быть только вы",
    "Перед камерою маєте бути лише ви",
    "Vous seul devant la caméra"};
constexpr Phrase scanBody{
    "Keep your face inside the circle until the ring fills up.",
    "Держите лицо в круге, пока кольцо не заполнится.",
    "Тримайте обличчя в колі, доки кільце не заповниться.",
    "Gardez votre visage dans le cercle jusqu’à ce que l’anneau soit plein."};
constexpr Phrase scanned{
    "Face scanned",
    "Лицо отсканировано",
    "Обличчя відскановано",
    "Visage scanné"};
constexpr Phrase passwordTitle{
    "Your login password",
    "Пароль для входа",
    "Пароль для входу",
    "Votre mot de passe de session"};
constexpr Phrase passwordBody{
    "Enter your login password. PELMORA types it at the lock screen when it recognizes you. The system checks it now; it is kept in your keyring.",
    "Введите пароль для входа. PELMORA вводит его на экране блокировки, когда узнаёт вас. Сейчас его проверит система, а храниться он будет в связке ключей.",
    "Введіть пароль для входу. PELMORA вводить його на екрані блокування, коли впізнає вас. Зараз його перевірить система, а зберігатиметься він у звʼязці ключів.",
    "Saisissez votre mot de passe de session. PELMORA le tape à l’écran verrouillé quand il vous reconnaît. Le système le vérifie maintenant ; il reste dans votre trousseau."};
constexpr Phrase passwordPrompt{
    "Password",
    "Пароль",
    "Пароль",
    "Mot de passe"};
constexpr Phrase wrongPassword{
    "That isn't your login password",
    "Это не пароль для входа",
    "Це не пароль для входу",
    "Ce n’est pas votre mot de passe de session"};
constexpr Phrase couldNotSave{
    "Couldn't save to the keyring",
    "Не удалось сохранить в связку ключей",
    "Не вдалося зберегти у звʼязку ключів",
    "Impossible d’enregistrer dans le trousseau"};
constexpr Phrase continueTitle{
    "Continue",
    "Продолжить",
    "Продовжити",
    "Continuer"};
constexpr Phrase doneTitle{
    "Face Unlock is on",
    "Вход по лицу включён",
    "Вхід за обличчям увімкнено",
    "Déverrouillage facial activé"};
constexpr Phrase doneBody{
    "Lock your computer, then wake it and look at the camera.",
    "Заблокируйте компьютер, потом разбудите его и посмотрите в камеру.",
    "Заблокуйте компʼютер, потім розбудіть його й подивіться в камеру.",
    "Verrouillez l’ordinateur, puis réveillez-le et regardez la caméra."};
constexpr Phrase done{
    "Done",
    "Готово",
    "Готово",
    "Terminé"};
constexpr Phrase noRecognizer{
    "No face recognition network is installed on this computer.",
    "На этом компьютере не установлена сеть распознавания лиц.",
    "На цьому компʼютері не встановлено мережу розпізнавання облич.",
    "Aucun réseau de reconnaissance des visages n’est installé sur cet ordinateur."};
constexpr Phrase downloadNetwork{
    "Download face recognition (%.1f MB)",
    "Загрузить распознавание лиц (%.1f МБ)",
    "Завантажити розпізнавання облич (%.1f МБ)",
    "Télécharger la reconnaissance faciale (%.1f Mo)"};
constexpr Phrase downloadingNetwork{
    "Downloading face recognition… %d %%",
    "Загрузка распознавания лиц… %d %%",
    "Завантаження розпізнавання… %d %%",
    "Téléchargement en cours… %d %%"};
constexpr Phrase networkOffline{
    "Couldn’t download face recognition. Check the connection and try again.",
    "Не удалось загрузить распознавание лиц. Проверьте подключение и попробуйте снова.",
    "Не вдалося завантажити розпізнавання облич. Перевірте зʼєднання й спробуйте ще раз.",
    "Impossible de télécharger la reconnaissance des visages. Vérifiez la connexion et réessayez."};
constexpr Phrase networkDamaged{
    "The downloaded face recognition file is not the published one. Nothing was installed.",
    "Загруженный файл распознавания лиц не совпадает с опубликованным. Ничего не установлено.",
    "Завантажений файл розпізнавання облич не збігається з опублікованим. Нічого не встановлено.",
    "Le fichier de reconnaissance des visages téléchargé n’est pas celui publié. Rien n’a été installé."};
constexpr Phrase networkUnfit{
    "This file is not a face recognition network PELMORA can use: it must take a 112×112 face and give 128 values. Nothing was installed.",
    "Этот файл не подходит PELMORA как сеть распознавания лиц: она должна принимать лицо 112×112 и выдавать 128 чисел. Ничего не установлено.",
    "Цей файл не підходить PELMORA як мережа розпізнавання облич: вона має приймати обличчя 112×112 і видавати 128 чисел. Нічого не встановлено.",
    "Ce fichier n’est pas un réseau de reconnaissance des visages utilisable par PELMORA : il doit prendre un visage de 112×112 et donner 128 valeurs. Rien n’a été installé."};
constexpr Phrase networkNotStored{
    "Face recognition could not be saved in the models folder. Nothing was installed.",
    "Не удалось сохранить распознавание лиц в папке моделей. Ничего не установлено.",
    "Не вдалося зберегти розпізнавання облич у теці моделей. Нічого не встановлено.",
    "Impossible d’enregistrer la reconnaissance des visages dans le dossier des modèles. Rien n’a été installé."};
constexpr Phrase noCamera{
    "PELMORA needs the camera. Connect one and let your account use it (the video group).",
    "PELMORA нужна камера. Подключите её и разрешите своей учётной записи пользоваться ею (группа video).",
    "PELMORA потрібна камера. Підʼєднайте її й дозвольте своєму обліковому запису користуватися нею (група video).",
    "PELMORA a besoin de la caméra. Branchez-en une et autorisez votre compte à l’utiliser (groupe video)."};
constexpr Phrase openSettings{
    "Open Settings",
    "Открыть настройки",
    "Відкрити параметри",
    "Ouvrir les réglages"};
constexpr Phrase saved{
    "Your face is saved",
    "Лицо сохранено",
    "Обличчя збережено",
    "Visage enregistré"};
constexpr Phrase notSaved{
    "No face saved yet",
    "Лицо ещё не сохранено",
    "Обличчя ще не збережено",
    "Aucun visage enregistré"};
constexpr Phrase scanAgain{
    "Scan again",
    "Заново",
    "Знову",
    "Refaire"};
constexpr Phrase setUp{
    "Set up",
    "Настроить",
    "Налаштувати",
    "Configurer"};
constexpr Phrase remove{
    "Remove",
    "Удалить",
    "Видалити",
    "Supprimer"};

constexpr Phrase cannotNoNetwork{"Off: no face recognition network is installed",
                                 "Выключено: не установлена сеть распознавания лиц",
                                 "Вимкнено: не встановлено мережу розпізнавання облич",
                                 "Désactivé : aucun réseau de reconnaissance faciale installé"};
constexpr Phrase cannotNoCamera{"Off: no camera that can be read", "Выключено: нет камеры, которую можно читать",
                                "Вимкнено: немає камери, яку можна читати", "Désactivé : aucune caméra lisible"};

} // namespace pelmora::SetupPhrases
