// SPDX-License-Identifier: MIT
#pragma once

// Every text the assistant shows, in the four languages, and the functions that turn numbers,
// planned changes, engine errors, tool names and feature switches into such texts. The static
// texts are compile-time constants, so the catalogue can name them without linking this
// library; each text and each function reads the language of the moment it is called.

#include "spine/MindFeatures.h"
#include "spine/Phrase.h"

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/OstrelError.h>
#include <OstrelCore/ToolPreview.h>
#include <OstrelRouter/RouterPolicy.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::MindPhrases {

// The window and its header.
inline constexpr Phrase title{"Assistant", "Ассистент", "Асистент", "Assistant"};
inline constexpr Phrase starting{"Starting…", "Запускаю…", "Запускаю…", "Démarrage…"};
inline constexpr Phrase thinking{"Thinking…", "Думаю…", "Думаю…", "Réflexion…"};
inline constexpr Phrase done{"Done", "Готово", "Готово", "Terminé"};
inline constexpr Phrase stopped{"Stopped", "Остановлено", "Зупинено", "Arrêté"};
inline constexpr Phrase onThisMac{"On this computer", "На этом компьютере", "На цьому компʼютері", "Sur cet ordinateur"};
inline constexpr Phrase cloud{"Cloud", "Облако", "Хмара", "Dans le cloud"};
inline constexpr Phrase noModel{"No model to answer yet", "Пока нет модели для ответа",
                                "Поки немає моделі для відповіді", "Aucun modèle pour répondre"};
inline constexpr Phrase noModelDetail{
    "Download the free local model in Settings → Features → Assistant, or add an API key in the AI settings.",
    "Скачайте бесплатную локальную модель в Настройки → Функции → Ассистент или добавьте ключ API в "
    "настройках ИИ.",
    "Завантажте безкоштовну локальну модель у Налаштування → Функції → Асистент або додайте ключ API в "
    "налаштуваннях ШІ.",
    "Téléchargez le modèle local gratuit dans Réglages → Fonctions → Assistant, ou ajoutez une clé d’API dans "
    "les réglages IA."};
inline constexpr Phrase installLlama{
    "Local models run with llama.cpp’s llama-server, which the PELMORA package installs: reinstall it "
    "(sudo apt install --reinstall pelmora), or put a llama-server on the PATH. Or add an API key in the AI settings.",
    "Локальные модели работают через llama-server из llama.cpp, который ставит пакет PELMORA: переустановите его "
    "(sudo apt install --reinstall pelmora) или поместите llama-server в PATH. Или добавьте ключ API в настройках ИИ.",
    "Локальні моделі працюють через llama-server із llama.cpp, який ставить пакет PELMORA: перевстановіть його "
    "(sudo apt install --reinstall pelmora) або покладіть llama-server у PATH. Або додайте ключ API в налаштуваннях ШІ.",
    "Les modèles locaux tournent avec le llama-server de llama.cpp, qu’installe le paquet PELMORA : réinstallez-le "
    "(sudo apt install --reinstall pelmora) ou placez un llama-server dans le PATH. Ou ajoutez une clé d’API dans "
    "les réglages IA."};
inline constexpr Phrase undoLast{"Undo the last change", "Отменить последнее изменение", "Скасувати останню зміну",
                                 "Annuler la dernière modification"};
inline constexpr Phrase undo{"Undo", "Отменить", "Скасувати", "Annuler"};
inline constexpr Phrase nothingToUndo{"Nothing to undo", "Нечего отменять", "Нічого скасовувати", "Rien à annuler"};
inline constexpr Phrase newChat{"New chat", "Новый чат", "Новий чат", "Nouvelle discussion"};
inline constexpr Phrase thisPage{"This page", "Эта страница", "Ця сторінка", "Cette page"};
inline constexpr Phrase noPage{"Couldn’t read the page’s address from the browser",
                               "Не удалось узнать адрес страницы в браузере",
                               "Не вдалося дізнатися адресу сторінки в браузері",
                               "Impossible de lire l’adresse de la page dans le navigateur"};
inline constexpr Phrase selectedText{"Selected text", "Выделенный текст", "Виділений текст", "Texte sélectionné"};
inline constexpr Phrase placeholder{"Ask, or say what to do…", "Спросите или скажите, что сделать…",
                                    "Запитайте або скажіть, що зробити…", "Demandez, ou dites quoi faire…"};
inline constexpr Phrase stop{"Stop", "Остановить", "Зупинити", "Arrêter"};

// The empty conversation and the answer to a greeting.
inline constexpr Phrase hello{"What can I do?", "Чем помочь?", "Чим допомогти?", "Que puis-je faire ?"};
inline constexpr Phrase helloDetail{
    "I can check this computer, find photos by what is in them, sort and find files, work with the text, files or "
    "page you bring, and set up automations. Anything that changes something is shown to you first and can be "
    "undone.",
    "Я могу проверить этот компьютер, найти фото по тому, что на них, разложить и найти файлы, поработать с текстом, "
    "файлами или страницей, которые вы принесёте, и настроить автоматизации. Всё, что что-то меняет, я сначала "
    "покажу вам, и это можно отменить.",
    "Я можу перевірити цей компʼютер, знайти фото за тим, що на них, розкласти й знайти файли, попрацювати з "
    "текстом, файлами чи сторінкою, які ви принесете, і налаштувати автоматизації. Усе, що щось змінює, я "
    "спершу покажу вам, і це можна скасувати.",
    "Je peux vérifier cet ordinateur, trouver des photos d’après leur contenu, ranger et trouver des fichiers, "
    "travailler sur le texte, les fichiers ou la page que vous apportez, et créer des automatisations. Tout ce "
    "qui change quelque chose vous est d’abord montré et peut être annulé."};
inline constexpr Phrase capabilities{
    "Hi! I’m PELMORA’s assistant, and I work right on this computer. For example:\n"
    "• “Check my computer”: memory, processor, disk and battery\n"
    "• “Sort my Downloads”: files into folders, after showing you what goes where\n"
    "• “What meetings do I have today?” and “What are my agents doing?”\n"
    "• “Find the photo of a cat on the sofa”\n"
    "• “Turn off the panda”, or any other feature\n"
    "I can also translate, summarize or explain the text you select.",
    "Привет! Я ассистент PELMORA и работаю прямо на этом компьютере. Например:\n"
    "• «Проверь компьютер» — память, процессор, диск и батарея\n"
    "• «Разбери Загрузки» — разложу файлы по папкам, сначала показав, что куда\n"
    "• «Какие у меня встречи сегодня?» и «Что делают агенты?»\n"
    "• «Найди фото кота на диване»\n"
    "• «Выключи панду» — или любую другую функцию\n"
    "А ещё могу перевести, пересказать или объяснить выделенный текст.",
    "Привіт! Я асистент PELMORA і працюю просто на цьому компʼютері. Наприклад:\n"
    "• «Перевір компʼютер» — памʼять, процесор, диск і батарея\n"
    "• «Розбери Завантаження» — розкладу файли по теках, спершу показавши, що куди\n"
    "• «Які в мене зустрічі сьогодні?» і «Що роблять агенти?»\n"
    "• «Знайди фото кота на дивані»\n"
    "• «Вимкни панду» — або будь-яку іншу функцію\n"
    "А ще можу перекласти, переказати чи пояснити виділений текст.",
    "Bonjour ! Je suis l’assistant de PELMORA et je travaille sur cet ordinateur. Par exemple :\n"
    "• « Vérifie mon ordinateur » : mémoire, processeur, disque et batterie\n"
    "• « Range mes Téléchargements » : les fichiers en dossiers, après vous avoir montré quoi va où\n"
    "• « Quelles réunions aujourd’hui ? » et « Que font mes agents ? »\n"
    "• « Trouve la photo du chat sur le canapé »\n"
    "• « Coupe le panda », ou toute autre fonction\n"
    "Je peux aussi traduire, résumer ou expliquer le texte sélectionné."};

// Answers of the tool reports.
inline constexpr Phrase noMeetings{"No meetings coming up.", "Ближайших встреч нет.", "Найближчих зустрічей немає.",
                                   "Aucune réunion à venir."};
inline constexpr Phrase noCalendar{
    "PELMORA doesn’t see your calendar yet: turn on Next meeting in Features → Island and allow access.",
    "PELMORA пока не видит календарь: включите «Ближайшая встреча» в «Функции» → «Островок» и разрешите доступ.",
    "PELMORA поки не бачить календар: увімкніть «Найближча зустріч» у «Функції» → «Острівець» і дозвольте "
    "доступ.",
    "PELMORA ne voit pas encore votre agenda : activez Prochaine réunion dans Fonctions → Îlot et autorisez "
    "l’accès."};
inline constexpr Phrase noAgents{"No AI agents are running right now.", "Сейчас не работает ни один ИИ-агент.",
                                 "Зараз не працює жоден ШІ-агент.", "Aucun agent IA ne tourne en ce moment."};
inline constexpr Phrase nothingCopied{"Nothing like that in the clipboard history.",
                                      "В истории буфера обмена такого нет.", "В історії буфера обміну такого немає.",
                                      "Rien de tel dans l’historique du presse-papiers."};

// Quick requests.
inline constexpr Phrase checkMac{"Check this computer", "Проверить компьютер", "Перевірити компʼютер", "Vérifier cet ordinateur"};
inline constexpr Phrase sortDownloads{"Sort Downloads", "Разобрать «Загрузки»", "Розібрати «Завантаження»",
                                      "Ranger Téléchargements"};
inline constexpr Phrase summarize{"Summarize", "Кратко пересказать", "Коротко переказати", "Résumer"};
inline constexpr Phrase summarizePrompt{"Summarize what I brought in a few short points.",
                                        "Перескажи то, что я принёс, в нескольких коротких пунктах.",
                                        "Перекажи те, що я приніс, кількома короткими пунктами.",
                                        "Résume ce que j’ai apporté en quelques points courts."};

// Consent.
inline constexpr Phrase allow{"Allow", "Разрешить", "Дозволити", "Autoriser"};
inline constexpr Phrase deny{"Deny", "Отклонить", "Відхилити", "Refuser"};
inline constexpr Phrase allowed{"Allowed", "Разрешено", "Дозволено", "Autorisé"};
inline constexpr Phrase denied{"Denied", "Отклонено", "Відхилено", "Refusé"};
inline constexpr Phrase expired{"No answer: not done", "Нет ответа — не выполнено", "Немає відповіді — не виконано",
                                "Pas de réponse : non fait"};
inline constexpr Phrase tainted{
    "Text from someone else (a page, a file, the clipboard) shaped this request. Check it’s what you want.",
    "На этот запрос повлиял чужой текст (страница, файл, буфер обмена). Проверьте, что это то, чего вы хотите.",
    "На цей запит вплинув чужий текст (сторінка, файл, буфер обміну). Перевірте, що це те, чого ви хочете.",
    "Un texte d’autrui (une page, un fichier, le presse-papiers) a influencé cette demande. Vérifiez que c’est "
    "bien ce que vous voulez."};
// On a plan's step whose changes could not be shown before the plan was approved.
inline constexpr Phrase askedAgain{
    "What this step will change isn’t known yet, so you’ll be asked before it runs.",
    "Что изменит этот шаг, пока неизвестно, поэтому перед его выполнением вас спросят.",
    "Що змінить цей крок, поки невідомо, тому перед його виконанням вас запитають.",
    "On ne sait pas encore ce que cette étape modifiera : votre accord sera demandé avant qu’elle s’exécute."};

// Conversation notes.
inline constexpr Phrase retrying{"The model went in circles: asking once more",
                                 "Модель ходила по кругу — спрашиваю ещё раз", "Модель ходила по колу — питаю ще раз",
                                 "Le modèle tournait en rond : nouvelle demande"};
inline constexpr Phrase cutOff{"The answer limit cut a file off: asking again with more room",
                               "Лимит ответа обрезал файл — спрашиваю снова с запасом",
                               "Ліміт відповіді обрізав файл — питаю знову із запасом",
                               "La limite de réponse a coupé un fichier : nouvelle demande avec plus de place"};
inline constexpr Phrase overflow{"The chat didn't fit the model's window: shortened and sent again",
                                 "Чат не поместился в окно модели — сократил и отправил снова",
                                 "Чат не вмістився у вікно моделі — скоротив і надіслав знову",
                                 "La discussion dépassait la fenêtre du modèle : raccourcie et renvoyée"};

// The health report.
inline constexpr Phrase heaviest{"Heaviest", "Самые тяжёлые", "Найважчі", "Les plus lourds"};
inline constexpr Phrase open{"Open", "Открыть", "Відкрити", "Ouvrir"};
inline constexpr Phrase allFine{"All good: nothing stands out.", "Всё в порядке — ничего необычного.",
                                "Усе гаразд — нічого незвичного.", "Tout va bien : rien ne ressort."};
inline constexpr Phrase memoryFull{"Memory is nearly full.", "Память почти заполнена.", "Памʼять майже заповнена.",
                                   "La mémoire est presque pleine."};
inline constexpr Phrase cpuBusy{"The processor is busy.", "Процессор загружен.", "Процесор завантажений.",
                                "Le processeur est occupé."};
inline constexpr Phrase hot{"The computer is running hot.", "Компьютер сильно греется.", "Компʼютер сильно гріється.",
                            "L’ordinateur chauffe."};
inline constexpr Phrase batteryLow{"The battery is low.", "Батарея почти разряжена.", "Батарея майже розряджена.",
                                   "La batterie est faible."};
inline constexpr Phrase diskLow{"The startup disk is nearly full.", "Загрузочный диск почти заполнен.",
                                "Завантажувальний диск майже заповнений.",
                                "Le disque de démarrage est presque plein."};
inline constexpr Phrase nothingToSort{"Nothing to sort: the folder is already tidy.",
                                      "Разбирать нечего — в папке уже порядок.", "Розбирати нічого — у теці вже лад.",
                                      "Rien à ranger : le dossier est déjà en ordre."};

// The feature group and its switches, as the catalogue names them, and the settings card.
inline constexpr Phrase group = MindFeatures::title;
inline constexpr Phrase groupDetail = MindFeatures::detail;
inline constexpr Phrase enable = MindFeatures::enable;
inline constexpr Phrase enableDetail = MindFeatures::enableDetail;
inline constexpr Phrase hotkey = MindFeatures::hotkey;
inline constexpr Phrase mode{"Where it thinks", "Где думать", "Де думати", "Où il réfléchit"};
inline constexpr Phrase personalToCloud{"Personal data may go to the cloud model",
                                        "Личные данные можно отправлять облачной модели",
                                        "Особисті дані можна надсилати хмарній моделі",
                                        "Les données personnelles peuvent aller au modèle en ligne"};
inline constexpr Phrase personalDetail{
    "Off: your files, selection and calendar stay on this computer; such requests use the local model",
    "Выключено — ваши файлы, выделение и календарь остаются на этом компьютере, такие запросы идут к локальной модели",
    "Вимкнено — ваші файли, виділення й календар лишаються на цьому компʼютері, такі запити йдуть до локальної моделі",
    "Désactivé : vos fichiers, votre sélection et votre agenda restent sur cet ordinateur ; ces demandes passent par le "
    "modèle local"};
inline constexpr Phrase localModel{"Local model", "Локальная модель", "Локальна модель", "Modèle local"};
inline constexpr Phrase cloudModel{"Cloud model", "Облачная модель", "Хмарна модель", "Modèle en ligne"};
inline constexpr Phrase cloudFromAI{"From the AI settings", "Из настроек ИИ", "З налаштувань ШІ",
                                    "Depuis les réglages IA"};
inline constexpr Phrase none{"None", "Нет", "Немає", "Aucun"};
inline constexpr Phrase loaded{"In memory", "В памяти", "У памʼяті", "En mémoire"};
inline constexpr Phrase download{"Download", "Скачать", "Завантажити", "Télécharger"};
inline constexpr Phrase fellBack{"Your model didn’t answer, so one on this computer does.",
                                 "Ваша модель не ответила, поэтому отвечает модель на этом компьютере.",
                                 "Ваша модель не відповіла, тому відповідає модель на цьому компʼютері.",
                                 "Votre modèle n’a pas répondu : un modèle de cet ordinateur prend le relais."};
// The rules kept the request from the chosen model: what was refused and where that changes.
inline constexpr Phrase refusedPersonal{
    "Your model wasn’t asked: this request carries personal data (files, selection, calendar), which stays on this "
    "computer. To send it, turn on “Personal data may go to the cloud model” in Settings → Assistant.",
    "Вашу модель не спрашивали: в запросе личные данные (файлы, выделение, календарь), а они остаются на этом "
    "компьютере. Чтобы отправлять их, включите «Личные данные можно отправлять облачной модели» в Настройки → "
    "Ассистент.",
    "Вашу модель не питали: у запиті особисті дані (файли, виділення, календар), а вони лишаються на цьому "
    "компʼютері. Щоб надсилати їх, увімкніть «Особисті дані можна надсилати хмарній моделі» в Налаштування → "
    "Асистент.",
    "Votre modèle n’a pas été sollicité : cette demande contient des données personnelles (fichiers, sélection, "
    "agenda), qui restent sur cet ordinateur. Pour les envoyer, activez « Les données personnelles peuvent aller au "
    "modèle en ligne » dans Réglages → Assistant."};
inline constexpr Phrase refusedCloudOff{
    "Your model wasn’t asked: cloud models are off (“Where it thinks” is Only on this computer). Change it in "
    "Settings → Assistant.",
    "Вашу модель не спрашивали: облачные модели выключены («Где думать» — Только на этом компьютере). Это меняется в "
    "Настройки → Ассистент.",
    "Вашу модель не питали: хмарні моделі вимкнено («Де думати» — Лише на цьому компʼютері). Це змінюється в "
    "Налаштування → Асистент.",
    "Votre modèle n’a pas été sollicité : les modèles en ligne sont désactivés (« Où il réfléchit » est Uniquement "
    "sur cet ordinateur). Cela se change dans Réglages → Assistant."};
// After a refusal, when a model of this computer takes the request instead.
inline constexpr Phrase localAnswers{"A model on this computer answers.", "Отвечает модель на этом компьютере.",
                                     "Відповідає модель на цьому компʼютері.",
                                     "Un modèle de cet ordinateur répond."};
inline constexpr Phrase ownModel{
    "The assistant thinks with this model, your key. Models on this computer step in without internet, or if you "
    "choose Only on this computer.",
    "Ассистент думает этой моделью, по вашему ключу. Модели на этом компьютере выручат без интернета или если выбрать "
    "«Только на этом компьютере».",
    "Асистент думає цією моделлю, за вашим ключем. Моделі на цьому компʼютері виручать без інтернету або якщо вибрати "
    "«Лише на цьому компʼютері».",
    "L’assistant réfléchit avec ce modèle, votre clé. Les modèles de cet ordinateur prennent le relais sans internet, ou "
    "si vous choisissez Uniquement sur cet ordinateur."};
inline constexpr Phrase betterModel{
    "Understands much better, Russian and Ukrainian included. The current one stays for when memory is short.",
    "Понимает намного лучше, в том числе по-русски и по-украински. Текущая останется на случай, когда мало "
    "памяти.",
    "Розуміє набагато краще, зокрема українською та російською. Поточна лишиться на випадок, коли бракує "
    "памʼяті.",
    "Comprend bien mieux, russe et ukrainien compris. L’actuel reste pour quand la mémoire manque."};
inline constexpr Phrase downloadFailed{"The download didn’t finish", "Загрузка не завершилась",
                                       "Завантаження не завершилося", "Le téléchargement n’a pas abouti"};
inline constexpr Phrase checksum{"The downloaded file isn’t the expected model, so it was deleted",
                                 "Скачанный файл — не та модель, поэтому он удалён",
                                 "Завантажений файл — не та модель, тому його видалено",
                                 "Le fichier téléchargé n’est pas le modèle attendu : il a été supprimé"};
inline constexpr Phrase noDigest{"The model host gives no checksum for this file, so it wasn’t downloaded",
                                 "Сервер моделей не сообщает контрольную сумму файла, поэтому он не скачан",
                                 "Сервер моделей не повідомляє контрольну суму файлу, тому його не завантажено",
                                 "L’hébergeur du modèle ne donne pas de somme de contrôle pour ce fichier : il n’a "
                                 "pas été téléchargé"};
inline constexpr Phrase folders{"Folders it may work in", "Папки, где можно работать", "Теки, де можна працювати",
                                "Dossiers où il peut travailler"};
inline constexpr Phrase foldersDetail{
    "Files you select are added for one request. Everything else, including ~/.config, passwords and system "
    "files, stays out of reach.",
    "Выделенные файлы добавляются на один запрос. Всё остальное, включая ~/.config, пароли и системные файлы, "
    "недоступно.",
    "Виділені файли додаються на один запит. Усе інше, зокрема ~/.config, паролі й системні файли, недоступне.",
    "Les fichiers sélectionnés sont ajoutés pour une demande. Tout le reste, y compris ~/.config, les mots de "
    "passe et les fichiers système, reste hors de portée."};
inline constexpr Phrase addFolder{"Add a folder…", "Добавить папку…", "Додати теку…", "Ajouter un dossier…"};
// Formatted with one whole number.
inline constexpr Phrase memories{"Remembered: %d", "Запомнено: %d", "Запамʼятовано: %d", "Mémorisé : %d"};
inline constexpr Phrase forget{"Forget everything", "Забыть всё", "Забути все", "Tout oublier"};
inline constexpr Phrase journal{"Journal", "Журнал", "Журнал", "Journal"};

// The assistant's MCP servers in the settings card.
inline constexpr Phrase mcpServers{"MCP servers", "Серверы MCP", "Сервери MCP", "Serveurs MCP"};
// Formatted with the list's path.
inline constexpr Phrase mcpHowTo{
    "Servers that give the assistant more tools are listed in %@, and start with the assistant. Each of their "
    "tools asks you before it runs.",
    "Серверы, дающие ассистенту новые инструменты, перечисляются в %@ и запускаются вместе с ним. Каждый их "
    "инструмент спрашивает вас перед запуском.",
    "Сервери, що дають асистентові нові інструменти, перелічуються в %@ і запускаються разом із ним. Кожен їхній "
    "інструмент питає вас перед запуском.",
    "Les serveurs qui donnent de nouveaux outils à l’assistant sont listés dans %@ et démarrent avec lui. Chacun de "
    "leurs outils vous demande avant de s’exécuter."};
inline constexpr Phrase mcpStarting{"Starting…", "Запускается…", "Запускається…", "Démarrage…"};
// Formatted with one whole number.
inline constexpr Phrase mcpTools{"Tools: %d", "Инструментов: %d", "Інструментів: %d", "Outils : %d"};
// Formatted with the reason, as the engine gives it.
inline constexpr Phrase mcpFailed{"Not connected: %@", "Не подключён: %@", "Не підключено: %@",
                                  "Non connecté : %@"};
// Formatted with the reason and the last line the server wrote to its log.
inline constexpr Phrase mcpFailedSaying{"Not connected: %@. It wrote: %@", "Не подключён: %@. Он написал: %@",
                                        "Не підключено: %@. Він написав: %@", "Non connecté : %@. Il a écrit : %@"};
// What of the list was left out. Formatted with the file's path; with the entry's place in the
// list; with the id; with the id and the program as written.
inline constexpr Phrase mcpNotAList{"%@ is not a JSON list of servers; no server was started",
                                    "%@ — не список серверов в JSON; ни один сервер не запущен",
                                    "%@ — не список серверів у JSON; жодного сервера не запущено",
                                    "%@ n’est pas une liste JSON de serveurs ; aucun serveur n’a démarré"};
inline constexpr Phrase mcpNotAServer{
    "Entry %d of the list is left out: it needs an \"id\" and a \"program\", and texts elsewhere",
    "Запись %d списка пропущена: нужны \"id\" и \"program\", а остальное — текстом",
    "Запис %d списку пропущено: потрібні \"id\" і \"program\", а решта — текстом",
    "L’entrée %d de la liste est ignorée : il lui faut un \"id\" et un \"program\", et du texte ailleurs"};
inline constexpr Phrase mcpTwice{"The server “%@” is listed twice; the first one is used",
                                 "Сервер «%@» указан дважды; используется первый",
                                 "Сервер «%@» вказано двічі; використовується перший",
                                 "Le serveur « %@ » figure deux fois ; le premier est utilisé"};
inline constexpr Phrase mcpNoProgram{"The server “%@” is left out: its program %@ was not found",
                                     "Сервер «%@» пропущен: его программа %@ не найдена",
                                     "Сервер «%@» пропущено: його програму %@ не знайдено",
                                     "Le serveur « %@ » est ignoré : son programme %@ est introuvable"};
// The card's row that adds a server to the list: its fields, its button and why it added none.
inline constexpr Phrase mcpName{"Name", "Название", "Назва", "Nom"};
inline constexpr Phrase mcpCommand{"Command", "Команда", "Команда", "Commande"};
inline constexpr Phrase mcpArguments{"Arguments", "Аргументы", "Аргументи", "Arguments"};
inline constexpr Phrase mcpAdd{"Add server", "Добавить сервер", "Додати сервер", "Ajouter un serveur"};
inline constexpr Phrase mcpRemove{"Remove the server", "Удалить сервер", "Видалити сервер", "Retirer le serveur"};
inline constexpr Phrase mcpNoName{"Give the server a name", "Дайте серверу название", "Дайте серверу назву",
                                  "Donnez un nom au serveur"};
// Formatted with the command as typed.
inline constexpr Phrase mcpNoSuchProgram{
    "No program “%@” was found: give its full path, or the name of a program on the PATH",
    "Программа «%@» не найдена: укажите полный путь или имя программы из PATH",
    "Програму «%@» не знайдено: вкажіть повний шлях або назву програми з PATH",
    "Aucun programme « %@ » trouvé : donnez son chemin complet, ou le nom d’un programme du PATH"};
// Formatted with the name.
inline constexpr Phrase mcpTaken{"A server named “%@” is already listed", "Сервер «%@» уже есть в списке",
                                 "Сервер «%@» уже є в списку", "Un serveur « %@ » figure déjà dans la liste"};
// Formatted with the list's path.
inline constexpr Phrase mcpListUnreadable{
    "%@ is not a JSON list of servers; mend or remove it to add one here",
    "%@ — не список серверов в JSON; исправьте или удалите его, чтобы добавить сервер здесь",
    "%@ — не список серверів у JSON; виправте або видаліть його, щоб додати сервер тут",
    "%@ n’est pas une liste JSON de serveurs ; réparez-le ou supprimez-le pour en ajouter un ici"};
inline constexpr Phrase mcpNotWritten{"%@ could not be written", "Не удалось записать %@", "Не вдалося записати %@",
                                      "Impossible d’écrire %@"};

// Formatted lines; numbers are shown as passed, in the current language's locale.
std::string memoryLine(double freeGB, double totalGB);
std::string cpuLine(std::int64_t percent);
std::string diskLine(double freeGB, double totalGB);
std::string batteryLine(std::int64_t percent);
std::string busiest(std::string_view process, double cores);
std::string gigabytes(double size);
std::string sorted(std::int64_t count);
std::string files(std::int64_t count);
std::string andMore(std::int64_t count);
std::string switched(std::string_view feature, bool on);

// "Builder: working on site · 12 min"; no project part when it is absent or empty, no
// minutes part unless they are above 0.
std::string agentLine(std::string_view name, bool working, const std::optional<std::string>& project,
                      std::optional<std::int64_t> minutes);
// The answer after an undo: each description in English, the count in the other languages.
std::string undone(const std::vector<std::string>& descriptions);
// The catalogue title of a switch id: the group for a main switch, else the option; the id
// itself when no switch has it.
std::string featureName(std::string_view id);
Phrase modeTitle(ostrel::RouterPolicy::Mode mode);
// The title of a tool step; the fallback unchanged for a tool without one.
std::string tool(std::string_view name, std::string_view fallback);
// One line of a planned change.
std::string change(const ostrel::Change& change);
// A warning on a planned call: the engine's own in the current language, a tool's as written.
std::string warning(std::string_view text);
// The person's text for an engine error.
std::string error(const ostrel::OstrelError& error);
// File kind → folder name in the current language; made anew on each call.
ostrel::JSONValue folderNames();

} // namespace pelmora::MindPhrases
