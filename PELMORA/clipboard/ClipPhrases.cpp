// SPDX-License-Identifier: MIT
#include "clipboard/ClipPhrases.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace pelmora {

namespace ClipPhrases {
const Phrase search{"Search the clipboard", "Поиск по буферу", "Пошук у буфері", "Rechercher les copies"};
const Phrase empty{"Nothing here yet", "Пока пусто", "Поки порожньо", "Rien pour l’instant"};
const Phrase hint{"Copy anything — it will be here, up to 1000 entries.",
                  "Скопируйте что угодно — оно появится здесь, до 1000 записей.",
                  "Скопіюйте будь-що — воно з’явиться тут, до 1000 записів.",
                  "Copiez ce que vous voulez — jusqu’à 1000 éléments."};
const Phrase paste{"Paste", "Вставить", "Вставити", "Coller"};
const Phrase plain{"Plain", "Без форматирования", "Без форматування", "Texte brut"};
const Phrase pin{"Pin", "Закрепить", "Закріпити", "Épingler"};
const Phrase unpin{"Unpin", "Открепить", "Відкріпити", "Désépingler"};
const Phrase moved{"Moved", "Перемещено", "Переміщено", "Déplacé"};
const Phrase cutReady{"Cut — press Ctrl+V in the destination", "Вырезано — нажмите Ctrl+V в нужной папке",
                      "Вирізано — натисніть Ctrl+V у потрібній теці", "Coupé — Ctrl+V dans le dossier cible"};
const Phrase pastedImage{"Pasted image", "Вставленное изображение", "Вставлене зображення", "Image collée"};
const Phrase savedAsFile{"Saved as a file", "Сохранено файлом", "Збережено файлом", "Enregistré en fichier"};
const Phrase noFolderShown{
    "Unavailable: the file manager doesn’t tell other programs which folder it shows",
    "Недоступно: файловый менеджер не сообщает другим программам, какую папку он показывает",
    "Недоступно: файловий менеджер не повідомляє іншим програмам, яку теку він показує",
    "Indisponible : le gestionnaire de fichiers n’indique pas aux autres programmes le dossier qu’il affiche"};
const Phrase keptBeginning{"A very large copy was not kept whole", "Очень большая копия сохранена не целиком",
                           "Дуже велику копію збережено не повністю", "Une très grande copie n'a pas été gardée en entier"};

const Phrase notKept{"A copy too large for the history was not kept", "Слишком большая копия не сохранена в истории",
                     "Завелику копію не збережено в історії", "Une copie trop grande pour l'historique n'a pas été gardée"};

const Phrase mended{"The clipboard history was mended", "История буфера обмена восстановлена",
                    "Історію буфера обміну відновлено", "L’historique du presse-papiers a été réparé"};
const Phrase nothingRead{"Its file could not be read; the earlier entries are lost",
                         "Её файл не прочитался; прежние записи потеряны",
                         "Її файл не прочитався; попередні записи втрачено",
                         "Son fichier était illisible ; les entrées précédentes sont perdues"};

namespace {
constexpr Phrase kClipEntriesLost{"Entries that could not be read: %d", "Не удалось прочитать записей: %d",
                                  "Не вдалося прочитати записів: %d", "Entrées illisibles : %d"};
constexpr Phrase kClipEntriesLostPinned{"Entries that could not be read: %d, pinned among them: %d",
                                        "Не удалось прочитать записей: %d, из них закреплённых: %d",
                                        "Не вдалося прочитати записів: %d, з них закріплених: %d",
                                        "Entrées illisibles : %d, dont épinglées : %d"};
constexpr Phrase kClipTooLarge{"It is %d MB; the history takes copies up to %d MB",
                               "В ней %d МБ; история берёт копии до %d МБ",
                               "У ній %d МБ; історія бере копії до %d МБ",
                               "Elle fait %d Mo ; l'historique prend les copies jusqu'à %d Mo"};
constexpr Phrase kClipCharacters{"%d characters", "Символов: %d", "Символів: %d", "%d caractères"};
constexpr Phrase kClipMegabytes{"Only its first %d MB are in the history", "В истории только первые %d МБ",
                                "В історії лише перші %d МБ", "Seuls ses premiers %d Mo sont dans l'historique"};
} // namespace

std::string entriesLost(long long count) { return kClipEntriesLost(count); }
std::string entriesLostPinned(long long count, long long pinned) { return kClipEntriesLostPinned(count, pinned); }
std::string characters(long long count) { return kClipCharacters(count); }
std::string megabytes(long long count) { return kClipMegabytes(count); }
std::string tooLarge(long long size, long long limit) { return kClipTooLarge(size, limit); }
} // namespace ClipPhrases

ClipSamples::Folder::~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

ClipSamples::Set ClipSamples::make() { return make(std::chrono::system_clock::now()); }

ClipSamples::Set ClipSamples::make(ClipItem::Date now) {
    Set set;
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error)
        temporary = "/tmp";
    // The shared temporary folder is anyone's: a name of our own, made 0700 by mkdtemp, so nobody
    // else can have put a file or a link there first.
    std::string pattern = (temporary / "pelmora-clipboard-render-XXXXXX").string();
    std::filesystem::path samplePath = temporary / "pelmora-clipboard-render" / "Launch Plan.pdf";
    if (::mkdtemp(pattern.data()) != nullptr) {
        set.folder = std::make_shared<Folder>(pattern);
        samplePath = set.folder->path() / "Launch Plan.pdf";
        std::ofstream{samplePath};
    }

    struct Sample {
        ClipItem::Kind kind;
        const char* content;
        const char* app;
        bool pinned;
        int minutes;
    };
    using Kind = ClipItem::Kind;
    const Sample samples[] = {
        {Kind::color, "#DBC7A3", "Inkscape", true, 140},
        {Kind::text, "Launch day, 9:41 — island polish, release notes, store screenshots", "Text Editor", false, 1},
        {Kind::link, "https://developer.gnome.org/hig/", "Firefox", false, 4},
        {Kind::text, "let island = Island(height: 37)\nisland.expand(to: .agents, animated: true)", "Terminal", false, 9},
        {Kind::files, nullptr, "Files", false, 17},
        {Kind::text, "Running 10 min late — grab us a table by the window", "Telegram", false, 26},
        {Kind::color, "#7A6CF0", "Inkscape", false, 38},
        {Kind::text, "Invoice #2048 is paid — thank you!", "Thunderbird", false, 55},
        {Kind::link, "https://genius.com/", "Firefox", false, 72},
    };
    for (const Sample& sample : samples) {
        ClipItem item;
        item.id = ClipItem::newID();
        item.signature = ClipItem::newID();
        item.kind = sample.kind;
        if (sample.content)
            item.text = sample.content;
        else
            item.files = std::vector<std::string>{samplePath.string()};
        item.appName = sample.app;
        item.pinned = sample.pinned;
        item.date = now - std::chrono::minutes(sample.minutes);
        set.items.push_back(std::move(item));
    }
    return set;
}

} // namespace pelmora
