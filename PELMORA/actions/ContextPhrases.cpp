// SPDX-License-Identifier: MIT
#include "actions/ContextPhrases.h"

namespace pelmora {

namespace ContextPhrases {

const Phrase noImage("No image here", "Здесь нет картинки", "Тут немає зображення", "Aucune image ici");
const Phrase noText("No text found in the image", "На картинке нет текста", "На зображенні немає тексту",
                    "Aucun texte dans l’image");
const Phrase cantWrite("Couldn’t save the file", "Не удалось сохранить файл", "Не вдалося зберегти файл",
                       "Impossible d’enregistrer le fichier");
const Phrase nothing("Nothing selected", "Ничего не выделено", "Нічого не виділено", "Rien de sélectionné");
const Phrase nameNeeded("Type a name", "Введите имя", "Введіть імʼя", "Saisissez un nom");
const Phrase alreadyClean("Link is already clean · copied", "Ссылка уже чистая · скопирована",
                          "Посилання вже чисте · скопійовано", "Lien déjà propre · copié");
const Phrase compressedSuffix("compressed", "сжато", "стиснуто", "compressé");
const Phrase alreadySmall("Already smaller than a compressed copy would be · kept as it is",
                          "Картинка уже меньше сжатой копии · оставлена как есть",
                          "Зображення вже менше за стиснуту копію · залишено як є",
                          "Déjà plus petite qu’une copie compressée · gardée telle quelle");

namespace {
constexpr Phrase kCopiedChars("Copied %@ characters", "Скопировано символов: %@", "Скопійовано символів: %@",
                              "%@ caractères copiés");
constexpr Phrase kOf("%d of %d", "%d из %d", "%d з %d", "%d sur %d");
constexpr Phrase kCounts("Words: %@\nCharacters: %@\nLines: %@", "Слов: %@\nСимволов: %@\nСтрок: %@",
                         "Слів: %@\nСимволів: %@\nРядків: %@", "Mots : %@\nCaractères : %@\nLignes : %@");
constexpr Phrase kCleaned("Removed %d trackers · copied", "Убрано меток: %d · скопировано",
                          "Прибрано міток: %d · скопійовано", "%d traceurs retirés · copié");
} // namespace

std::string copiedChars(std::string_view count) { return kCopiedChars(count); }
std::string of(long long item, long long total) { return kOf(item, total); }
std::string counts(std::string_view words, std::string_view characters, std::string_view lines) {
    return kCounts(words, characters, lines);
}
std::string cleaned(long long removed) { return kCleaned(removed); }

} // namespace ContextPhrases

namespace Phrases {
const Phrase toShelf("Add to Shelf", "Положить на полку", "Покласти на полицю", "Mettre sur l’étagère");
} // namespace Phrases

} // namespace pelmora
