// SPDX-License-Identifier: MIT
#include "spine/FeatureGroup.h"

#include "spine/MindFeatures.h"
#include "spine/VoiceFeatures.h"

#include <map>

namespace pelmora {

namespace {

using S = SuiteSettings;
using Needs = FeatureGroup::Needs;

FeatureItem item(std::string id, SwitchKey key, Phrase title, std::optional<Phrase> detail = std::nullopt,
                 std::vector<std::string> keys = {}, std::string hotKey = {}) {
    return FeatureItem{std::move(id), key, title, detail, std::move(keys), std::move(hotKey), {}};
}

FeatureItem family(FeatureItem item, std::string prefix) {
    item.hotKeyFamily = std::move(prefix);
    return item;
}

FeatureGroup island() {
    return {"island",
            "capsule.inset.filled",
            {"Island", "Островок", "Острівець", "Îlot"},
            {"Music, meetings, timers, files and agents around the camera.",
             "Музыка, встречи, таймеры, файлы и агенты вокруг камеры.",
             "Музика, зустрічі, таймери, файли й агенти навколо камери.",
             "Musique, réunions, minuteurs, fichiers et agents autour de la caméra."},
            item("island", &S::island, {"Show the island", "Показывать островок", "Показувати острівець", "Afficher l’îlot"}),
            {item("islandHover", &S::islandHover, {"Open on hover", "Открывать при наведении", "Відкривати при наведенні", "Ouvrir au survol"}),
             item("islandMusic", &S::islandMusic, {"Now playing", "Сейчас играет", "Зараз грає", "En lecture"}),
             item("islandLyrics", &S::islandLyrics, {"Synced lyrics", "Синхронный текст песен", "Синхронний текст пісень", "Paroles synchronisées"},
                  Phrase{"From the lyrics service on the web; lyrics are cached on this computer",
                         "Из сервиса текстов в интернете; тексты хранятся на этом компьютере",
                         "Із сервісу текстів в інтернеті; тексти зберігаються на цьому комп’ютері",
                         "Depuis le service de paroles en ligne ; les paroles sont gardées sur cet ordinateur"}),
             item("islandEqualizer", &S::islandEqualizer, {"Equalizer", "Эквалайзер", "Еквалайзер", "Égaliseur"}),
             item("islandCalendar", &S::islandCalendar, {"Next meeting", "Следующая встреча", "Наступна зустріч", "Prochaine réunion"}),
             item("islandCalls", &S::islandCalls, {"Calls", "Звонки", "Дзвінки", "Appels"},
                  Phrase{"Zoom, Teams, Meet, Telegram and other calls, with a mute button",
                         "Zoom, Teams, Meet, Telegram и другие звонки, с кнопкой микрофона",
                         "Zoom, Teams, Meet, Telegram та інші дзвінки, з кнопкою мікрофона",
                         "Zoom, Teams, Meet, Telegram et autres appels, avec un bouton muet"}),
             item("islandTimers", &S::islandTimers, {"Timers", "Таймеры", "Таймери", "Minuteurs"}),
             item("islandDownloads", &S::islandDownloads, {"Downloads", "Загрузки", "Завантаження", "Téléchargements"}),
             item("islandShelf", &S::islandShelf, {"Shelf in the island", "Полка в островке", "Полиця в острівці", "Étagère dans l’îlot"}),
             item("islandAgents", &S::islandAgents, {"AI agents", "ИИ-агенты", "ШІ-агенти", "Agents IA"},
                  Phrase{"Claude Code, Codex, Cursor, OpenCode, Copilot", "Claude Code, Codex, Cursor, OpenCode, Copilot",
                         "Claude Code, Codex, Cursor, OpenCode, Copilot", "Claude Code, Codex, Cursor, OpenCode, Copilot"}),
             item("agentApprovals", &S::agentApprovals,
                  {"Answer Claude Code in the island", "Отвечать Claude Code в островке", "Відповідати Claude Code в острівці",
                   "Répondre à Claude Code dans l’îlot"},
                  Phrase{"Adds a hook to Claude Code's settings: when it asks before running something, the question comes "
                         "to the island with Allow and Deny. Claude Code asks in its own window too; the first answer counts",
                         "Добавляет хук в настройки Claude Code: когда он спрашивает перед запуском, вопрос приходит в "
                         "островок с кнопками «Разрешить» и «Запретить». Claude Code спрашивает и в своём окне; "
                         "считается первый ответ",
                         "Додає хук у налаштування Claude Code: коли він питає перед запуском, питання приходить в "
                         "острівець із кнопками «Дозволити» й «Заборонити». Claude Code питає і у своєму вікні; "
                         "зараховується перша відповідь",
                         "Ajoute un crochet aux réglages de Claude Code : quand il demande avant d’exécuter, la question "
                         "arrive dans l’îlot avec Autoriser et Refuser. Claude Code demande aussi dans sa fenêtre ; la "
                         "première réponse compte"}),
             item("islandCamera", &S::islandCamera, {"Camera mirror", "Зеркало камеры", "Дзеркало камери", "Miroir de la caméra"}),
             item("islandNotices", &S::islandNotices, {"Notices", "Уведомления", "Сповіщення", "Avis"}),
             item("islandPower", &S::islandPower, {"Charger and battery", "Зарядка и батарея", "Заряджання й батарея", "Chargeur et batterie"}),
             item("islandDevices", &S::islandDevices, {"Headphones and devices", "Наушники и устройства", "Навушники й пристрої", "Écouteurs et appareils"}),
             item("islandVolume", &S::islandVolume, {"Volume", "Громкость", "Гучність", "Volume"},
                  Phrase{"Shows the level when it changes", "Показывает уровень при изменении", "Показує рівень під час зміни",
                         "Affiche le niveau quand il change"})},
            // No switch for haptic feedback: a Linux desktop has no trackpad taps to give.
            Needs::nothing};
}

FeatureGroup musicStage() {
    return {"musicStage",
            "music.note.tv",
            {"Music stage", "Сцена «Сейчас играет»", "Сцена «Зараз грає»", "Scène « En lecture »"},
            {"The song large on the lock screen and when nobody is at the computer, with the lyrics a press away.",
             "Песня крупно на экране блокировки и когда за компьютером никого нет, а текст — в одно нажатие.",
             "Пісня великим планом на екрані блокування й коли за комп’ютером нікого немає, а текст — за одним натисканням.",
             "Le morceau en grand sur l’écran verrouillé et quand personne n’est là, les paroles à portée de clic."},
            item("musicStage", &S::musicStage, {"Show the music stage", "Показывать сцену", "Показувати сцену", "Afficher la scène"}),
            {item("stageOnLock", &S::stageOnLock, {"On the lock screen", "На экране блокировки", "На екрані блокування", "Sur l’écran verrouillé"},
                  Phrase{"While music plays, under the clock", "Пока играет музыка, под часами", "Поки грає музика, під годинником",
                         "Pendant la musique, sous l’horloge"}),
             item("stageWhenIdle", &S::stageWhenIdle,
                  {"When nobody is at the computer", "Когда никого нет за компьютером", "Коли нікого немає за комп’ютером",
                   "Quand personne n’est là"},
                  Phrase{"Never over a video or a call; any key returns to work",
                         "Никогда поверх видео или звонка; любая клавиша возвращает к работе",
                         "Ніколи поверх відео чи дзвінка; будь-яка клавіша повертає до роботи",
                         "Jamais sur une vidéo ou un appel ; une touche ramène au travail"}),
             item("stageVinyl", &S::stageVinyl, {"Vinyl", "Винил", "Вініл", "Vinyle"},
                  Phrase{"The record slides out of the cover and turns while music plays; press the cover to put it back",
                         "Пластинка выезжает из обложки и крутится, пока играет музыка; нажмите на обложку, чтобы убрать её",
                         "Платівка виїжджає з обкладинки й крутиться, поки грає музика; натисніть обкладинку, щоб сховати її",
                         "Le disque sort de la pochette et tourne pendant la musique ; touchez la pochette pour le ranger"})},
            Needs::nothing};
}

FeatureGroup widgets() {
    return {"widgets",
            "square.grid.2x2.fill",
            {"Widgets", "Виджеты", "Віджети", "Widgets"},
            {"Now Playing, the computer and AI agents on the desktop and in notifications.",
             "«Сейчас играет», компьютер и ИИ-агенты на рабочем столе и в уведомлениях.",
             "«Зараз грає», комп’ютер і ШІ-агенти на робочому столі й у сповіщеннях.",
             "En lecture, l’ordinateur et les agents IA sur le bureau et dans les notifications."},
            item("widgets", &S::widgets,
                 {"Keep the widgets up to date", "Обновлять виджеты", "Оновлювати віджети", "Tenir les widgets à jour"}),
            {},
            Needs::nothing};
}

FeatureGroup panda() {
    return {"panda",
            "pawprint.fill",
            {"Panda", "Панда", "Панда", "Panda"},
            {"The island's companion. Turned off, the island shows the same news without it.",
             "Спутник островка. Без неё островок показывает те же новости.",
             "Супутниця острівця. Без неї острівець показує ті самі новини.",
             "La compagne de l’îlot. Éteinte, l’îlot montre les mêmes nouvelles sans elle."},
            item("islandPanda", &S::islandPanda, {"Show the panda", "Показывать панду", "Показувати панду", "Afficher le panda"},
                 Phrase{"Runs into the island when an agent is done, and types along while it works",
                        "Прибегает в островок, когда агент закончил, и печатает, пока он работает",
                        "Прибігає в острівець, коли агент завершив, і друкує, поки він працює",
                        "Accourt dans l’îlot quand un agent a fini, et tape avec lui pendant qu’il travaille"}),
            {item("pandaSounds", &S::pandaSounds, {"Panda sounds", "Звуки панды", "Звуки панди", "Sons du panda"},
                  Phrase{"A happy squeak with good news, a curious hum when it asks, a yawn when it gets sleepy",
                         "Радостный писк с хорошей новостью, любопытное мычание с вопросом, зевок, когда хочет спать",
                         "Радісний писк із доброю новиною, допитливе мугикання з питанням, позіхання, коли хоче спати",
                         "Un petit cri joyeux pour une bonne nouvelle, un murmure curieux pour une question, un bâillement "
                         "quand il a sommeil"})},
            Needs::nothing};
}

FeatureGroup sound() {
    return {"sound",
            "speaker.wave.3.fill",
            {"Sound", "Звук", "Звук", "Son"},
            {"A volume, an output and a ceiling for every app.", "Громкость, выход и потолок для каждого приложения.",
             "Гучність, вихід і стеля для кожного застосунку.", "Un volume, une sortie et un plafond pour chaque app."},
            item("mixer", &S::mixer, {"Per-app volume", "Громкость приложений", "Гучність застосунків", "Volume par app"}),
            {item("outputHotkey", &S::outputHotkey, {"Next output", "Следующий выход", "Наступний вихід", "Sortie suivante"},
                  std::nullopt, {"Ctrl", "Alt", "O"}, "sound.output"),
             item("micHotkey", &S::micHotkey, {"Mute all mics", "Выключить все микрофоны", "Вимкнути всі мікрофони", "Couper tous les micros"},
                  std::nullopt, {"Ctrl", "Alt", "M"}, "sound.mics"),
             item("headphoneGuard", &S::headphoneGuard, {"Headphone guard", "Защита наушников", "Захист навушників", "Garde des écouteurs"},
                  Phrase{"Lowers the volume before speakers take over", "Снижает громкость, прежде чем заиграют динамики",
                         "Знижує гучність, перш ніж заграють динаміки", "Baisse le volume avant que les haut-parleurs prennent le relais"})},
            Needs::nothing};
}

FeatureGroup windows() {
    return {"windows",
            "macwindow.on.rectangle",
            {"Windows and taskbar", "Окна и панель задач", "Вікна й панель завдань", "Fenêtres et barre des tâches"},
            {"Switch, snap and preview windows.", "Переключайте, раскладывайте и просматривайте окна.",
             "Перемикайте, розкладайте й переглядайте вікна.", "Basculez, alignez et prévisualisez les fenêtres."},
            item("switcher", &S::switcher, {"Window switcher", "Переключатель окон", "Перемикач вікон", "Sélecteur de fenêtres"},
                 std::nullopt, {"Alt", "Tab"}, "switcher.windows"),
            {item("switcherPreviews", &S::switcherPreviews, {"Live previews", "Живые превью", "Живі прев’ю", "Aperçus en direct"}),
             item("switcherCommandTab", &S::switcherCommandTab, {"Replace Ctrl+Tab", "Заменить Ctrl+Tab", "Замінити Ctrl+Tab", "Remplacer Ctrl+Tab"}),
             family(item("snapping", &S::snapping, {"Snap shortcuts", "Сочетания для раскладки", "Сполучення для розкладки", "Raccourcis d’alignement"},
                         std::nullopt, {"Ctrl", "Alt", "←"}, "snap.left"),
                    "snap."),
             item("modifierDrag", &S::modifierDrag,
                  {"Move and resize with Ctrl+Super", "Двигать и менять размер с Ctrl+Super",
                   "Рухати й змінювати розмір з Ctrl+Super", "Déplacer et redimensionner avec Ctrl+Super"}),
             item("edgeSnap", &S::edgeSnap, {"Snap at screen edges", "Прилипание к краям экрана", "Прилипання до країв екрана",
                                             "Aligner aux bords de l’écran"}),
             item("dockPreview", &S::dockPreview, {"Taskbar previews", "Превью на панели задач", "Прев’ю на панелі завдань",
                                                  "Aperçus de la barre des tâches"}),
             item("greenButton", &S::greenButton,
                  {"Maximise button fills the screen", "Кнопка «Развернуть» заполняет экран", "Кнопка «Розгорнути» заповнює екран",
                   "Le bouton Agrandir remplit l’écran"}),
             item("quitGuard", &S::quitGuard, {"Hold Ctrl+Q to quit", "Удерживать Ctrl+Q для выхода", "Утримувати Ctrl+Q для виходу",
                                               "Maintenir Ctrl+Q pour quitter"}),
             item("quitOnClose", &S::quitOnClose,
                  {"Quit when the last window closes", "Выходить при закрытии последнего окна", "Виходити після закриття останнього вікна",
                   "Quitter à la fermeture de la dernière fenêtre"})},
            Needs::accessibility};
}

FeatureGroup clipboard() {
    return {"clipboard",
            "doc.on.clipboard.fill",
            {"Clipboard and files", "Буфер и файлы", "Буфер і файли", "Presse-papiers et fichiers"},
            {"History, the Shelf and file manager shortcuts.", "История, полка и сочетания для файлов.",
             "Історія, полиця й сполучення для файлів.", "Historique, étagère et raccourcis du gestionnaire de fichiers."},
            item("clipboard", &S::clipboard, {"Clipboard history", "История буфера", "Історія буфера", "Historique du presse-papiers"},
                 std::nullopt, {"Ctrl", "Alt", "V"}, "clipboard.panel"),
            {item("plainPaste", &S::plainPaste, {"Paste as plain text", "Вставлять простым текстом", "Вставляти простим текстом",
                                                 "Coller en texte brut"},
                  std::nullopt, {"Ctrl", "Alt", "Shift", "V"}, "clipboard.plain"),
             item("shelf", &S::shelf, {"Shelf", "Полка", "Полиця", "Étagère"}),
             item("shelfShake", &S::shelfShake, {"Shake to open the Shelf", "Встряхнуть, чтобы открыть полку",
                                                 "Струсити, щоб відкрити полицю", "Secouer pour ouvrir l’étagère"}),
             item("finderCut", &S::finderCut, {"Cut and paste in the file manager", "Вырезать и вставлять файлы", "Вирізати й вставляти файли",
                                               "Couper-coller dans le gestionnaire de fichiers"},
                  Phrase{"Ctrl+X marks files, Ctrl+V in another folder moves them. Only for a file manager that does not do it itself.",
                         "Ctrl+X отмечает файлы, Ctrl+V в другой папке переносит их. Только для файлового менеджера, который не умеет этого сам.",
                         "Ctrl+X позначає файли, Ctrl+V в іншій теці переносить їх. Лише для файлового менеджера, який не вміє цього сам.",
                         "Ctrl+X marque les fichiers, Ctrl+V dans un autre dossier les déplace. Seulement pour un gestionnaire qui ne le fait pas lui-même."}),
             item("finderRename", &S::finderRename, {"F2 renames in the file manager", "F2 переименовывает файлы", "F2 перейменовує файли",
                                                     "F2 renomme dans le gestionnaire de fichiers"},
                  Phrase{"F2 acts as Enter. Only for a file manager where F2 does not rename already.",
                         "F2 работает как Enter. Только для файлового менеджера, где F2 ещё не переименовывает.",
                         "F2 працює як Enter. Лише для файлового менеджера, де F2 ще не перейменовує.",
                         "F2 agit comme Entrée. Seulement pour un gestionnaire où F2 ne renomme pas déjà."}),
             item("finderImages", &S::finderImages, {"Paste images as files", "Вставлять картинки файлами", "Вставляти зображення файлами",
                                                     "Coller les images en fichiers"}),
             item("dmgInstaller", &S::dmgInstaller, {"Install apps from disk images", "Устанавливать приложения из образов",
                                                     "Встановлювати застосунки з образів", "Installer les apps depuis les images disque"}),
             item("dmgTrash", &S::dmgTrash, {"Move used disk images to the Trash", "Убирать использованные образы в корзину",
                                             "Прибирати використані образи в кошик", "Mettre les images disque utilisées à la corbeille"})},
            Needs::accessibility};
}

FeatureGroup commands() {
    return {"commands",
            "command",
            {"Commands", "Команды", "Команди", "Commandes"},
            {"Search, math and your favorite actions.", "Поиск, вычисления и любимые действия.",
             "Пошук, обчислення й улюблені дії.", "Recherche, calculs et vos actions favorites."},
            item("commandBar", &S::commandBar, {"Command bar", "Командная строка", "Командний рядок", "Barre de commandes"},
                 std::nullopt, {"Alt", "Space"}, "command.bar"),
            {item("radial", &S::radial, {"Radial menu", "Круговое меню", "Кругове меню", "Menu radial"}, std::nullopt, {"Ctrl", "Alt", "R"}, "command.radial"),
             item("radialMouse", &S::radialMouse, {"Radial menu on the mouse", "Круговое меню на мыши", "Кругове меню на миші",
                                                   "Menu radial à la souris"}),
             item("quickPanel", &S::quickPanel, {"Quick panel", "Быстрая панель", "Швидка панель", "Panneau rapide"}, std::nullopt,
                  {"Ctrl", "Alt", "P"}, "command.quick"),
             item("contextActions", &S::contextActions,
                  {"Actions on the selection", "Действия с выделенным", "Дії з виділеним", "Actions sur la sélection"},
                  Phrase{"Text, links, images and files: OCR, convert, ZIP, QR, AI",
                         "Текст, ссылки, картинки и файлы: OCR, конвертация, ZIP, QR, ИИ",
                         "Текст, посилання, зображення й файли: OCR, конвертація, ZIP, QR, ШІ",
                         "Texte, liens, images et fichiers : OCR, conversion, ZIP, QR, IA"},
                  {"Ctrl", "Alt", "A"}, "context.actions"),
             item("formatWheel", &S::formatWheel, {"Format wheel", "Колесо форматов", "Колесо форматів", "Roue des formats"},
                  Phrase{"Nearly fifty formats for photos, video, sound, PDFs, documents, data and archives, in one click: on "
                         "the selected file, or the file manager → right-click → Open With",
                         "Почти пятьдесят форматов для фото, видео, звука, PDF, документов, данных и архивов в один клик: "
                         "на выделенном файле или через контекстное меню",
                         "Майже п’ятдесят форматів для фото, відео, звуку, PDF, документів, даних і архівів в один клік: "
                         "на виділеному файлі або через контекстне меню",
                         "Près de cinquante formats pour photos, vidéo, son, PDF, documents, données et archives, en un "
                         "clic : sur le fichier choisi, ou par le menu contextuel"},
                  {"Ctrl", "Alt", "C"}, "format.wheel"),
             item("automations", &S::automations, {"Automations", "Автоматизации", "Автоматизації", "Automatisations"},
                  Phrase{"When → if → do: devices, folders, apps, agents, battery",
                         "Когда → если → сделать: устройства, папки, приложения, агенты, батарея",
                         "Коли → якщо → зробити: пристрої, теки, застосунки, агенти, батарея",
                         "Quand → si → faire : appareils, dossiers, apps, agents, batterie"})},
            Needs::accessibility};
}

FeatureGroup agents() {
    return {"agents",
            "sparkles",
            {"AI agents", "ИИ-агенты", "ШІ-агенти", "Agents IA"},
            {"What your coding agents are doing, and when they finish.", "Чем заняты ваши агенты-программисты и когда они закончат.",
             "Чим зайняті ваші агенти-програмісти й коли вони завершать.",
             "Ce que font vos agents de code, et quand ils ont fini."},
            item("agentsTab", &S::islandAgents, {"Agents in the island", "Агенты в островке", "Агенти в острівці", "Agents dans l’îlot"}),
            {item("agentChime", &S::agentChime,
                  {"Sound when an agent finishes or asks", "Звук, когда агент закончил или спрашивает",
                   "Звук, коли агент завершив або питає", "Son quand un agent finit ou demande"},
                  Phrase{"With this and the panda's sounds off, the island stays silent",
                         "Если выключить и это, и звуки панды, островок молчит",
                         "Якщо вимкнути і це, і звуки панди, острівець мовчить",
                         "Avec ceci et les sons du panda coupés, l’îlot reste silencieux"}),
             item("agentAutoAllow", &S::agentAutoAllow,
                  {"Allow Claude Code's requests automatically", "Разрешать запросы Claude Code автоматически",
                   "Дозволяти запити Claude Code автоматично", "Autoriser automatiquement les demandes de Claude Code"},
                  Phrase{"PELMORA presses Allow for you, and the island quietly says what it allowed. Commands it does "
                         "not fully understand, commands that delete, push, publish, deploy or need sudo, edits outside "
                         "the project and reading secrets still wait for you. For projects you trust: a project's own "
                         "scripts and build files run whatever they hold",
                         "PELMORA нажимает «Разрешить» за вас, а островок тихо сообщает, что разрешено. Команды, которые "
                         "PELMORA не понимает полностью, команды, которые удаляют, пушат, публикуют, разворачивают или "
                         "требуют sudo, правки вне проекта и чтение секретов по-прежнему ждут вас. Для проектов, которым "
                         "вы доверяете: собственные скрипты и файлы сборки проекта выполняют всё, что в них написано",
                         "PELMORA натискає «Дозволити» за вас, а острівець тихо повідомляє, що дозволено. Команди, яких "
                         "PELMORA не розуміє повністю, команди, які видаляють, пушать, публікують, розгортають або "
                         "потребують sudo, зміни поза проєктом і читання секретів і далі чекають на вас. Для проєктів, "
                         "яким ви довіряєте: власні скрипти й файли збирання проєкту виконують усе, що в них написано",
                         "PELMORA appuie sur Autoriser pour vous, et l’îlot dit discrètement ce qu’il a autorisé. Les "
                         "commandes qu’il ne comprend pas entièrement, celles qui suppriment, poussent, publient, "
                         "déploient ou demandent sudo, les modifications hors du projet et la lecture de secrets vous "
                         "attendent toujours. Pour les projets de confiance : les scripts et fichiers de construction "
                         "d’un projet exécutent tout ce qu’ils contiennent"}),
             item("agentAutoAllowRisky", &S::agentAutoAllowRisky,
                  {"Risky requests too", "И рискованные запросы", "І ризиковані запити", "Les demandes risquées aussi"},
                  Phrase{"Deleting, git push, sudo, deploys and edits anywhere are allowed without asking. Only for tasks you "
                         "fully trust",
                         "Удаление, git push, sudo, развёртывание и правки где угодно разрешаются без вопросов. Только для "
                         "задач, которым вы полностью доверяете",
                         "Видалення, git push, sudo, розгортання й зміни будь-де дозволяються без питань. Лише для завдань, "
                         "яким ви повністю довіряєте",
                         "Suppressions, git push, sudo, déploiements et modifications partout sont autorisés sans demander. "
                         "Seulement pour les tâches de toute confiance"})},
            Needs::nothing};
}

FeatureGroup faceUnlock() {
    return {"faceUnlock",
            "faceid",
            {"Face Unlock", "Вход по лицу", "Вхід за обличчям", "Déverrouillage facial"},
            {"Unlock this computer by looking at it.", "Разблокируйте компьютер взглядом.", "Розблоковуйте комп’ютер поглядом.",
             "Déverrouillez cet ordinateur d’un regard."},
            item("faceUnlock", &S::faceUnlock, {"Unlock with my face", "Разблокировать по лицу", "Розблоковувати за обличчям",
                                                "Déverrouiller avec mon visage"},
                 Phrase{"At the lock screen the camera checks it's you and types your password",
                        "На экране блокировки камера проверяет, что это вы, и вводит пароль",
                        "На екрані блокування камера перевіряє, що це ви, і вводить пароль",
                        "À l’écran verrouillé, la caméra vérifie que c’est vous et tape votre mot de passe"}),
            {item("faceUnlockRightAway", &S::faceUnlockRightAway,
                  {"Look right after locking", "Смотреть сразу после блокировки", "Дивитися одразу після блокування",
                   "Regarder dès le verrouillage"},
                  Phrase{"Off: a key or a click starts it", "Выключено: начинает клавиша или щелчок",
                         "Вимкнено: починає клавіша або клацання", "Désactivé : une touche ou un clic le lance"}),
             item("faceUnlockBlink", &S::faceUnlockBlink,
                  {"Stricter: wait for a blink", "Строже: ждать моргания", "Суворіше: чекати кліпання", "Plus strict : attendre un clignement"},
                  Phrase{"A photo can't blink, but unlocking takes a moment longer",
                         "Фото не моргает, но разблокировка займёт чуть дольше",
                         "Фото не кліпає, але розблокування триватиме трохи довше",
                         "Une photo ne cligne pas, mais le déverrouillage prend un instant de plus"})},
            Needs::accessibility};
}

} // namespace

const std::vector<FeatureGroup>& FeatureGroup::engine() {
    static const std::vector<FeatureGroup> list{MindFeatures::group()};
    return list;
}

const std::vector<FeatureGroup>& FeatureGroup::all() {
    static const std::vector<FeatureGroup> list = [] {
        std::vector<FeatureGroup> groups = engine();
        groups.push_back(VoiceFeatures::group());
        for (auto make : {island, musicStage, widgets, panda, sound, windows, clipboard, commands, agents, faceUnlock})
            groups.push_back(make());
        return groups;
    }();
    return list;
}

const std::set<std::string>& FeatureGroup::personOnly() {
    static const std::set<std::string> ids{"assistant",           "assistantHotkey", "agentApprovals", "agentAutoAllow",
                                           "agentAutoAllowRisky", "faceUnlock",      "voiceWake"};
    return ids;
}

const FeatureItem* FeatureGroup::item(const std::string& id) {
    for (const auto& group : all()) {
        if (group.main.id == id)
            return &group.main;
        for (const auto& option : group.options)
            if (option.id == id)
                return &option;
    }
    return nullptr;
}

FeatureGroup::Tally FeatureGroup::tally(const SuiteSettings& settings) const {
    const int total = int(options.size()) + 1;
    if (!main.read(settings))
        return {0, total};
    int on = 1;
    for (const auto& option : options)
        on += option.read(settings) ? 1 : 0;
    return {on, total};
}

FeatureTally::FeatureTally(const SuiteSettings& settings) {
    // Keyed by the setting, so a switch bound twice is one entry.
    std::map<const SettingBase*, bool> entries;
    for (const auto& group : FeatureGroup::all()) {
        const bool mainOn = group.main.read(settings);
        bool& mainEntry = entries[&(settings.*group.main.key)];
        mainEntry = mainEntry || mainOn;
        for (const auto& option : group.options) {
            bool& entry = entries[&(settings.*option.key)];
            if (!entry)
                entry = mainOn && option.read(settings);
        }
    }
    total = int(entries.size());
    for (const auto& [key, on] : entries)
        this->on += on ? 1 : 0;
}

} // namespace pelmora
