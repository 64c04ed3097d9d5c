// SPDX-License-Identifier: MIT
#include "updates/ReleaseNotes.h"

#include "updates/Updater.h"

#include "agents/AgentKind.h"
#include "platform/kit/Palette.h"

#ifndef PELMORA_UPDATE_SITE
#define PELMORA_UPDATE_SITE "ostrel.cloud"
#endif

namespace pelmora {

namespace {

using Action = ReleaseNote::Action;
using Tint = ReleaseNote::Tint;

constexpr Phrase kAssistant{"Try it", "Попробовать", "Спробувати", "Essayer"};
constexpr Phrase kFeatures{"Open Features", "Открыть «Функции»", "Відкрити «Функції»", "Ouvrir les Fonctions"};
constexpr Phrase kUpdates{"Open Settings", "Открыть настройки", "Відкрити налаштування", "Ouvrir les Réglages"};
constexpr Phrase kDownloadModel{"Download the model", "Скачать модель", "Завантажити модель", "Télécharger le modèle"};
constexpr Phrase kDownloadPhotoModel{"Download (138 MB)", "Скачать (138 МБ)", "Завантажити (138 МБ)",
                                     "Télécharger (138 Mo)"};
constexpr Phrase kAbout{"Take a look", "Посмотреть", "Подивитися", "Voir"};

ReleaseNote::Item item(std::string_view symbol, Tint tint, Phrase title, Phrase detail,
                       std::optional<Action> action = std::nullopt, bool engine = false, bool cloud = false) {
    return {symbol, tint, title, detail, action, engine, cloud};
}

std::vector<ReleaseNote> makeNotes() {
    constexpr auto accent = Tint::accent;
    constexpr auto positive = Tint::positive;
    constexpr bool engine = true;
    return {
        {"2.17.3",
         {item("mic", accent,
               {"Voice understands the way you say it", "Голос понимает, как вы это сказали",
                "Голос розуміє, як ви це сказали", "La Voix comprend comme vous le dites"},
               {"Commands spoken in your own words, with pauses or corrections, are understood. Features → Voice.",
                "Команды своими словами, с паузами и поправками, понимаются. Функции → Голос.",
                "Команди власними словами, з паузами й виправленнями, розуміються. Функції → Голос.",
                "Les commandes dites à votre façon, avec pauses ou corrections, sont comprises. Fonctions → Voix."},
               Action::features)}},
        {"2.17.2",
         {item("mic", accent,
               {"Voice stays with you", "Голос остаётся с вами", "Голос залишається з вами", "La Voix reste avec vous"},
               {"After an answer Voice keeps listening a moment, so a follow-up needs no wake word. Features → Voice.",
                "После ответа Голос ещё немного слушает, и уточнение не требует слова-активатора. Функции → Голос.",
                "Після відповіді Голос ще трохи слухає, і уточнення не потребує слова-активатора. Функції → Голос.",
                "Après une réponse, la Voix écoute encore un instant : la suite se dit sans mot d’éveil. Fonctions → Voix."},
               Action::features)}},
        {"2.17.1",
         {item("mic.badge.plus", accent,
               {"Voice listens, answers and recovers cleanly", "Голос слушает, отвечает и восстанавливается без сбоев",
                "Голос слухає, відповідає й відновлюється без збоїв",
                "La Voix écoute, répond et se rétablit proprement"},
               {"A lost microphone or a busy engine no longer leaves Voice stuck. Features → Voice.",
                "Пропавший микрофон или занятый движок больше не подвешивают Голос. Функции → Голос.",
                "Зниклий мікрофон чи зайнятий рушій більше не підвішують Голос. Функції → Голос.",
                "Un micro perdu ou un moteur occupé ne bloquent plus la Voix. Fonctions → Voix."},
               Action::features),
          item("sparkles", accent,
               {"Voice requests start the assistant automatically", "Голосовые запросы сами запускают ассистента",
                "Голосові запити самі запускають асистента", "Les demandes vocales lancent l’assistant d’elles-mêmes"},
               {"Ask by voice and the assistant's engine starts when it is needed.",
                "Спросите голосом — движок ассистента запустится, когда нужен.",
                "Запитайте голосом — рушій асистента запуститься, коли потрібен.",
                "Demandez à voix haute : le moteur de l’assistant démarre quand il le faut."},
               std::nullopt, engine)}},
        {"2.17",
         {item("mic", accent,
               {"Say “PELMORA” and what to do", "Скажите «PELMORA» и что сделать", "Скажіть «PELMORA» і що зробити",
                "Dites « PELMORA » et ce qu’il faut faire"},
               {"The wake word starts a spoken request, no key needed. Features → Voice.",
                "Слово-активатор начинает голосовой запрос без клавиш. Функции → Голос.",
                "Слово-активатор починає голосовий запит без клавіш. Функції → Голос.",
                "Le mot d’éveil lance une demande vocale, sans touche. Fonctions → Voix."},
               Action::features),
          item("waveform", accent,
               {"PELMORA answers in its own voice", "PELMORA отвечает своим голосом", "PELMORA відповідає власним голосом",
                "PELMORA répond avec sa propre voix"},
               {"Answers are read aloud in a voice made for PELMORA.",
                "Ответы звучат голосом, созданным для PELMORA.",
                "Відповіді звучать голосом, створеним для PELMORA.",
                "Les réponses sont lues d’une voix faite pour PELMORA."})}},
        {"2.16.1",
         {item("checkmark.shield", accent,
               {"PELMORA can answer Claude Code for you", "PELMORA может отвечать Claude Code за вас",
                "PELMORA може відповідати Claude Code за вас", "PELMORA peut répondre à Claude Code pour vous"},
               {"Permission questions you always allow are answered on their own. Features → Agents.",
                "Запросы разрешений, которые вы всегда одобряете, подтверждаются сами. Функции → Агенты.",
                "Запити дозволів, які ви завжди схвалюєте, підтверджуються самі. Функції → Агенти.",
                "Les demandes d’autorisation que vous acceptez toujours sont validées seules. Fonctions → Agents."},
               Action::features),
          item("speaker.slash", accent,
               {"A quieter island, and two fixes", "Остров потише и два исправления", "Тихіший острів і два виправлення",
                "Une île plus discrète, et deux corrections"},
               {"The island plays fewer sounds; two rare hangs are gone.",
                "Остров реже издаёт звуки; две редкие зависания исчезли.",
                "Острів рідше видає звуки; два рідкісні зависання зникли.",
                "L’île fait moins de bruit ; deux blocages rares ont disparu."})}},
        {"2.16",
         {item("pawprint", accent, {"The panda, in 3D", "Панда в 3D", "Панда в 3D", "Le panda, en 3D"},
               {"The island's panda is now drawn in three dimensions.",
                "Панда на острове теперь объёмная.",
                "Панда на острові тепер об’ємна.",
                "Le panda de l’île est désormais dessiné en trois dimensions."})}},
        {"2.15",
         {item("info.circle", accent,
               {"A new About PELMORA", "Новое окно «О PELMORA»", "Нове вікно «Про PELMORA»", "Un nouveau À propos de PELMORA"},
               {"The version, the credits and the licences in one window.",
                "Версия, авторы и лицензии в одном окне.",
                "Версія, автори й ліцензії в одному вікні.",
                "La version, les crédits et les licences dans une fenêtre."},
               Action::about),
          item("arrow.down.circle", positive,
               {"Browser downloads, with their real progress", "Загрузки браузера с настоящим прогрессом",
                "Завантаження браузера зі справжнім поступом", "Les téléchargements du navigateur, avec leur vraie progression"},
               {"The island shows how far a browser download has come.",
                "Остров показывает, сколько скачано в браузере.",
                "Острів показує, скільки завантажено в браузері.",
                "L’île montre où en est un téléchargement du navigateur."}),
          item("hand.raised", accent,
               {"Claude’s questions stay put", "Вопросы Claude не исчезают", "Питання Claude не зникають",
                "Les questions de Claude restent en place"},
               {"A question waits in the island until you answer it.",
                "Вопрос ждёт на острове, пока вы не ответите.",
                "Питання чекає на острові, доки ви не відповісте.",
                "Une question attend dans l’île jusqu’à votre réponse."})}},
        {"2.14",
         {item("hand.raised", accent,
               {"Answer Claude from your iPhone", "Отвечайте Claude с телефона", "Відповідайте Claude з телефона",
                "Répondez à Claude depuis votre téléphone"},
               {"Claude's questions reach your phone through the phone link. Settings → Phone link.",
                "Вопросы Claude приходят на телефон через связь с телефоном. Настройки → Телефон.",
                "Питання Claude надходять на телефон через зв’язок із телефоном. Налаштування → Телефон.",
                "Les questions de Claude arrivent sur votre téléphone par le lien. Réglages → Téléphone."},
               Action::updates, false, true),
          item("checklist", positive,
               {"What Claude did, and the next task", "Что сделал Claude и следующая задача",
                "Що зробив Claude і наступне завдання", "Ce que Claude a fait, et la tâche suivante"},
               {"A summary of the finished work on your phone, with a field for the next task.",
                "Итог работы на телефоне и поле для следующей задачи.",
                "Підсумок роботи на телефоні й поле для наступного завдання.",
                "Un résumé du travail sur votre téléphone, avec un champ pour la suite."},
               Action::updates, false, true)}},
        {"2.13.1",
         {item("doc.richtext", accent,
               {"The wheel finds the new Pages, Numbers and Keynote", "Колесо находит новые Pages, Numbers и Keynote",
                "Колесо знаходить нові Pages, Numbers і Keynote", "La roue trouve les nouveaux Pages, Numbers et Keynote"},
               {"Documents of the newest versions convert again. Features → Format wheel.",
                "Документы новых версий снова конвертируются. Функции → Колесо форматов.",
                "Документи нових версій знову конвертуються. Функції → Колесо форматів.",
                "Les documents des dernières versions se convertissent à nouveau. Fonctions → Roue des formats."},
               Action::features)}},
        {"2.13",
         {item("doc.richtext", accent,
               {"Pages, Numbers and Keynote in the wheel", "Pages, Numbers и Keynote в колесе",
                "Pages, Numbers і Keynote у колесі", "Pages, Numbers et Keynote dans la roue"},
               {"Turn these documents into PDF, Word or text. Features → Format wheel.",
                "Превращайте эти документы в PDF, Word или текст. Функции → Колесо форматов.",
                "Перетворюйте ці документи на PDF, Word або текст. Функції → Колесо форматів.",
                "Changez ces documents en PDF, Word ou texte. Fonctions → Roue des formats."},
               Action::features),
          item("iphone", positive,
               {"Tasks for your agents from the iPhone", "Задачи агентам с телефона", "Завдання агентам із телефона",
                "Des tâches pour vos agents depuis le téléphone"},
               {"Start a coding agent's task from your phone. Settings → Phone link.",
                "Запускайте задачу агента с телефона. Настройки → Телефон.",
                "Запускайте завдання агента з телефона. Налаштування → Телефон.",
                "Lancez la tâche d’un agent depuis votre téléphone. Réglages → Téléphone."},
               Action::updates, false, true)}},
        {"2.12",
         {item("circle.circle", accent,
               {"The format wheel, rebuilt", "Колесо форматов, переделанное", "Колесо форматів, перероблене",
                "La roue des formats, refaite"},
               {"Faster, clearer, and it remembers your last choice. Features → Format wheel.",
                "Быстрее, понятнее и помнит последний выбор. Функции → Колесо форматов.",
                "Швидше, зрозуміліше й пам’ятає останній вибір. Функції → Колесо форматів.",
                "Plus rapide, plus claire, et elle retient votre dernier choix. Fonctions → Roue des formats."},
               Action::features)}},
        {"2.11",
         {item("circle.circle", accent,
               {"The format wheel", "Колесо форматов", "Колесо форматів", "La roue des formats"},
               {"Convert a selected file by choosing its new format on a wheel. Features → Format wheel.",
                "Конвертируйте выбранный файл, выбрав формат на колесе. Функции → Колесо форматов.",
                "Конвертуйте вибраний файл, обравши формат на колесі. Функції → Колесо форматів.",
                "Convertissez un fichier choisi en prenant son format sur une roue. Fonctions → Roue des formats."},
               Action::features),
          item("hand.raised.fill", Tint::claude,
               {"Claude’s questions in the island", "Вопросы Claude на острове", "Питання Claude на острові",
                "Les questions de Claude dans l’île"},
               {"Allow or deny right from the island.",
                "Разрешайте или запрещайте прямо на острове.",
                "Дозволяйте чи забороняйте просто на острові.",
                "Autorisez ou refusez directement dans l’île."}),
          item("rectangle.stack.fill", positive,
               {"Every chat, with its model and level", "Каждый чат с его моделью и уровнем",
                "Кожен чат із його моделлю й рівнем", "Chaque conversation, avec son modèle et son niveau"},
               {"The agents tab lists every session with the model it uses.",
                "Вкладка агентов показывает каждую сессию с её моделью.",
                "Вкладка агентів показує кожну сесію з її моделлю.",
                "L’onglet des agents liste chaque session avec son modèle."})}},
        {"2.9.9",
         {item("puzzlepiece.extension.fill", accent,
               {"The extension’s settings on " PELMORA_UPDATE_SITE, "Настройки расширения на " PELMORA_UPDATE_SITE,
                "Налаштування розширення на " PELMORA_UPDATE_SITE, "Les réglages de l’extension sur " PELMORA_UPDATE_SITE},
               {"The browser extension is set up on the web site.",
                "Расширение браузера настраивается на сайте.",
                "Розширення браузера налаштовується на сайті.",
                "L’extension du navigateur se règle sur le site."}),
          item("person.crop.circle.badge.checkmark", positive,
               {"The browser joins your account in one click", "Браузер входит в ваш аккаунт одним нажатием",
                "Браузер входить у ваш обліковий запис одним натисканням",
                "Le navigateur rejoint votre compte en un clic"},
               {"Sign in once; the extension follows.",
                "Войдите один раз — расширение подхватит.",
                "Увійдіть один раз — розширення підхопить.",
                "Connectez-vous une fois ; l’extension suit."},
               std::nullopt, false, true),
          item("arrow.triangle.2.circlepath", accent,
               {"The extension keeps up with PELMORA", "Расширение не отстаёт от PELMORA",
                "Розширення не відстає від PELMORA", "L’extension suit PELMORA"},
               {"It updates along with the program.",
                "Оно обновляется вместе с программой.",
                "Воно оновлюється разом із програмою.",
                "Elle se met à jour avec le programme."})}},
        {"2.9.7.5",
         {item("clock.fill", positive,
               {"The stage’s clock, like your computer’s", "Часы сцены — как у вашего компьютера",
                "Годинник сцени — як у вашого комп’ютера", "L’horloge de la scène, comme celle de votre ordinateur"},
               {"The music stage shows the time the way your desktop does.",
                "Музыкальная сцена показывает время, как ваш рабочий стол.",
                "Музична сцена показує час, як ваша стільниця.",
                "La scène musicale affiche l’heure comme votre bureau."})}},
        {"2.9.7",
         {item("opticaldisc.fill", accent,
               {"Vinyl on the stage", "Винил на сцене", "Вініл на сцені", "Du vinyle sur la scène"},
               {"The cover turns on a record while the music plays. Features → Music stage.",
                "Обложка крутится на пластинке, пока играет музыка. Функции → Музыкальная сцена.",
                "Обкладинка крутиться на платівці, поки грає музика. Функції → Музична сцена.",
                "La pochette tourne sur un disque pendant la musique. Fonctions → Scène musicale."},
               Action::features)}},
        {"2.9.6",
         {item("quote.bubble.fill", accent,
               {"Lyrics that follow the voice", "Текст песни следует за голосом", "Текст пісні йде за голосом",
                "Des paroles qui suivent la voix"},
               {"Each line lights up as it is sung. Features → Music stage.",
                "Каждая строка загорается, когда её поют. Функции → Музыкальная сцена.",
                "Кожен рядок спалахує, коли його співають. Функції → Музична сцена.",
                "Chaque ligne s’allume quand elle est chantée. Fonctions → Scène musicale."},
               Action::features)}},
        {"2.9.5",
         {item("music.note.tv", accent,
               {"The music stage", "Музыкальная сцена", "Музична сцена", "La scène musicale"},
               {"What is playing, full screen. Features → Music stage.",
                "Что играет — на весь экран. Функции → Музыкальная сцена.",
                "Що грає — на весь екран. Функції → Музична сцена.",
                "Ce qui joue, en plein écran. Fonctions → Scène musicale."},
               Action::features),
          item("quote.bubble.fill", positive,
               {"Lyrics a press away", "Текст песни в одно нажатие", "Текст пісні одним натисканням",
                "Les paroles à portée de clic"},
               {"Open the lyrics of the current song from the island.",
                "Откройте текст текущей песни с острова.",
                "Відкрийте текст поточної пісні з острова.",
                "Ouvrez les paroles du morceau depuis l’île."}),
          item("square.grid.2x2.fill", accent,
               {"PELMORA widgets", "Виджеты PELMORA", "Віджети PELMORA", "Les widgets PELMORA"},
               {"Battery, agents and music on your desktop.",
                "Батарея, агенты и музыка на рабочем столе.",
                "Батарея, агенти й музика на стільниці.",
                "Batterie, agents et musique sur votre bureau."})}},
        {"2.9.4",
         {item("lock.icloud.fill", positive,
               {"Your account at " PELMORA_UPDATE_SITE, "Ваш аккаунт на " PELMORA_UPDATE_SITE,
                "Ваш обліковий запис на " PELMORA_UPDATE_SITE, "Votre compte sur " PELMORA_UPDATE_SITE},
               {"Sign in to link your phone and your browser.",
                "Войдите, чтобы связать телефон и браузер.",
                "Увійдіть, щоб зв’язати телефон і браузер.",
                "Connectez-vous pour relier téléphone et navigateur."},
               std::nullopt, false, true)}},
        {"2.9.3",
         {item("faceid", positive,
               {"Face Unlock setup goes all the way", "Настройка разблокировки лицом доходит до конца",
                "Налаштування розблокування обличчям доходить до кінця", "La configuration du déverrouillage facial va jusqu’au bout"},
               {"Every step of setting it up now finishes. Features → Face Unlock.",
                "Все шаги настройки теперь завершаются. Функции → Разблокировка лицом.",
                "Усі кроки налаштування тепер завершуються. Функції → Розблокування обличчям.",
                "Chaque étape de la configuration aboutit. Fonctions → Déverrouillage facial."},
               Action::features),
          item("puzzlepiece.extension.fill", accent,
               {"Your account in the browser extension", "Ваш аккаунт в расширении браузера",
                "Ваш обліковий запис у розширенні браузера", "Votre compte dans l’extension du navigateur"},
               {"The extension signs in with the same account.",
                "Расширение входит в тот же аккаунт.",
                "Розширення входить у той самий обліковий запис.",
                "L’extension se connecte au même compte."},
               std::nullopt, false, true),
          item("photo.badge.checkmark", accent,
               {"Fewer misses in photo search", "Поиск фото промахивается реже", "Пошук фото рідше хибить",
                "Moins d’erreurs dans la recherche de photos"},
               {"Ask the assistant for a photo; the right one comes up more often.",
                "Попросите у ассистента фото — нужное находится чаще.",
                "Попросіть в асистента фото — потрібне знаходиться частіше.",
                "Demandez une photo à l’assistant : la bonne sort plus souvent."},
               Action::assistant, engine)}},
        {"2.9.2",
         {item("sparkle.magnifyingglass", accent,
               {"Photos found by what they show", "Фото ищутся по смыслу", "Фото шукаються за змістом",
                "Les photos trouvées par ce qu’elles montrent"},
               {"Describe a photo in words; a small model on this computer finds it.",
                "Опишите фото словами — небольшая модель на этом компьютере его найдёт.",
                "Опишіть фото словами — невелика модель на цьому комп’ютері його знайде.",
                "Décrivez une photo ; un petit modèle sur cet ordinateur la trouve."},
               Action::downloadPhotoModel, engine)}},
        {"2.9.1",
         {item("key.fill", accent,
               {"Your own AI runs the assistant", "Ассистент работает на вашем ИИ", "Асистент працює на вашому ШІ",
                "Votre propre IA fait tourner l’assistant"},
               {"Use your own key of a cloud service. Settings → AI.",
                "Используйте свой ключ облачного сервиса. Настройки → ИИ.",
                "Використовуйте свій ключ хмарного сервісу. Налаштування → ШІ.",
                "Utilisez votre propre clé d’un service en ligne. Réglages → IA."},
               Action::assistant, engine),
          item("photo.on.rectangle.angled", positive,
               {"Photos, the moment you ask", "Фото — сразу, как попросите", "Фото — одразу, як попросите",
                "Les photos, dès que vous les demandez"},
               {"Photo answers arrive without waiting for the whole reply.",
                "Фото приходят, не дожидаясь всего ответа.",
                "Фото надходять, не чекаючи всієї відповіді.",
                "Les photos arrivent sans attendre toute la réponse."},
               std::nullopt, engine)}},
        {"2.9",
         {item("sparkles", accent,
               {"The assistant understands at once", "Ассистент понимает сразу", "Асистент розуміє одразу",
                "L’assistant comprend tout de suite"},
               {"Simple requests are carried out without a round trip to the model.",
                "Простые просьбы выполняются без обращения к модели.",
                "Прості прохання виконуються без звертання до моделі.",
                "Les demandes simples s’exécutent sans passer par le modèle."},
               Action::assistant, engine),
          item("cpu", positive,
               {"A smarter model, still on this computer", "Модель умнее — по-прежнему на этом компьютере",
                "Розумніша модель — як і раніше, на цьому комп’ютері", "Un modèle plus malin, toujours sur cet ordinateur"},
               {"The recommended local model answers better and never leaves this computer.",
                "Рекомендуемая локальная модель отвечает лучше и не покидает компьютер.",
                "Рекомендована локальна модель відповідає краще й не залишає комп’ютер.",
                "Le modèle local conseillé répond mieux et ne quitte jamais cet ordinateur."},
               Action::downloadModel, engine),
          item("gift.fill", positive,
               {"What’s new, after every update", "Что нового — после каждого обновления",
                "Що нового — після кожного оновлення", "Les nouveautés, après chaque mise à jour"},
               {"This screen. After each update PELMORA says what changed; Settings → Updates shows it again whenever you like.",
                "Этот экран. После каждого обновления PELMORA расскажет, что изменилось, а в Настройки → Обновления его можно открыть снова в любой момент.",
                "Цей екран. Після кожного оновлення PELMORA розповість, що змінилося, а в Налаштування → Оновлення його можна відкрити знову будь-коли.",
                "Cet écran. Après chaque mise à jour, PELMORA dit ce qui a changé ; Réglages → Mises à jour le rouvre quand vous voulez."})}},
        {"2.8",
         {item("photo.on.rectangle.angled", accent,
               {"Find a photo by what is in it", "Найдите фото по тому, что на нём", "Знайдіть фото за тим, що на ньому",
                "Trouvez une photo par ce qu’elle contient"},
               {"Ask the assistant for “the beach at sunset”.",
                "Попросите у ассистента «пляж на закате».",
                "Попросіть в асистента «пляж на заході сонця».",
                "Demandez à l’assistant « la plage au coucher du soleil »."},
               Action::assistant, engine),
          item("pawprint.fill", Tint::warning,
               {"The panda has a switch of its own", "У панды свой переключатель", "Панда має власний перемикач",
                "Le panda a son propre interrupteur"},
               {"Turn the island's panda on or off. Features → Island.",
                "Включайте и выключайте панду на острове. Функции → Остров.",
                "Вмикайте й вимикайте панду на острові. Функції → Острів.",
                "Activez ou coupez le panda de l’île. Fonctions → Île."},
               Action::features),
          item("checkmark.seal.fill", positive,
               {"Updates checked by their signature", "Обновления с проверенной подписью", "Оновлення з перевіреним підписом",
                "Des mises à jour à la signature vérifiée"},
               {"Every update is signed, and its signature is checked before it is installed.",
                "Каждое обновление подписано, и подпись проверяется до установки.",
                "Кожне оновлення підписане, і підпис перевіряється до встановлення.",
                "Chaque mise à jour est signée, et sa signature est vérifiée avant l’installation."})}},
    };
}

} // namespace

std::string ReleaseNote::Item::id() const { return std::string(symbol) + std::string(title.en()); }

QColor ReleaseNote::Item::color() const {
    switch (tint) {
    case Tint::accent:
        return Palette::accent();
    case Tint::positive:
        return Palette::positive();
    case Tint::warning:
        return Palette::warning();
    case Tint::claude: {
        const AgentTint t = agentTint(AgentKind::claude);
        return QColor::fromRgbF(float(t.red), float(t.green), float(t.blue));
    }
    }
    return Palette::accent();
}

const Phrase& actionTitle(ReleaseNote::Action action) {
    switch (action) {
    case Action::assistant:
        return kAssistant;
    case Action::features:
        return kFeatures;
    case Action::updates:
        return kUpdates;
    case Action::downloadModel:
        return kDownloadModel;
    case Action::downloadPhotoModel:
        return kDownloadPhotoModel;
    case Action::about:
        return kAbout;
    }
    return kAbout;
}

namespace ReleaseNotes {

const std::vector<ReleaseNote>& all() {
    static const std::vector<ReleaseNote> notes = makeNotes();
    return notes;
}

std::vector<ReleaseNote> since(const std::optional<std::string>& last, const std::string& current,
                               const std::vector<ReleaseNote>& notes) {
    const std::size_t limit = last ? 3 : 2;
    std::vector<ReleaseNote> chosen;
    for (const ReleaseNote& note : notes) {
        if (chosen.size() == limit)
            break;
        if (note.items.empty() || Updater::isNewer(note.version, current))
            continue;
        if (last && !Updater::isNewer(note.version, *last))
            continue;
        chosen.push_back(note);
    }
    return chosen;
}

} // namespace ReleaseNotes

} // namespace pelmora
