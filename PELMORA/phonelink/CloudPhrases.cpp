// SPDX-License-Identifier: MIT
#include "phonelink/CloudPhrases.h"

#include <array>

#ifndef PELMORA_CLOUD_SITE
#define PELMORA_CLOUD_SITE "ostrel.cloud"
#endif
#define SITE PELMORA_CLOUD_SITE
#define NODE_SITE "nodejs.org"

namespace pelmora::CloudPhrases {

std::string_view site() { return SITE; }

constexpr Phrase title{"Ostrel account", "Аккаунт Ostrel", "Акаунт Ostrel", "Compte Ostrel"};
constexpr Phrase detail{"One account for PELMORA here and on " SITE ".",
                        "Один аккаунт для PELMORA здесь и на " SITE ".",
                        "Один акаунт для PELMORA тут і на " SITE ".",
                        "Un seul compte pour PELMORA ici et sur " SITE "."};
constexpr Phrase signInHow{
    "Signing in happens on " SITE ": PELMORA opens it, you sign in there (or make an account) and "
    "allow this computer. Your password never passes through PELMORA.",
    "Вход происходит на " SITE ": PELMORA откроет сайт, вы войдёте там (или создадите аккаунт) и "
    "разрешите этот компьютер. Ваш пароль никогда не проходит через PELMORA.",
    "Вхід відбувається на " SITE ": PELMORA відкриє сайт, ви ввійдете там (або створите акаунт) і "
    "дозволите цей комп’ютер. Ваш пароль ніколи не проходить через PELMORA.",
    "La connexion se fait sur " SITE " : PELMORA l’ouvre, vous vous y connectez (ou créez un "
    "compte) et autorisez cet ordinateur. Votre mot de passe ne passe jamais par PELMORA."};
// Above the perks of the signed-out card, so each reads as what signing in gives, not as a state.
constexpr Phrase perksHeading{"Once you sign in", "После входа", "Після входу", "Une fois connecté"};
constexpr Phrase perkSync{"In sync with your account on " SITE,
                          "В синхронизации с вашим аккаунтом на " SITE,
                          "У синхронізації з вашим акаунтом на " SITE,
                          "Synchronisé avec votre compte sur " SITE};
constexpr Phrase perkSyncDetail{
    "This computer among your devices there; signing out anywhere signs it out.",
    "Этот компьютер среди ваших устройств там; выход в любом месте отключает его.",
    "Цей комп’ютер серед ваших пристроїв там; вихід будь-де відключає його.",
    "Cet ordinateur parmi vos appareils là-bas ; une déconnexion n’importe où le déconnecte."};
constexpr Phrase perkUpdates{"The newest PELMORA, first", "Самая новая PELMORA — первой",
                             "Найновіша PELMORA — першою", "Le PELMORA le plus récent, en premier"};
constexpr Phrase perkUpdatesDetail{
    "This PELMORA, with Ostrel Cloud, updates from " SITE
    ", where every new version comes out first: it shows up in Settings → Updates.",
    "Эта PELMORA с Ostrel Cloud обновляется с " SITE
    ", где каждая новая версия выходит первой: она появится в Настройки → Обновления.",
    "Ця PELMORA з Ostrel Cloud оновлюється з " SITE
    ", де кожна нова версія виходить першою: вона з’явиться в Налаштування → Оновлення.",
    "Ce PELMORA, avec Ostrel Cloud, se met à jour depuis " SITE
    ", où chaque nouvelle version sort en premier : elle apparaît dans Réglages → Mises à jour."};
constexpr Phrase signIn{"Sign in", "Войти", "Увійти", "Se connecter"};
constexpr Phrase linkWaiting{"Waiting for you on " SITE "…", "Ждём вас на " SITE "…",
                             "Чекаємо на вас на " SITE "…", "En attente de vous sur " SITE "…"};
constexpr Phrase linkCheck{"Allow it there if the site shows this same code:",
                           "Разрешите там, если сайт показывает этот же код:",
                           "Дозвольте там, якщо сайт показує цей самий код:",
                           "Autorisez-le là-bas si le site affiche ce même code :"};
constexpr Phrase linkOpenAgain{"Open " SITE " again", "Открыть " SITE " ещё раз",
                               "Відкрити " SITE " ще раз", "Rouvrir " SITE};
constexpr Phrase linkCancel{"Cancel", "Отменить", "Скасувати", "Annuler"};
constexpr Phrase signedInPerks{"In sync with " SITE " · new versions here first",
                               "Синхронно с " SITE " · новые версии здесь первыми",
                               "Синхронно з " SITE " · нові версії тут першими",
                               "Synchronisé avec " SITE " · nouvelles versions ici d’abord"};
constexpr Phrase manage{"Manage on " SITE, "Управлять на " SITE, "Керувати на " SITE,
                        "Gérer sur " SITE};
constexpr Phrase signOut{"Sign out", "Выйти", "Вийти", "Se déconnecter"};
constexpr Phrase devices{"Devices", "Устройства", "Пристрої", "Appareils"};
constexpr Phrase thisDevice{"this computer", "этот компьютер", "цей комп’ютер", "cet ordinateur"};
constexpr Phrase seen{"seen", "был в сети", "був у мережі", "vu"};
constexpr Phrase remove{"Remove", "Удалить", "Видалити", "Retirer"};
constexpr Phrase mobileGet{
    "Install PELMORA Mobile on the iPhone, then connect it here with its camera. It works from "
    "anywhere, through Ostrel Cloud.",
    "Установите PELMORA Mobile на iPhone, затем подключите его здесь камерой. Работает откуда "
    "угодно, через Ostrel Cloud.",
    "Установіть PELMORA Mobile на iPhone, потім під’єднайте його тут камерою. Працює звідусіль, "
    "через Ostrel Cloud.",
    "Installez PELMORA Mobile sur l’iPhone, puis connectez-le ici avec son appareil photo. Cela "
    "marche de partout, via Ostrel Cloud."};
constexpr Phrase synced{"Synced", "Синхронизировано", "Синхронізовано", "Synchronisé"};
constexpr Phrase syncing{"Syncing…", "Синхронизация…", "Синхронізація…", "Synchronisation…"};
constexpr Phrase offline{"The server doesn’t answer; PELMORA keeps trying",
                         "Сервер не отвечает — PELMORA пробует снова",
                         "Сервер не відповідає — PELMORA пробує знову",
                         "Le serveur ne répond pas ; PELMORA réessaie"};
constexpr Phrase mobile{"PELMORA Mobile", "PELMORA Mobile", "PELMORA Mobile", "PELMORA Mobile"};
constexpr Phrase mobileDetail{
    "Links this computer with PELMORA Mobile on your iPhone. Everything is encrypted on the devices: "
    "the server only ever holds ciphertext.",
    "Связывает этот компьютер с PELMORA Mobile на вашем iPhone. Всё шифруется на устройствах — сервер "
    "хранит только шифротекст.",
    "Пов’язує цей комп’ютер із PELMORA Mobile на вашому iPhone. Усе шифрується на пристроях — сервер "
    "зберігає лише шифротекст.",
    "Relie cet ordinateur à PELMORA Mobile sur votre iPhone. Tout est chiffré sur les appareils : le "
    "serveur ne garde jamais que du texte chiffré."};
constexpr Phrase clipboard{"Clipboard on iPhone", "Буфер обмена на iPhone", "Буфер обміну на iPhone",
                           "Presse-papiers sur l’iPhone"};
constexpr Phrase clipboardDetail{"The last 30 texts and links you copied",
                                 "Последние 30 скопированных текстов и ссылок",
                                 "Останні 30 скопійованих текстів і посилань",
                                 "Les 30 derniers textes et liens copiés"};
constexpr Phrase status{"Computer status on iPhone", "Состояние компьютера на iPhone", "Стан комп’ютера на iPhone",
                        "État de l’ordinateur sur l’iPhone"};
constexpr Phrase statusDetail{"Battery, processor, memory, temperature",
                              "Батарея, процессор, память, температура",
                              "Батарея, процесор, пам’ять, температура",
                              "Batterie, processeur, mémoire, température"};
constexpr Phrase agents{"AI agents and work on iPhone", "ИИ-агенты и работа на iPhone",
                        "ШІ-агенти й робота на iPhone", "Agents IA et travail sur l’iPhone"};
constexpr Phrase agentsDetail{
    "Who works on what, tokens, code and limits; time in apps today",
    "Кто над чем работает, токены, код и лимиты; время в приложениях за сегодня",
    "Хто над чим працює, токени, код і ліміти; час у застосунках за сьогодні",
    "Qui travaille sur quoi, jetons, code et limites ; temps passé dans les apps aujourd’hui"};
constexpr Phrase tasks{"Tasks from iPhone", "Задачи с iPhone", "Завдання з iPhone",
                       "Tâches depuis l’iPhone"};
constexpr Phrase tasksDetail{
    "A task typed on the iPhone starts an agent here, in a project it worked in, as New task does",
    "Задача, набранная на iPhone, запускает агента здесь, в проекте, где он работал, как «Новая "
    "задача»",
    "Завдання, набране на iPhone, запускає агента тут, у проєкті, де він працював, як «Нове "
    "завдання»",
    "Une tâche saisie sur l’iPhone lance un agent ici, dans un projet où il a travaillé, comme "
    "Nouvelle tâche"};
constexpr Phrase answers{"Answers from iPhone", "Ответы с iPhone", "Відповіді з iPhone",
                         "Réponses depuis l’iPhone"};
constexpr Phrase answersDetail{
    "Claude Code’s questions reach the iPhone: refuse there, or say what to do instead",
    "Вопросы Claude Code приходят на iPhone: откажите там или скажите, что сделать вместо этого",
    "Питання Claude Code надходять на iPhone: відмовте там або скажіть, що зробити натомість",
    "Les questions de Claude Code arrivent sur l’iPhone : refusez-y, ou dites quoi faire à la "
    "place"};
constexpr Phrase leave{"Allow from iPhone", "Разрешать с iPhone", "Дозволяти з iPhone",
                       "Autoriser depuis l’iPhone"};
constexpr Phrase leaveDetail{
    "Commands and file changes too, once the iPhone has checked it is you; each leaves a word in the island",
    "Также команды и правки файлов, когда iPhone убедится, что это вы; каждое оставляет след в острове",
    "Також команди й зміни файлів, коли iPhone переконається, що це ви; кожна лишає слід в острові",
    "Commandes et modifications de fichiers aussi, une fois que l’iPhone a vérifié que c’est vous ; chacune laisse un "
    "mot dans l’île"};
constexpr Phrase media{"Music and remote", "Музыка и пульт", "Музика й пульт",
                       "Musique et télécommande"};
constexpr Phrase mediaDetail{"What plays, with play, pause and skip from the iPhone",
                             "Что играет, с воспроизведением, паузой и пропуском с iPhone",
                             "Що грає, із відтворенням, паузою та пропуском з iPhone",
                             "Ce qui joue, avec lecture, pause et saut depuis l’iPhone"};
constexpr Phrase beam{"Throw from the iPhone", "Бросок с iPhone", "Кидок з iPhone",
                      "Lancer depuis l’iPhone"};
constexpr Phrase beamDetail{
    "Touch the iPhone to this computer’s screen and a link, a picture or text comes across onto it. "
    "Over Bluetooth the computer and your own iPhones only tell each other they’re near.",
    "Коснитесь iPhone экрана этого компьютера — и ссылка, фото или текст перейдут на него. "
    "По Bluetooth компьютер и ваши iPhone лишь сообщают друг другу, что они рядом.",
    "Торкніться iPhone екрана цього комп’ютера — і посилання, фото чи текст перейдуть на нього. "
    "Через Bluetooth комп’ютер і ваші iPhone лише повідомляють одне одному, що вони поруч.",
    "Touchez l’écran de cet ordinateur avec l’iPhone et un lien, une image ou un texte y passe. "
    "Par Bluetooth, l’ordinateur et vos iPhone se disent seulement qu’ils sont proches."};
constexpr Phrase pair{"Connect iPhone", "Подключить iPhone", "Під’єднати iPhone",
                      "Connecter l’iPhone"};
constexpr Phrase linkDenied{"Signing in was turned down on " SITE ".", "Вход отклонён на " SITE ".",
                            "Вхід відхилено на " SITE ".",
                            "La connexion a été refusée sur " SITE "."};
constexpr Phrase linkExpired{"The sign-in link expired. Press Sign in again.",
                             "Ссылка для входа устарела. Нажмите «Войти» ещё раз.",
                             "Посилання для входу застаріло. Натисніть «Увійти» ще раз.",
                             "Le lien de connexion a expiré. Appuyez à nouveau sur Se connecter."};
constexpr Phrase address{"Address", "Адрес", "Адреса", "Adresse"};
constexpr Phrase localFailed{"The server on this computer didn’t start", "Сервер на этом компьютере не запустился",
                             "Сервер на цьому комп’ютері не запустився",
                             "Le serveur sur cet ordinateur n’a pas démarré"};
// The version named here is nodeMajor, the script's own minimum.
constexpr Phrase noNode{"The server on this computer needs Node.js 18 or later (" NODE_SITE ").",
                        "Серверу на этом компьютере нужен Node.js 18 или новее (" NODE_SITE ").",
                        "Серверу на цьому комп’ютері потрібен Node.js 18 або новіший (" NODE_SITE ").",
                        "Le serveur sur cet ordinateur a besoin de Node.js 18 ou plus récent (" NODE_SITE
                        ")."};
constexpr Phrase portTaken{"Another program is using the port of the server on this computer",
                           "Порт сервера на этом компьютере занят другой программой",
                           "Порт сервера на цьому комп’ютері зайнятий іншою програмою",
                           "Une autre application utilise le port du serveur sur cet ordinateur"};
constexpr Phrase signedOutByServer{"This computer was signed out of the account",
                                   "Этот компьютер вышел из аккаунта", "Цей комп’ютер вийшов з акаунта",
                                   "Cet ordinateur a été déconnecté du compte"};
constexpr Phrase keychainFailed{"The keyring did not keep the phone link’s keys",
                                "Связка ключей не сохранила ключи связи с телефоном",
                                "Зв’язка ключів не зберегла ключі зв’язку з телефоном",
                                "Le trousseau n’a pas gardé les clés du lien avec le téléphone"};
constexpr Phrase keysRenewed{"New encryption keys", "Новые ключи шифрования",
                             "Нові ключі шифрування", "Nouvelles clés de chiffrement"};
constexpr Phrase keysRenewedDetail{"The removed iPhone reads nothing new",
                                   "Удалённый iPhone больше ничего не прочтёт",
                                   "Видалений iPhone більше нічого не прочитає",
                                   "L’iPhone retiré ne lit plus rien de nouveau"};
constexpr Phrase waves{"Your iPhone waves", "iPhone машет вам", "iPhone махає вам",
                       "Votre iPhone vous salue"};
constexpr Phrase fromPhone{"From iPhone", "С iPhone", "З iPhone", "Depuis l’iPhone"};
constexpr Phrase fromPhoneDetail{"On the clipboard", "В буфере обмена", "У буфері обміну",
                                 "Dans le presse-papiers"};
constexpr Phrase taskFromPhone{"Task from iPhone", "Задача с iPhone", "Завдання з iPhone",
                               "Tâche depuis l’iPhone"};
constexpr Phrase taskRefused{"A task from iPhone didn’t start", "Задача с iPhone не запустилась",
                             "Завдання з iPhone не запустилося",
                             "Une tâche depuis l’iPhone n’a pas démarré"};
constexpr Phrase pairTitle{"Connect your iPhone", "Подключите iPhone", "Під’єднайте iPhone",
                           "Connectez votre iPhone"};
constexpr Phrase pairSteps{
    "Open PELMORA Mobile and point its camera at the code. The iPhone must be on the same Wi-Fi as "
    "this computer.",
    "Откройте PELMORA Mobile и наведите камеру на код. iPhone должен быть в той же сети Wi-Fi, что "
    "и этот компьютер.",
    "Відкрийте PELMORA Mobile і наведіть камеру на код. iPhone має бути в тій самій мережі Wi-Fi, "
    "що й цей комп’ютер.",
    "Ouvrez PELMORA Mobile et pointez son appareil photo vers le code. L’iPhone doit être sur le "
    "même Wi-Fi que cet ordinateur."};
constexpr Phrase pairStepsRemote{"Open PELMORA Mobile and point its camera at the code.",
                                 "Откройте PELMORA Mobile и наведите камеру на код.",
                                 "Відкрийте PELMORA Mobile і наведіть камеру на код.",
                                 "Ouvrez PELMORA Mobile et pointez son appareil photo vers le code."};
constexpr Phrase pairSecret{
    "The code holds no key: an iPhone that scans it only asks to join, and you allow it here when "
    "both screens show the same six digits.",
    "В коде нет ключа: iPhone, который его отсканирует, лишь просит подключиться, а вы разрешаете "
    "это здесь, когда на обоих экранах одни и те же шесть цифр.",
    "У коді немає ключа: iPhone, що його відсканує, лише просить під’єднатися, а ви дозволяєте це "
    "тут, коли на обох екранах ті самі шість цифр.",
    "Le code ne contient aucune clé : un iPhone qui le scanne demande seulement à rejoindre, et "
    "vous l’autorisez ici quand les deux écrans affichent les mêmes six chiffres."};
constexpr Phrase copyLink{"Copy link", "Скопировать ссылку", "Скопіювати посилання",
                          "Copier le lien"};
constexpr Phrase copied{"Copied", "Скопировано", "Скопійовано", "Copié"};
constexpr Phrase pairExpires{"Works for %@", "Действует ещё %@", "Діє ще %@", "Valable encore %@"};
constexpr Phrase pairExpired{"The code expired", "Срок кода истёк", "Термін дії коду минув",
                             "Le code a expiré"};
constexpr Phrase pairAgain{"New code", "Новый код", "Новий код", "Nouveau code"};
constexpr Phrase pairDone{"iPhone connected", "iPhone подключён", "iPhone під’єднано",
                          "iPhone connecté"};
constexpr Phrase confirmTitle{"Is this your iPhone?", "Это ваш iPhone?", "Це ваш iPhone?",
                              "Est-ce votre iPhone ?"};
constexpr Phrase confirmDetail{"Allow “%@” only if it shows these same six digits.",
                               "Разрешайте «%@», только если на нём эти же шесть цифр.",
                               "Дозволяйте «%@», лише якщо на ньому ці самі шість цифр.",
                               "N’autorisez « %@ » que s’il affiche ces mêmes six chiffres."};
constexpr Phrase allow{"Allow", "Разрешить", "Дозволити", "Autoriser"};
constexpr Phrase notMine{"Not mine", "Не мой", "Не мій", "Pas le mien"};
constexpr Phrase turnedDown{"Turned down: that iPhone is off the account.",
                            "Отклонено: этот iPhone удалён из аккаунта.",
                            "Відхилено: цей iPhone видалено з акаунта.",
                            "Refusé : cet iPhone est retiré du compte."};
constexpr Phrase beamLink{"Link from the iPhone", "Ссылка с iPhone", "Посилання з iPhone",
                          "Lien de l’iPhone"};
constexpr Phrase beamPicture{"Picture from the iPhone", "Фото с iPhone", "Фото з iPhone",
                             "Photo de l’iPhone"};
constexpr Phrase beamPictureDetail{"In Downloads and on the clipboard",
                                   "В «Загрузках» и в буфере обмена",
                                   "У «Завантаженнях» і в буфері обміну",
                                   "Dans Téléchargements et le presse-papiers"};
constexpr Phrase beamText{"Text from the iPhone", "Текст с iPhone", "Текст з iPhone",
                          "Texte de l’iPhone"};
constexpr Phrase open{"Open", "Открыть", "Відкрити", "Ouvrir"};
constexpr Phrase beamFrom{"From %@", "С %@", "З %@", "De %@"};
constexpr Phrase beamOpening{"Opening", "Открываем", "Відкриваємо", "Ouverture"};
constexpr Phrase beamDrag{"Drag it anywhere", "Перетащите куда угодно", "Перетягніть будь-куди",
                          "Glissez-le où vous voulez"};
constexpr Phrase beamDragDetail{
    "Drag the picture into any app or folder, or click to open it. It’s in Downloads too.",
    "Перетащите фото в любое приложение или папку или нажмите, чтобы открыть. Оно есть и в "
    "«Загрузках».",
    "Перетягніть фото в будь-який застосунок чи теку або натисніть, щоб відкрити. Воно є й у "
    "«Завантаженнях».",
    "Glissez l’image dans n’importe quelle app ou dossier, ou cliquez pour l’ouvrir. Elle est "
    "aussi dans Téléchargements."};
constexpr Phrase beamBringHere{"Knock the iPhone on the screen here",
                               "Коснитесь iPhone экрана здесь", "Торкніться iPhone екрана тут",
                               "Touchez l’écran ici avec l’iPhone"};
constexpr Phrase beamTouchNow{"Touch the screen", "Коснитесь экрана", "Торкніться екрана",
                              "Touchez l’écran"};

constexpr Phrase relayCloud{"Ostrel Cloud", "Ostrel Cloud", "Ostrel Cloud", "Ostrel Cloud"};
constexpr Phrase relayThisComputer{"This computer", "Этот компьютер", "Цей комп’ютер", "Cet ordinateur"};
constexpr Phrase relayOther{"Other server", "Другой сервер", "Інший сервер", "Autre serveur"};
constexpr Phrase localHow{
    "The server on this computer keeps the account: the first sign-in with an e-mail address makes it. "
    "The iPhone connects over the same Wi-Fi, with no outside service.",
    "Аккаунт хранит сервер на этом компьютере: первый вход с адресом эл. почты создаёт его. iPhone "
    "подключается через ту же сеть Wi-Fi, без внешних служб.",
    "Акаунт зберігає сервер на цьому комп’ютері: перший вхід з адресою ел. пошти створює його. iPhone "
    "під’єднується через ту саму мережу Wi-Fi, без зовнішніх служб.",
    "Le serveur sur cet ordinateur garde le compte : la première connexion avec une adresse e-mail le crée. "
    "L’iPhone se connecte par le même Wi-Fi, sans service extérieur."};
constexpr Phrase otherHow{
    "A server you run elsewhere, reached over https. Sign in with the account it keeps.",
    "Сервер, который работает у вас в другом месте, по https. Войдите с аккаунтом, который он "
    "хранит.",
    "Сервер, який працює у вас деінде, через https. Увійдіть з акаунтом, який він зберігає.",
    "Un serveur que vous faites tourner ailleurs, joint en https. Connectez-vous avec le compte "
    "qu’il garde."};
constexpr Phrase emailPrompt{"E-mail address", "Адрес эл. почты", "Адреса ел. пошти", "Adresse e-mail"};
constexpr Phrase passwordPrompt{"Password (8 characters or more)", "Пароль (не меньше 8 символов)",
                                "Пароль (щонайменше 8 символів)", "Mot de passe (8 caractères au moins)"};
constexpr Phrase missingCredentials{"Type the e-mail address and the password",
                                    "Введите адрес эл. почты и пароль", "Введіть адресу ел. пошти і пароль",
                                    "Saisissez l’adresse e-mail et le mot de passe"};
constexpr Phrase wrongPassword{"The e-mail address or the password is wrong",
                               "Неверный адрес эл. почты или пароль",
                               "Неправильна адреса ел. пошти або пароль",
                               "L’adresse e-mail ou le mot de passe est faux"};
constexpr Phrase badRelayAddress{
    "The address must be https with a host and a port only: no path and no user name (http only "
    "for this computer)",
    "Адрес должен быть https, только хост и порт: без пути и имени пользователя (http — только для "
    "этого компьютера)",
    "Адреса має бути https, лише хост і порт: без шляху та імені користувача (http — лише для "
    "цього комп’ютера)",
    "L’adresse doit être en https, avec un hôte et un port seulement : sans chemin ni nom "
    "d’utilisateur (http seulement pour cet ordinateur)"};
constexpr Phrase signingIn{"Signing in…", "Вход…", "Вхід…", "Connexion…"};
constexpr Phrase localStarting{"Starting the server on this computer…",
                               "Запускаем сервер на этом компьютере…",
                               "Запускаємо сервер на цьому комп’ютері…",
                               "Démarrage du serveur sur cet ordinateur…"};
constexpr Phrase onThisComputer{"Through the server on this computer", "Через сервер на этом компьютере",
                                "Через сервер на цьому комп’ютері", "Via le serveur sur cet ordinateur"};

constexpr Phrase detailLocal{"One account for PELMORA, kept by the server on this computer.",
                             "Один аккаунт для PELMORA, его хранит сервер на этом компьютере.",
                             "Один акаунт для PELMORA, його зберігає сервер на цьому комп’ютері.",
                             "Un seul compte pour PELMORA, gardé par le serveur sur cet ordinateur."};
constexpr Phrase detailOther{"One account for PELMORA, kept by the server you signed in to.",
                             "Один аккаунт для PELMORA, его хранит сервер, на который вы вошли.",
                             "Один акаунт для PELMORA, його зберігає сервер, на який ви ввійшли.",
                             "Un seul compte pour PELMORA, gardé par le serveur où vous êtes connecté."};
constexpr Phrase mobileGetLocal{
    "Install PELMORA Mobile on the iPhone, then connect it here with its camera. It works on the same "
    "Wi-Fi as this computer.",
    "Установите PELMORA Mobile на iPhone, затем подключите его здесь камерой. Работает в той же сети "
    "Wi-Fi, что и этот компьютер.",
    "Установіть PELMORA Mobile на iPhone, потім під’єднайте його тут камерою. Працює в тій самій "
    "мережі Wi-Fi, що й цей комп’ютер.",
    "Installez PELMORA Mobile sur l’iPhone, puis connectez-le ici avec son appareil photo. Cela "
    "marche sur le même Wi-Fi que cet ordinateur."};
constexpr Phrase pairedBefore{"Paired before; the server isn’t answering to confirm it",
                              "Подключён ранее; сервер не отвечает, чтобы это подтвердить",
                              "Під’єднано раніше; сервер не відповідає, щоб це підтвердити",
                              "Associé auparavant ; le serveur ne répond pas pour le confirmer"};
constexpr Phrase mobileGetOther{
    "Install PELMORA Mobile on the iPhone, then connect it here with its camera. It works wherever the "
    "iPhone reaches your server.",
    "Установите PELMORA Mobile на iPhone, затем подключите его здесь камерой. Работает везде, откуда "
    "iPhone достаёт до вашего сервера.",
    "Установіть PELMORA Mobile на iPhone, потім під’єднайте його тут камерою. Працює всюди, звідки "
    "iPhone дістається до вашого сервера.",
    "Installez PELMORA Mobile sur l’iPhone, puis connectez-le ici avec son appareil photo. Cela "
    "marche partout où l’iPhone joint votre serveur."};
constexpr Phrase badEmail{"The e-mail address is not valid", "Адрес эл. почты неверен",
                          "Адреса ел. пошти недійсна", "L’adresse e-mail n’est pas valide"};
constexpr Phrase pairClose{"Close", "Закрыть", "Закрити", "Fermer"};

namespace {

constexpr Phrase kPushAsk{"An agent is waiting for you", "Агент ждёт ответа",
                          "Агент чекає на відповідь", "Un agent vous attend"};
constexpr Phrase kPushLimit{"An agent hit its limit", "Агент упёрся в лимит", "Агент досяг ліміту",
                            "Un agent a atteint sa limite"};
constexpr Phrase kPushDone{"An agent finished", "Агент закончил", "Агент завершив",
                           "Un agent a terminé"};

#define ENTRY(name) Entry{#name, &name}
const std::array kEntries{
    ENTRY(title), ENTRY(detail), ENTRY(signInHow), ENTRY(perksHeading), ENTRY(perkSync), ENTRY(perkSyncDetail),
    ENTRY(perkUpdates), ENTRY(perkUpdatesDetail), ENTRY(signIn), ENTRY(linkWaiting),
    ENTRY(linkCheck), ENTRY(linkOpenAgain), ENTRY(linkCancel), ENTRY(signedInPerks), ENTRY(manage),
    ENTRY(signOut), ENTRY(devices), ENTRY(thisDevice), ENTRY(seen), ENTRY(remove),
    ENTRY(mobileGet), ENTRY(synced), ENTRY(syncing), ENTRY(offline), ENTRY(mobile),
    ENTRY(mobileDetail), ENTRY(clipboard), ENTRY(clipboardDetail), ENTRY(status),
    ENTRY(statusDetail), ENTRY(agents), ENTRY(agentsDetail), ENTRY(tasks), ENTRY(tasksDetail),
    ENTRY(answers), ENTRY(answersDetail), ENTRY(leave), ENTRY(leaveDetail), ENTRY(media),
    ENTRY(mediaDetail), ENTRY(beam), ENTRY(beamDetail), ENTRY(pair), ENTRY(linkDenied),
    ENTRY(linkExpired), ENTRY(address), ENTRY(localFailed), ENTRY(noNode), ENTRY(portTaken),
    ENTRY(signedOutByServer), ENTRY(keychainFailed), ENTRY(keysRenewed), ENTRY(keysRenewedDetail), ENTRY(waves),
    ENTRY(fromPhone), ENTRY(fromPhoneDetail), ENTRY(taskFromPhone), ENTRY(taskRefused),
    ENTRY(pairTitle), ENTRY(pairSteps), ENTRY(pairStepsRemote), ENTRY(pairSecret), ENTRY(copyLink),
    ENTRY(copied), ENTRY(pairExpires), ENTRY(pairExpired), ENTRY(pairAgain), ENTRY(pairDone),
    ENTRY(confirmTitle), ENTRY(confirmDetail), ENTRY(allow), ENTRY(notMine), ENTRY(turnedDown),
    ENTRY(beamLink), ENTRY(beamPicture), ENTRY(beamPictureDetail), ENTRY(beamText), ENTRY(open),
    ENTRY(beamFrom), ENTRY(beamOpening), ENTRY(beamDrag), ENTRY(beamDragDetail),
    ENTRY(beamBringHere), ENTRY(beamTouchNow), ENTRY(relayCloud), ENTRY(relayThisComputer),
    ENTRY(relayOther), ENTRY(localHow), ENTRY(otherHow), ENTRY(emailPrompt), ENTRY(passwordPrompt),
    ENTRY(missingCredentials), ENTRY(wrongPassword), ENTRY(badRelayAddress), ENTRY(signingIn),
    ENTRY(localStarting), ENTRY(onThisComputer), ENTRY(detailLocal), ENTRY(detailOther), ENTRY(mobileGetLocal),
    ENTRY(mobileGetOther), ENTRY(badEmail), ENTRY(pairClose), ENTRY(pairedBefore)};
#undef ENTRY

} // namespace

std::string pushLine(std::string_view kind) {
    const Phrase& phrase = kind == "ask" ? kPushAsk : kind == "limit" ? kPushLimit : kPushDone;
    return std::string(phrase.text());
}

std::span<const Entry> entries() { return kEntries; }

} // namespace pelmora::CloudPhrases
