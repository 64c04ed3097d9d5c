// SPDX-License-Identifier: MIT
#include "actions/ContextPanelPhrases.h"

#include "spine/Say.h"

namespace pelmora::ContextPanelPhrases {

const Phrase filter("Find an action", "Найти действие", "Знайти дію", "Trouver une action");
const Phrase emptyHint("Select text, a link, an image or files in any app, then press Ctrl+Alt+A.",
                       "Выделите текст, ссылку, картинку или файлы в любом приложении и нажмите Ctrl+Alt+A.",
                       "Виділіть текст, посилання, зображення чи файли в будь-якому застосунку й натисніть Ctrl+Alt+A.",
                       "Sélectionnez du texte, un lien, une image ou des fichiers, puis appuyez sur Ctrl+Alt+A.");
const Phrase noMatch("No action by that name", "Такого действия нет", "Такої дії немає", "Aucune action de ce nom");
const Phrase run("run", "выполнить", "виконати", "lancer");
const Phrase runButton("Run", "Выполнить", "Виконати", "Lancer");
const Phrase quick("quick pick", "быстрый выбор", "швидкий вибір", "choix rapide");
const Phrase closeHint("close", "закрыть", "закрити", "fermer");
const Phrase back("Back", "Назад", "Назад", "Retour");
const Phrase paste("Paste", "Вставить", "Вставити", "Coller");
const Phrase fromClipboard("From the clipboard", "Из буфера обмена", "З буфера обміну", "Depuis le presse-papiers");
const Phrase keyNeeded("KEY", "КЛЮЧ", "КЛЮЧ", "CLÉ");
const Phrase link("Link", "Ссылка", "Посилання", "Lien");
const Phrase image("Image", "Картинка", "Зображення", "Image");
const Phrase file("File", "Файл", "Файл", "Fichier");
const Phrase folder("Folder", "Папка", "Тека", "Dossier");
const Phrase nothing("Nothing selected", "Ничего не выделено", "Нічого не виділено", "Rien de sélectionné");
const Phrase nothingDetail("The clipboard is empty too", "Буфер обмена тоже пуст", "Буфер обміну теж порожній",
                           "Le presse-papiers est vide aussi");
const Phrase actions("Actions…", "Действия…", "Дії…", "Actions…");

namespace {
constexpr Phrase kTextKind("Text · %@ characters", "Текст · %@ симв.", "Текст · %@ симв.", "Texte · %@ caractères");
constexpr Phrase kImages("%d images", "Картинок: %d", "Зображень: %d", "%d images");
constexpr Phrase kFiles("%d items", "Объектов: %d", "Обʼєктів: %d", "%d éléments");
} // namespace

std::string textKind(const std::string& count) { return kTextKind(count); }
std::string images(long long count) { return kImages(count); }
std::string files(long long count) { return kFiles(count); }

std::string size(const std::filesystem::path& file) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(file, error);
    return Say::bytes(error ? 0 : static_cast<std::int64_t>(bytes)) + " · " + file.parent_path().filename().string();
}

} // namespace pelmora::ContextPanelPhrases
