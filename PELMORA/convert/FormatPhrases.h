// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"

#include <optional>
#include <string>

namespace pelmora {

// Why a conversion failed: a four-language text (with the name it mentions put in for "%@"),
// or the system's own words.
struct ConvertError {
    std::optional<Phrase> phrase;
    std::string insert;  // replaces every "%@" of the phrase
    std::string message; // the system's text when there is no phrase

    static ConvertError of(Phrase phrase, std::string insert = {}) { return {phrase, std::move(insert), {}}; }
    static ConvertError system(std::string message) { return {std::nullopt, {}, std::move(message)}; }

    // In the current language.
    std::string description() const;
    std::string description(Language language) const;
    bool operator==(const ConvertError&) const = default;
};

// The failure texts of file conversion.
namespace FormatPhrases {

inline constexpr Phrase noSound{"This video has no sound", "В этом видео нет звука", "У цьому відео немає звуку",
                                "Cette vidéo n’a pas de son"};
inline constexpr Phrase unreadable{"Couldn’t read the file", "Не удалось прочитать файл", "Не вдалося прочитати файл",
                                   "Impossible de lire le fichier"};
inline constexpr Phrase noTextInPDF{"This PDF has no text, only pictures: try OCR",
                                    "В этом PDF нет текста, только картинки — попробуйте OCR",
                                    "У цьому PDF немає тексту, лише зображення — спробуйте OCR",
                                    "Ce PDF n’a pas de texte, seulement des images : essayez l’OCR"};
inline constexpr Phrase notATable{"This isn’t a list of rows to make a table of",
                                  "Это не список строк, из него не сделать таблицу",
                                  "Це не список рядків, з нього не зробити таблицю",
                                  "Ce n’est pas une liste de lignes pour en faire un tableau"};
inline constexpr Phrase cantBecomeFormat{"Couldn’t make %@ from it", "Не получилось сделать %@", "Не вийшло зробити %@",
                                         "Impossible d’en faire du %@"};
inline constexpr Phrase needsAppFormat{
    "Only %@ converts its documents without losing anything, and it doesn’t run on Linux",
    "Без потерь документ переводит только %@ — а он не работает в Linux",
    "Без втрат документ конвертує лише %@ — а він не працює в Linux",
    "Seul %@ convertit ses documents sans rien perdre, et il ne fonctionne pas sous Linux"};
inline constexpr Phrase allowAppFormat{
    "Let PELMORA use %@: Privacy & Security → Automation",
    "Разрешите PELMORA работать с %@: Конфиденциальность и безопасность → Автоматизация",
    "Дозвольте PELMORA працювати з %@: Конфіденційність і безпека → Автоматизація",
    "Autorisez PELMORA à utiliser %@ : Confidentialité et sécurité → Automatisation"};
inline constexpr Phrase needsPackageFormat{
    "Reading it needs the package %@, which isn’t installed", "Чтобы прочитать его, нужен пакет %@ — он не установлен",
    "Щоб прочитати його, потрібен пакет %@ — його не встановлено", "Pour le lire, il faut le paquet %@, qui n’est pas installé"};

// The context actions' texts that conversion shares with them.
inline constexpr Phrase noImage{"No image here", "Здесь нет картинки", "Тут немає зображення", "Aucune image ici"};
inline constexpr Phrase cantWrite{"Couldn’t save the file", "Не удалось сохранить файл", "Не вдалося зберегти файл",
                                  "Impossible d’enregistrer le fichier"};
inline constexpr Phrase compressedSuffix{"compressed", "сжато", "стиснуто", "compressé"};
inline constexpr Phrase position{"%d of %d", "%d из %d", "%d з %d", "%d sur %d"};
inline constexpr Phrase items{"%d items", "Объектов: %d", "Обʼєктів: %d", "%d éléments"};

ConvertError cantBecome(std::string name);
ConvertError needs(std::string app);
ConvertError allow(std::string app);

} // namespace FormatPhrases

} // namespace pelmora
