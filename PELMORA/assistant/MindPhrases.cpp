// SPDX-License-Identifier: MIT
#include "assistant/MindPhrases.h"

#include "spine/FeatureGroup.h"

#include <OstrelRuntime/SecureRuntime.h>

#include <algorithm>
#include <array>
#include <utility>

namespace pelmora::MindPhrases {

namespace {

constexpr Phrase kMemoryLine{"Memory: %.1f of %.0f GB free", "Память: свободно %.1f из %.0f ГБ",
                             "Памʼять: вільно %.1f з %.0f ГБ", "Mémoire : %.1f Go libres sur %.0f"};
constexpr Phrase kCpuLine{"Processor: %d%% busy", "Процессор: загружен на %d%%", "Процесор: завантажений на %d%%",
                          "Processeur : occupé à %d %%"};
constexpr Phrase kDiskLine{"Disk: %.0f of %.0f GB free", "Диск: свободно %.0f из %.0f ГБ",
                           "Диск: вільно %.0f з %.0f ГБ", "Disque : %.0f Go libres sur %.0f"};
constexpr Phrase kBatteryLine{"Battery: %d%%", "Батарея: %d%%", "Батарея: %d%%", "Batterie : %d %%"};
constexpr Phrase kBusiest{"%@ keeps %.1f processor cores busy", "%@ загружает %.1f ядра процессора",
                          "%@ завантажує %.1f ядра процесора", "%@ occupe %.1f cœurs du processeur"};
constexpr Phrase kGigabytes{"%.1f GB", "%.1f ГБ", "%.1f ГБ", "%.1f Go"};
constexpr Phrase kSorted{"Sorted files: %d. Undo puts them back.",
                         "Разложено файлов: %d. «Отменить» вернёт всё как было.",
                         "Розкладено файлів: %d. «Скасувати» поверне все як було.",
                         "Fichiers rangés : %d. Annuler remet tout en place."};
constexpr Phrase kFiles{"Files: %d", "Файлов: %d", "Файлів: %d", "Fichiers : %d"};
constexpr Phrase kAndMore{"and %d more", "и ещё %d", "і ще %d", "et %d de plus"};
constexpr Phrase kSwitchedOn{"Turned on: %@.", "Включено: %@.", "Увімкнено: %@.", "Activé : %@."};
constexpr Phrase kSwitchedOff{"Turned off: %@. It comes back the same way, or in Features.",
                              "Выключено: %@. Вернуть можно так же или в «Функциях».",
                              "Вимкнено: %@. Повернути можна так само або у «Функціях».",
                              "Désactivé : %@. Réactivez-le de la même façon, ou dans Fonctions."};

constexpr Phrase kWorking{"working", "работает", "працює", "travaille"};
constexpr Phrase kWaiting{"waiting", "ждёт", "чекає", "attend"};
constexpr Phrase kOnProject{" on %@", " над %@", " над %@", " sur %@"};
constexpr Phrase kMinutes{"%d min", "%d мин", "%d хв", "%d min"};
constexpr Phrase kUndoneCount{"Undone, changes: %d", "Отменено изменений: %d", "Скасовано змін: %d",
                              "Modifications annulées : %d"};

constexpr Phrase kLocalOnly{"Only on this computer", "Только на этом компьютере", "Лише на цьому компʼютері", "Uniquement sur cet ordinateur"};
constexpr Phrase kLocalFirst{"This computer first", "Сначала на этом компьютере", "Спершу на цьому компʼютері", "Cet ordinateur d’abord"};
constexpr Phrase kBalanced{"Whatever fits best", "Как лучше подходит", "Як краще пасує", "Au mieux"};
constexpr Phrase kBestQuality{"Strongest model", "Самая сильная модель", "Найсильніша модель",
                              "Le modèle le plus fort"};

constexpr Phrase kCreate{"New: %@", "Новое: %@", "Нове: %@", "Nouveau : %@"};
constexpr Phrase kModify{"Changes: %@", "Изменится: %@", "Зміниться: %@", "Modifié : %@"};
constexpr Phrase kCopy{"Copy %@ to %@", "Копия %@ в %@", "Копія %@ у %@", "Copie de %@ dans %@"};
constexpr Phrase kDelete{"To the Trash: %@", "В корзину: %@", "У кошик: %@", "À la corbeille : %@"};
constexpr Phrase kSend{"Sends: %@", "Отправит: %@", "Надішле: %@", "Envoie : %@"};
constexpr Phrase kOpen{"Opens: %@", "Откроется: %@", "Відкриється: %@", "Ouvre : %@"};
constexpr Phrase kOn{"on", "вкл.", "увімк.", "activé"};
constexpr Phrase kOff{"off", "выкл.", "вимк.", "désactivé"};
constexpr std::string_view kArrow = " → ";

constexpr Phrase kDenied{"Not allowed: %@", "Не разрешено: %@", "Не дозволено: %@", "Non autorisé : %@"};
constexpr Phrase kDeclined{"Not done: you said no", "Не выполнено: вы отказались", "Не виконано: ви відмовилися",
                           "Non fait : vous avez refusé"};
constexpr Phrase kOutOfScope{
    "Outside the folders it may use: %@. Add the folder in Settings → Features → Assistant, or select the files "
    "first.",
    "Вне разрешённых папок: %@. Добавьте папку в Настройки → Функции → Ассистент или сначала выделите файлы.",
    "Поза дозволеними теками: %@. Додайте теку в Налаштування → Функції → Асистент або спершу виділіть файли.",
    "Hors des dossiers autorisés : %@. Ajoutez le dossier dans Réglages → Fonctions → Assistant, ou "
    "sélectionnez d’abord les fichiers."};
constexpr Phrase kForbidden{"Never allowed: %@", "Запрещено всегда: %@", "Заборонено завжди: %@",
                            "Jamais autorisé : %@"};
constexpr Phrase kTimeout{"Took too long: %@", "Слишком долго: %@", "Надто довго: %@", "Trop long : %@"};
constexpr Phrase kBackend{"The model failed: %@", "Ошибка модели: %@", "Помилка моделі: %@",
                          "Le modèle a échoué : %@"};
constexpr Phrase kUnavailable{"Unavailable: %@", "Недоступно: %@", "Недоступно: %@", "Indisponible : %@"};

// File kinds in the order the sorting tool lists them.
constexpr std::array<std::pair<std::string_view, Phrase>, 9> kFolders{{
    {"Images", Phrase{"Images", "Картинки", "Зображення", "Images"}},
    {"Documents", Phrase{"Documents", "Документы", "Документи", "Documents"}},
    {"Spreadsheets", Phrase{"Spreadsheets", "Таблицы", "Таблиці", "Tableurs"}},
    {"Presentations", Phrase{"Presentations", "Презентации", "Презентації", "Présentations"}},
    {"Archives", Phrase{"Archives", "Архивы", "Архіви", "Archives"}},
    {"Audio", Phrase{"Audio", "Аудио", "Аудіо", "Audio"}},
    {"Video", Phrase{"Video", "Видео", "Відео", "Vidéos"}},
    {"Code", Phrase{"Code", "Код", "Код", "Code"}},
    {"Other", Phrase{"Other", "Другое", "Інше", "Autres"}},
}};

// Sorted by name, for a binary search; a constant, so there is nothing to build on first use.
constexpr std::array<std::pair<std::string_view, Phrase>, 36> kTools{{
    {"agents.status", Phrase{"AI agents", "ИИ-агенты", "ШІ-агенти", "Agents IA"}},
    {"automations.create", Phrase{"Create an automation", "Создать автоматизацию", "Створити автоматизацію",
                                  "Créer une automatisation"}},
    {"automations.list",
     Phrase{"List automations", "Список автоматизаций", "Список автоматизацій", "Liste des automatisations"}},
    {"automations.run", Phrase{"Run an automation now", "Запустить автоматизацию сейчас",
                               "Запустити автоматизацію зараз", "Lancer une automatisation maintenant"}},
    {"automations.set_enabled",
     Phrase{"Turn an automation on or off", "Включить или выключить автоматизацию",
            "Увімкнути чи вимкнути автоматизацію", "Activer ou désactiver une automatisation"}},
    {"calendar.upcoming",
     Phrase{"Upcoming meetings", "Ближайшие встречи", "Найближчі зустрічі", "Réunions à venir"}},
    {"clipboard.copy", Phrase{"Copy", "Скопировать", "Скопіювати", "Copier"}},
    {"clipboard.search", Phrase{"Search clipboard history", "Поиск в истории буфера обмена",
                                "Пошук в історії буфера обміну", "Chercher dans l’historique du presse-papiers"}},
    {"files.collect", Phrase{"Gather files into a folder", "Собрать файлы в папку", "Зібрати файли в теку",
                             "Rassembler des fichiers dans un dossier"}},
    {"files.copy", Phrase{"Copy files", "Скопировать файлы", "Скопіювати файли", "Copier des fichiers"}},
    {"files.info", Phrase{"File details", "Сведения о файле", "Відомості про файл", "Détails du fichier"}},
    {"files.large_files",
     Phrase{"Largest files", "Самые большие файлы", "Найбільші файли", "Fichiers les plus gros"}},
    {"files.list", Phrase{"List a folder", "Содержимое папки", "Вміст теки", "Contenu d’un dossier"}},
    {"files.make_folder", Phrase{"New folder", "Новая папка", "Нова тека", "Nouveau dossier"}},
    {"files.move", Phrase{"Move files", "Переместить файлы", "Перемістити файли", "Déplacer des fichiers"}},
    {"files.read_text",
     Phrase{"Read a text file", "Прочитать текстовый файл", "Прочитати текстовий файл", "Lire un fichier texte"}},
    {"files.rename", Phrase{"Rename", "Переименовать", "Перейменувати", "Renommer"}},
    {"files.rename_by_date",
     Phrase{"Rename by date", "Переименовать по дате", "Перейменувати за датою", "Renommer par date"}},
    {"files.search", Phrase{"Find files", "Найти файлы", "Знайти файли", "Trouver des fichiers"}},
    {"files.sort_folder", Phrase{"Sort a folder", "Разобрать папку", "Розібрати теку", "Ranger un dossier"}},
    {"files.trash",
     Phrase{"Move to Trash", "Переместить в корзину", "Перемістити в кошик", "Placer dans la corbeille"}},
    {"images.convert",
     Phrase{"Convert images", "Конвертировать картинки", "Конвертувати зображення", "Convertir des images"}},
    {"images.recognize_text", Phrase{"Read text in an image", "Прочитать текст на картинке",
                                     "Прочитати текст на зображенні", "Lire le texte d’une image"}},
    {"island.notify",
     Phrase{"Show in the island", "Показать в островке", "Показати в острівці", "Afficher dans l’îlot"}},
    {"mac.apps", Phrase{"Open apps", "Открытые приложения", "Відкриті застосунки", "Apps ouvertes"}},
    {"mac.disks", Phrase{"Disk space", "Место на дисках", "Місце на дисках", "Espace disque"}},
    {"mac.health",
     Phrase{"Computer health check", "Проверка состояния компьютера", "Перевірка стану компʼютера", "Bilan de santé de l’ordinateur"}},
    {"mac.processes", Phrase{"What uses memory and CPU", "Что занимает память и процессор",
                             "Що займає памʼять і процесор", "Ce qui utilise la mémoire et le processeur"}},
    {"mac.resources", Phrase{"Memory, CPU and battery", "Память, процессор и батарея", "Памʼять, процесор і батарея",
                             "Mémoire, processeur et batterie"}},
    {"memory.forget", Phrase{"Forget", "Забыть", "Забути", "Oublier"}},
    {"memory.recall", Phrase{"Recall", "Вспомнить", "Пригадати", "Se souvenir"}},
    {"memory.remember", Phrase{"Remember", "Запомнить", "Запамʼятати", "Mémoriser"}},
    {"pelmora.feature",
     Phrase{"Turn a PELMORA feature on or off", "Включить или выключить функцию PELMORA",
            "Увімкнути чи вимкнути функцію PELMORA", "Activer ou désactiver une fonction de PELMORA"}},
    {"photos.find", Phrase{"Find photos", "Найти фото", "Знайти фото", "Trouver des photos"}},
    {"photos.understand",
     Phrase{"Understanding the description", "Понимаю описание", "Розумію опис", "Compréhension de la description"}},
    {"shelf.add", Phrase{"Put on the Shelf", "Положить на полку", "Покласти на полицю", "Mettre sur l’étagère"}},
}};

constexpr bool toolsSorted() {
    for (std::size_t i = 1; i < kTools.size(); ++i)
        if (!(kTools[i - 1].first < kTools[i].first))
            return false;
    return true;
}
static_assert(toolsSorted(), "the tool titles must stay sorted by name");

// The last component of a path; a trailing "/" is skipped, so "a/b/" names "b".
std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/")
        return path;
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The path without its last component ("a/b/c" gives "a/b"); "" for a bare name.
std::string_view parentPath(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    if (slash == 0)
        return path.substr(0, 1);
    return path.substr(0, slash);
}

} // namespace

std::string memoryLine(double freeGB, double totalGB) { return kMemoryLine(freeGB, totalGB); }
std::string cpuLine(std::int64_t percent) { return kCpuLine(percent); }
std::string diskLine(double freeGB, double totalGB) { return kDiskLine(freeGB, totalGB); }
std::string batteryLine(std::int64_t percent) { return kBatteryLine(percent); }
std::string busiest(std::string_view process, double cores) { return kBusiest(process, cores); }
std::string gigabytes(double size) { return kGigabytes(size); }
std::string sorted(std::int64_t count) { return kSorted(count); }
std::string files(std::int64_t count) { return kFiles(count); }
std::string andMore(std::int64_t count) { return kAndMore(count); }
std::string switched(std::string_view feature, bool on) { return on ? kSwitchedOn(feature) : kSwitchedOff(feature); }

std::string agentLine(std::string_view name, bool working, const std::optional<std::string>& project,
                      std::optional<std::int64_t> minutes) {
    std::string line(name);
    line += ": ";
    line += (working ? kWorking : kWaiting).text();
    if (project && !project->empty())
        line += kOnProject(*project);
    if (minutes && *minutes > 0) {
        line += " · ";
        line += kMinutes(*minutes);
    }
    return line;
}

std::string undone(const std::vector<std::string>& descriptions) {
    if (descriptions.empty())
        return std::string(nothingToUndo.text());
    if (currentLanguage() != Language::en)
        return kUndoneCount(static_cast<std::int64_t>(descriptions.size()));
    std::string out = "Undone: ";
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        if (i > 0)
            out += "; ";
        out += descriptions[i];
    }
    return out;
}

std::string featureName(std::string_view id) {
    const auto& groups = FeatureGroup::all();
    for (const auto& group : groups)
        if (group.main.id == id)
            return std::string(group.title.text());
    for (const auto& group : groups)
        for (const auto& option : group.options)
            if (option.id == id)
                return std::string(option.title.text());
    return std::string(id);
}

Phrase modeTitle(ostrel::RouterPolicy::Mode mode) {
    using Mode = ostrel::RouterPolicy::Mode;
    switch (mode) {
    case Mode::localOnly:
        return kLocalOnly;
    case Mode::localFirst:
        return kLocalFirst;
    case Mode::balanced:
        return kBalanced;
    case Mode::bestQuality:
        return kBestQuality;
    }
    return kBalanced;
}

std::string tool(std::string_view name, std::string_view fallback) {
    auto hit = std::lower_bound(kTools.begin(), kTools.end(), name,
                                [](const auto& entry, std::string_view key) { return entry.first < key; });
    if (hit != kTools.end() && hit->first == name)
        return std::string(hit->second.text());
    return std::string(fallback);
}

std::string change(const ostrel::Change& change) {
    using Kind = ostrel::Change::Kind;
    const std::string name(lastComponent(change.subject));
    const std::string folder = change.detail ? std::string(lastComponent(parentPath(*change.detail))) : std::string();
    switch (change.kind) {
    case Kind::create:
        return kCreate(name);
    case Kind::modify:
        return kModify(name);
    case Kind::move:
        return name + std::string(kArrow) + folder;
    case Kind::rename:
        return name + std::string(kArrow) + change.detail.value_or("");
    case Kind::copy:
        return kCopy(name, folder);
    case Kind::delete_:
        return kDelete(name);
    case Kind::send:
        return kSend(change.subject);
    case Kind::setting: {
        std::string line = featureName(change.subject) + ": ";
        if (change.detail == "on")
            line += kOn.text();
        else if (change.detail == "off")
            line += kOff.text();
        else if (change.detail)
            line += *change.detail;
        return line;
    }
    case Kind::open:
        return kOpen(change.subject);
    case Kind::other:
        return change.detail ? change.subject + " " + *change.detail : change.subject;
    }
    return change.subject;
}

std::string warning(std::string_view text) {
    if (text == ostrel::SecureRuntime::askedAgainWarning)
        return std::string(askedAgain.text());
    return std::string(text);
}

std::string error(const ostrel::OstrelError& error) {
    using Code = ostrel::OstrelError::Code;
    switch (error.code()) {
    case Code::denied:
        return kDenied(error.text());
    case Code::declined:
        return std::string(kDeclined.text());
    case Code::outOfScope:
        return kOutOfScope(error.text());
    case Code::forbidden:
        return kForbidden(error.text());
    case Code::timeout:
        return kTimeout(error.text());
    case Code::backend:
        return kBackend(error.text());
    case Code::unavailable:
        return kUnavailable(error.text());
    case Code::cancelled:
        return std::string(stopped.text());
    default:
        return error.description();
    }
}

ostrel::JSONValue folderNames() {
    ostrel::JSONObject names;
    for (const auto& [kind, phrase] : kFolders)
        names.set(std::string(kind), ostrel::JSONValue(phrase.text()));
    return ostrel::JSONValue(std::move(names));
}

} // namespace pelmora::MindPhrases
