// SPDX-License-Identifier: MIT
#include "convert/FileFormat.h"
#include "convert/FormatPhrases.h"
#include "convert/Pictures.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

namespace pelmora {
namespace {

struct FormatRow {
    std::string_view raw;
    std::string_view ext;
    std::string_view symbol;
    Phrase note;
};

struct GroupRow {
    std::string_view raw;
    Phrase title;
    std::string_view symbol;
    FormatGroup::Tint tint;
};

// Generated from the catalogue tables; one row per case, in case order.
constexpr FormatRow formatRows[] = {
    {"jpeg", "jpg", "photo", Phrase("Light, opens everywhere", "Лёгкий, открывается везде", "Легкий, відкривається всюди", "Léger, s’ouvre partout")},
    {"heic", "heic", "photo", Phrase("Half the size of JPEG", "Вдвое легче JPEG", "Удвічі легший за JPEG", "Moitié moins lourd que JPEG")},
    {"avif", "avif", "photo", Phrase("The lightest, for the web", "Самый лёгкий, для сайтов", "Найлегший, для сайтів", "Le plus léger, pour le web")},
    {"png", "png", "photo.on.rectangle", Phrase("Lossless, keeps transparency", "Без потерь, с прозрачностью", "Без втрат, із прозорістю", "Sans perte, garde la transparence")},
    {"tiff", "tiff", "photo.on.rectangle", Phrase("For print and editing", "Для печати и правки", "Для друку й редагування", "Pour l’impression et la retouche")},
    {"bmp", "bmp", "photo.on.rectangle", Phrase("For old programs and Windows", "Для старых программ и Windows", "Для старих програм і Windows", "Pour Windows et les vieux logiciels")},
    {"pdf", "pdf", "doc.richtext", Phrase("Looks the same everywhere; several pictures make one document", "Везде выглядит одинаково; несколько картинок — один документ", "Всюди виглядає однаково; кілька картинок — один документ", "Identique partout ; plusieurs images font un seul document")},
    {"icns", "icns", "app.dashed", Phrase("An Apple app icon", "Иконка приложения Apple", "Іконка застосунку Apple", "Une icône d’app Apple")},
    {"ico", "ico", "app.dashed", Phrase("A Windows icon or a site’s favicon", "Иконка Windows или значок сайта", "Іконка Windows або значок сайту", "Icône Windows ou favicon de site")},
    {"gif", "gif", "sparkles", Phrase("A looping picture for chats", "Анимация для чатов", "Анімація для чатів", "Une animation pour les messageries")},
    {"psd", "psd", "paintpalette", Phrase("Opens as a layer in Photoshop", "Открывается слоем в Photoshop", "Відкривається шаром у Photoshop", "S’ouvre en calque dans Photoshop")},
    {"jp2", "jp2", "paintpalette", Phrase("JPEG 2000, for archives and print", "JPEG 2000 — для архивов и печати", "JPEG 2000 — для архівів і друку", "JPEG 2000, pour l’archivage et l’impression")},
    {"tga", "tga", "paintpalette", Phrase("For games and 3D", "Для игр и 3D", "Для ігор і 3D", "Pour les jeux et la 3D")},
    {"exr", "exr", "paintpalette", Phrase("OpenEXR, for VFX and compositing", "OpenEXR — для VFX и композитинга", "OpenEXR — для VFX і композитингу", "OpenEXR, pour les VFX et le compositing")},
    {"mp4", "mp4", "play.rectangle", Phrase("Plays on every device", "Играет на любом устройстве", "Грає на будь-якому пристрої", "Se lit partout")},
    {"hevc", "mp4", "film.stack", Phrase("Half the size, same picture", "Вдвое легче, та же картинка", "Удвічі легше, та сама картинка", "Moitié moins lourd, même image")},
    {"mov", "mov", "film", Phrase("QuickTime, the same streams rewrapped", "QuickTime, те же дорожки без пережатия", "QuickTime, ті самі доріжки без перетискання", "QuickTime, mêmes flux sans réencodage")},
    {"prores", "mov", "film", Phrase("ProRes 422, for editing in Final Cut", "ProRes 422 — для монтажа в Final Cut", "ProRes 422 — для монтажу у Final Cut", "ProRes 422, pour le montage dans Final Cut")},
    {"m4v", "m4v", "play.rectangle", Phrase("For the TV app and Apple TV", "Для приложения TV и Apple TV", "Для застосунку TV і Apple TV", "Pour l’app TV et l’Apple TV")},
    {"p720", "mp4", "arrow.down.right.and.arrow.up.left", Phrase("Smaller: 720p, to send in a chat", "Легче: 720p, чтобы отправить в чат", "Легше: 720p, щоб надіслати в чат", "Plus léger : 720p, à envoyer dans une discussion")},
    {"m4a", "m4a", "music.note", Phrase("Sound in AAC, compact", "Звук в AAC, компактно", "Звук в AAC, компактно", "Son en AAC, compact")},
    {"aac", "aac", "music.note", Phrase("Plain AAC, for players and the web", "Чистый AAC — для плееров и сайтов", "Чистий AAC — для плеєрів і сайтів", "AAC brut, pour les lecteurs et le web")},
    {"m4r", "m4r", "music.note", Phrase("An iPhone ringtone: the first 30 seconds", "Рингтон для iPhone: первые 30 секунд", "Рингтон для iPhone: перші 30 секунд", "Une sonnerie d’iPhone : les 30 premières secondes")},
    {"m4b", "m4b", "music.note", Phrase("An audiobook for the Books app", "Аудиокнига для приложения «Книги»", "Аудіокнига для застосунку «Книги»", "Un livre audio pour l’app Livres")},
    {"wav", "wav", "waveform", Phrase("Sound without compression", "Звук без сжатия", "Звук без стиснення", "Son non compressé")},
    {"aiff", "aiff", "waveform", Phrase("Uncompressed, for Apple apps", "Без сжатия, для программ Apple", "Без стиснення, для програм Apple", "Non compressé, pour les apps Apple")},
    {"flac", "flac", "waveform", Phrase("Lossless and smaller", "Без потерь и легче", "Без втрат і легше", "Sans perte et plus léger")},
    {"alac", "m4a", "waveform", Phrase("Lossless, for Apple Music", "Без потерь, для Apple Music", "Без втрат, для Apple Music", "Sans perte, pour Apple Music")},
    {"docx", "docx", "doc.text", Phrase("For Word and Google Docs", "Для Word и Google Документов", "Для Word і Google Документів", "Pour Word et Google Docs")},
    {"doc", "doc", "doc.text", Phrase("Word 97, for old versions", "Word 97 — для старых версий", "Word 97 — для старих версій", "Word 97, pour les anciennes versions")},
    {"odt", "odt", "doc.text", Phrase("For LibreOffice", "Для LibreOffice", "Для LibreOffice", "Pour LibreOffice")},
    {"rtf", "rtf", "doc.text", Phrase("TextEdit and Pages", "TextEdit и Pages", "TextEdit і Pages", "TextEdit et Pages")},
    {"html", "html", "chevron.left.forwardslash.chevron.right", Phrase("A page for the browser", "Страница для браузера", "Сторінка для браузера", "Une page pour le navigateur")},
    {"epub", "epub", "book", Phrase("A book for Books and e-readers", "Книга для «Книг» и читалок", "Книга для «Книг» і читалок", "Un livre pour Livres et les liseuses")},
    {"md", "md", "text.alignleft", Phrase("Markdown, for notes and code", "Markdown — для заметок и кода", "Markdown — для нотаток і коду", "Markdown, pour les notes et le code")},
    {"txt", "txt", "text.alignleft", Phrase("Just the text", "Только текст", "Лише текст", "Le texte seul")},
    {"xlsx", "xlsx", "tablecells", Phrase("For Excel and Google Sheets, formulas kept", "Для Excel и Google Таблиц — с формулами", "Для Excel і Google Таблиць — з формулами", "Pour Excel et Google Sheets, formules comprises")},
    {"pptx", "pptx", "rectangle.on.rectangle.angled", Phrase("For PowerPoint and Google Slides", "Для PowerPoint и Google Презентаций", "Для PowerPoint і Google Презентацій", "Pour PowerPoint et Google Slides")},
    {"slides", "", "photo.stack", Phrase("Every slide as a PNG picture, in a folder", "Каждый слайд — картинкой PNG, в папку", "Кожен слайд — картинкою PNG, у теку", "Chaque diapo en image PNG, dans un dossier")},
    {"pdfSmall", "pdf", "arrow.down.right.and.arrow.up.left", Phrase("Pictures squeezed: lighter to send", "Картинки сжаты — легче отправить", "Картинки стиснуто — легше надіслати", "Images compressées : plus léger à envoyer")},
    {"pdfOCR", "pdf", "text.viewfinder", Phrase("Scanned pages get text you can find and copy", "Скан получает текст, который можно найти и скопировать", "Скан отримує текст, який можна знайти й скопіювати", "Les pages scannées reçoivent un texte à chercher et copier")},
    {"json", "json", "curlybraces", Phrase("JSON, for code and the web", "JSON — для кода и сайтов", "JSON — для коду й сайтів", "JSON, pour le code et le web")},
    {"yaml", "yaml", "curlybraces", Phrase("YAML, easy to read and edit", "YAML — легко читать и править", "YAML — легко читати й правити", "YAML, facile à lire et à modifier")},
    {"plist", "plist", "curlybraces", Phrase("A property list, for Apple’s settings", "Plist — для настроек Apple", "Plist — для налаштувань Apple", "Une liste de propriétés, pour les réglages Apple")},
    {"csv", "csv", "tablecells", Phrase("A table for Excel and Numbers", "Таблица для Excel и Numbers", "Таблиця для Excel і Numbers", "Un tableau pour Excel et Numbers")},
    {"tsv", "tsv", "tablecells", Phrase("A table split by tabs", "Таблица через табуляцию", "Таблиця через табуляцію", "Un tableau séparé par des tabulations")},
    {"zip", "zip", "archivebox", Phrase("Everything in one archive", "Всё в одном архиве", "Усе в одному архіві", "Tout dans une archive")},
    {"tgz", "tar.gz", "archivebox", Phrase("An archive for Linux and servers", "Архив для Linux и серверов", "Архів для Linux і серверів", "Une archive pour Linux et les serveurs")},
    {"dmg", "dmg", "archivebox", Phrase("An Apple disk image", "Образ диска Apple", "Образ диска Apple", "Une image disque Apple")},
    {"folder", "", "folder", Phrase("What’s inside, in a folder beside it", "Содержимое — в папку рядом", "Вміст — у теку поруч", "Le contenu, dans un dossier à côté")},
};
constexpr GroupRow groupRows[] = {
    {"photo", Phrase("Photo", "Фото", "Фото", "Photo"), "camera.fill", {1.0, 0.62, 0.42}},
    {"lossless", Phrase("Lossless", "Без потерь", "Без втрат", "Sans perte"), "diamond.fill", {0.98, 0.8, 0.42}},
    {"page", Phrase("Page", "Страница", "Сторінка", "Page"), "doc.richtext.fill", {1.0, 0.47, 0.42}},
    {"icon", Phrase("Icons", "Иконки", "Іконки", "Icônes"), "app.badge.fill", {0.55, 0.78, 1.0}},
    {"motion", Phrase("Motion", "Анимация", "Анімація", "Animation"), "sparkles", {0.96, 0.56, 0.82}},
    {"pro", Phrase("Pro", "Для профи", "Для профі", "Pro"), "slider.horizontal.3", {0.72, 0.62, 1.0}},
    {"video", Phrase("Video", "Видео", "Відео", "Vidéo"), "film.fill", {0.42, 0.66, 1.0}},
    {"still", Phrase("Picture", "Картинка", "Картинка", "Image"), "photo.fill", {1.0, 0.62, 0.42}},
    {"sound", Phrase("Sound", "Звук", "Звук", "Son"), "waveform", {0.5, 0.86, 0.68}},
    {"compact", Phrase("Compact", "Компактно", "Компактно", "Compact"), "waveform", {0.5, 0.86, 0.68}},
    {"studio", Phrase("Lossless", "Без потерь", "Без втрат", "Sans perte"), "diamond.fill", {0.76, 0.9, 0.5}},
    {"pictures", Phrase("Pages", "Страницы", "Сторінки", "Pages"), "photo.on.rectangle", {1.0, 0.62, 0.42}},
    {"text", Phrase("Text", "Текст", "Текст", "Texte"), "text.alignleft", {0.84, 0.8, 0.74}},
    {"tools", Phrase("PDF", "PDF", "PDF", "PDF"), "wand.and.stars", {1.0, 0.47, 0.42}},
    {"documents", Phrase("Documents", "Документы", "Документи", "Documents"), "doc.richtext.fill", {1.0, 0.47, 0.42}},
    {"web", Phrase("Web and books", "Веб и книги", "Веб і книги", "Web et livres"), "globe", {0.98, 0.68, 0.36}},
    {"plain", Phrase("Plain text", "Просто текст", "Простий текст", "Texte brut"), "text.alignleft", {0.84, 0.8, 0.74}},
    {"data", Phrase("Data", "Данные", "Дані", "Données"), "curlybraces", {0.62, 0.86, 0.96}},
    {"table", Phrase("Table", "Таблица", "Таблиця", "Tableau"), "tablecells", {0.55, 0.86, 0.62}},
    {"archive", Phrase("Archive", "Архив", "Архів", "Archive"), "archivebox.fill", {0.86, 0.78, 0.64}},
    {"unpack", Phrase("Unpack", "Распаковать", "Розпакувати", "Extraire"), "shippingbox.and.arrow.backward.fill", {0.95, 0.74, 0.48}},
    {"presentation", Phrase("Slides", "Слайды", "Слайди", "Diapos"), "rectangle.on.rectangle.angled.fill", {1.0, 0.58, 0.3}},
};

constexpr Phrase slidesLabel{"Slides", "Слайды", "Слайди", "Diapos"};
constexpr Phrase smallerLabel{"Smaller", "Легче", "Легше", "Allégé"};
constexpr Phrase folderLabel{"Folder", "Папка", "Тека", "Dossier"};

constexpr Phrase iworkPDF{"Exactly as it looks, fonts and pictures in", "Ровно как выглядит, со шрифтами и картинками",
                          "Точно як виглядає, зі шрифтами й картинками",
                          "Exactement à l’identique, polices et images comprises"};
constexpr Phrase pagesRTF{"Formatted text for TextEdit and Word", "Текст с оформлением — для TextEdit и Word",
                          "Текст з оформленням — для TextEdit і Word", "Texte mis en forme pour TextEdit et Word"};
constexpr Phrase pagesDOCX{"For Word, with its pictures, fonts and layout", "Для Word — с картинками, шрифтами и вёрсткой",
                           "Для Word — з картинками, шрифтами й версткою",
                           "Pour Word, avec ses images, polices et mise en page"};
constexpr Phrase numbersCSV{"Each table as plain rows", "Каждая таблица — простыми строками",
                            "Кожна таблиця — простими рядками", "Chaque tableau en lignes simples"};
constexpr Phrase keynoteM4V{"The slides played as a video", "Слайды — как видео", "Слайди — як відео",
                            "Les diapos en vidéo"};

using F = FileFormat;
using G = FormatGroup;

// What each kind is offered, before hiding.
std::vector<FormatOffer> candidates(FileKind kind, const std::filesystem::path& file)
{
    switch (kind) {
    case FileKind::image:
        return {{G::photo, {F::jpeg, F::heic, F::avif}},     {G::lossless, {F::png, F::tiff, F::bmp}},
                {G::page, {F::pdf}},                          {G::icon, {F::icns, F::ico}},
                {G::motion, {F::gif}},                        {G::pro, {F::psd, F::jp2, F::tga, F::exr}}};
    case FileKind::video:
        return {{G::video, {F::mp4, F::hevc, F::mov, F::prores, F::m4v, F::p720}},
                {G::still, {F::gif, F::jpeg}},
                {G::sound, {F::m4a, F::aac, F::wav, F::aiff, F::flac}}};
    case FileKind::audio:
        return {{G::compact, {F::m4a, F::aac, F::m4r, F::m4b}}, {G::studio, {F::wav, F::aiff, F::flac, F::alac}}};
    case FileKind::pdf:
        return {{G::pictures, {F::png, F::jpeg, F::tiff, F::heic}},
                {G::text, {F::docx, F::rtf, F::odt, F::html, F::md, F::txt}},
                {G::tools, {F::pdfSmall, F::pdfOCR}}};
    case FileKind::document:
        return {{G::documents, {F::pdf, F::docx, F::doc, F::odt, F::rtf}}, {G::web, {F::html, F::epub}},
                {G::plain, {F::md, F::txt}}};
    case FileKind::data:
        return DataFile::groups(file);
    case FileKind::archive:
        return {{G::unpack, {F::folder}}, {G::archive, {F::zip, F::tgz, F::dmg}}};
    case FileKind::folder:
    case FileKind::other:
        return {{G::archive, {F::zip, F::tgz, F::dmg}}};
    case FileKind::pages:
        return {{G::documents, {F::docx, F::pdf}}, {G::web, {F::epub}}, {G::plain, {F::rtf, F::txt}}};
    case FileKind::numbers:
        return {{G::table, {F::xlsx, F::csv}}, {G::documents, {F::pdf}}};
    case FileKind::keynote:
        return {{G::presentation, {F::pptx, F::pdf}}, {G::still, {F::slides}}, {G::video, {F::m4v}}};
    }
    return {};
}

std::vector<FormatOffer> offer(FileKind kind, const std::filesystem::path& file)
{
    std::vector<FormatOffer> out;
    for (auto& [group, formats] : candidates(kind, file)) {
        std::erase_if(formats, [&](FileFormat f) { return !f.writable() || f.isFormat(file); });
        if (!formats.empty())
            out.push_back({group, std::move(formats)});
    }
    return out;
}

// Documents the text converters read, by extension.
const std::set<std::string>& documentExtensions()
{
    static const std::set<std::string> set{"rtf", "rtfd", "html", "htm", "xhtml", "webarchive", "txt", "text",
                                           "docx", "doc", "odt"};
    return set;
}

const std::map<std::string, FileKind>& mediaKinds()
{
    static const std::map<std::string, FileKind> map = [] {
        std::map<std::string, FileKind> m;
        for (const char* e : {"jpg", "jpeg", "jpe", "png", "gif", "tif", "tiff", "bmp", "heic", "heif", "avif", "webp",
                              "psd", "tga", "jp2", "j2k", "jpf", "exr", "ico", "icns", "svg", "pbm", "pgm", "ppm"})
            m[e] = FileKind::image;
        for (const char* e : {"mov", "mp4", "mpg4", "m4v", "mpg", "mpeg", "avi", "mkv", "webm", "3gp", "mts", "m2ts",
                              "wmv", "flv", "ogv", "qt"})
            m[e] = FileKind::video;
        for (const char* e : {"mp3", "m4a", "aac", "wav", "wave", "aif", "aiff", "aifc", "flac", "ogg", "oga", "opus",
                              "wma", "m4r", "m4b", "caf", "amr", "mka"})
            m[e] = FileKind::audio;
        m["pdf"] = FileKind::pdf;
        return m;
    }();
    return map;
}

bool isPackage(const std::filesystem::path& path)
{
    static const std::set<std::string> packages{"app", "bundle", "framework", "plugin", "pkg", "pages", "numbers",
                                                "key", "rtfd", "photoslibrary", "xcodeproj", "kext"};
    return packages.contains(lowerExtension(path));
}

} // namespace

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string lowerExtension(const std::filesystem::path& file)
{
    std::string ext = file.extension().string();
    if (!ext.empty() && ext.front() == '.')
        ext.erase(0, 1);
    return lowered(ext);
}

// ---- FormatGroup ----

const std::array<FormatGroup, 22>& FormatGroup::allCases()
{
    static const std::array<FormatGroup, 22> all = [] {
        std::array<FormatGroup, 22> out{};
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = FormatGroup(static_cast<Case>(i));
        return out;
    }();
    return all;
}

std::optional<FormatGroup> FormatGroup::named(std::string_view raw)
{
    for (auto group : allCases())
        if (group.rawValue() == raw)
            return group;
    return std::nullopt;
}

std::string_view FormatGroup::rawValue() const { return groupRows[m_value].raw; }
Phrase FormatGroup::title() const { return groupRows[m_value].title; }
std::string_view FormatGroup::symbol() const { return groupRows[m_value].symbol; }
FormatGroup::Tint FormatGroup::tint() const { return groupRows[m_value].tint; }

// ---- FileFormat ----

const std::array<FileFormat, 50>& FileFormat::allCases()
{
    static const std::array<FileFormat, 50> all = [] {
        std::array<FileFormat, 50> out{};
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = FileFormat(static_cast<Case>(i));
        return out;
    }();
    return all;
}

std::optional<FileFormat> FileFormat::named(std::string_view raw)
{
    for (auto format : allCases())
        if (format.rawValue() == raw)
            return format;
    return std::nullopt;
}

std::string_view FileFormat::rawValue() const { return formatRows[m_value].raw; }
std::string_view FileFormat::ext() const { return formatRows[m_value].ext; }
std::string_view FileFormat::symbol() const { return formatRows[m_value].symbol; }
Phrase FileFormat::note() const { return formatRows[m_value].note; }

std::string FileFormat::label() const
{
    switch (m_value) {
    case hevc: return "HEVC";
    case prores: return "ProRes";
    case p720: return "720p";
    case pdfOCR: return "OCR";
    case tgz: return "TAR.GZ";
    case slides: return std::string(slidesLabel.text());
    case pdfSmall: return std::string(smallerLabel.text());
    case folder: return std::string(folderLabel.text());
    default: {
        std::string out(rawValue());
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
        return out;
    }
    }
}

std::string FileFormat::suffix() const
{
    return m_value == pdfSmall ? std::string(FormatPhrases::compressedSuffix.text()) : label();
}

std::optional<std::string_view> FileFormat::imageType() const
{
    switch (m_value) {
    case jpeg: return "public.jpeg";
    case heic: return "public.heic";
    case avif: return "public.avif";
    case png: return "public.png";
    case tiff: return "public.tiff";
    case bmp: return "com.microsoft.bmp";
    case icns: return "com.apple.icns";
    case ico: return "com.microsoft.ico";
    case gif: return "com.compuserve.gif";
    case psd: return "com.adobe.photoshop-image";
    case jp2: return "public.jpeg-2000";
    case tga: return "com.truevision.tga-image";
    case exr: return "com.ilm.openexr-image";
    default: return std::nullopt;
    }
}

bool FileFormat::writable() const
{
    const auto type = imageType();
    return !type || Pictures::writers().contains(std::string(*type));
}

bool FileFormat::gathers() const { return m_value == zip || m_value == tgz || m_value == dmg; }

Phrase FileFormat::note(FileKind from) const
{
    const bool iwork = from == FileKind::pages || from == FileKind::numbers || from == FileKind::keynote;
    if (iwork && m_value == pdf)
        return iworkPDF;
    if (from == FileKind::keynote && m_value == m4v)
        return keynoteM4V;
    if (from == FileKind::numbers && m_value == csv)
        return numbersCSV;
    if (from == FileKind::pages && m_value == rtf)
        return pagesRTF;
    if (from == FileKind::pages && m_value == docx)
        return pagesDOCX;
    return note();
}

bool FileFormat::isFormat(const std::filesystem::path& file) const
{
    const std::string e = lowerExtension(file);
    auto among = [&](std::initializer_list<std::string_view> list) {
        return std::find(list.begin(), list.end(), e) != list.end();
    };
    switch (m_value) {
    case hevc:
    case prores:
    case p720:
    case pdfSmall:
    case pdfOCR:
    case folder: return false;
    case jpeg: return among({"jpg", "jpeg", "jpe"});
    case tiff: return among({"tif", "tiff"});
    case mp4: return among({"mp4", "mpg4"});
    case aiff: return among({"aif", "aiff", "aifc"});
    case html: return among({"html", "htm", "xhtml"});
    case yaml: return among({"yaml", "yml"});
    case m4a:
    case alac: return e == "m4a";
    case md: return Markdown::extensions().contains(e);
    case tgz: return lowered(file.filename().string()).ends_with(".tar.gz") || e == "tgz";
    default: return e == ext();
    }
}

std::vector<FormatOffer> FileFormat::groups(const std::filesystem::path& file)
{
    return offer(FileKinds::of(file), file);
}

std::vector<FormatOffer> FileFormat::groups(const std::vector<std::filesystem::path>& files)
{
    if (files.empty())
        return {};
    std::vector<FormatOffer> running = groups(files.front());
    for (std::size_t i = 1; i < files.size(); ++i) {
        std::set<FileFormat> offered;
        for (const auto& [group, formats] : groups(files[i]))
            offered.insert(formats.begin(), formats.end());
        for (auto& [group, formats] : running)
            std::erase_if(formats, [&](FileFormat f) { return !offered.contains(f); });
        std::erase_if(running, [](const FormatOffer& o) { return o.formats.empty(); });
    }
    if (running.empty())
        return {{G::archive, {F::zip, F::tgz, F::dmg}}};
    return running;
}

std::vector<FileFormat> FileFormat::choices(const std::vector<std::filesystem::path>& files)
{
    std::vector<FileFormat> out;
    for (const auto& [group, formats] : groups(files))
        out.insert(out.end(), formats.begin(), formats.end());
    return out;
}

// ---- Classification ----

namespace FileKinds {

bool isFolder(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error) && !isPackage(path);
}

FileKind of(const std::filesystem::path& file)
{
    const std::string e = lowerExtension(file);
    if (e == "pages")
        return FileKind::pages;
    if (e == "numbers")
        return FileKind::numbers;
    if (e == "key" && IWork::isKeynote(file))
        return FileKind::keynote;
    if (isFolder(file))
        return FileKind::folder;
    if (Markdown::extensions().contains(e))
        return FileKind::document;
    if (DataFile::extensions().contains(e))
        return FileKind::data;
    if (Archives::extensions().contains(e))
        return FileKind::archive;
    if (auto found = mediaKinds().find(e); found != mediaKinds().end())
        return found->second;
    if (documentExtensions().contains(e))
        return FileKind::document;
    return FileKind::other;
}

std::string_view name(FileKind kind)
{
    static constexpr std::array<std::string_view, 12> names{"image", "video",   "audio",  "pdf",   "document", "data",
                                                            "archive", "folder", "other", "pages", "numbers", "keynote"};
    return names[static_cast<std::size_t>(kind)];
}

} // namespace FileKinds

namespace Markdown {
const std::set<std::string>& extensions()
{
    static const std::set<std::string> set{"md", "markdown", "mdown", "mkd", "mdx"};
    return set;
}
} // namespace Markdown

namespace DataFile {
const std::set<std::string>& extensions()
{
    static const std::set<std::string> set{"json", "plist", "csv", "tsv"};
    return set;
}

std::vector<FormatOffer> groups(const std::filesystem::path& file)
{
    const std::string e = lowerExtension(file);
    if (e == "json")
        return {{G::data, {F::yaml, F::plist}}, {G::table, {F::csv, F::tsv}}};
    if (e == "plist")
        return {{G::data, {F::json, F::yaml}}};
    if (e == "csv")
        return {{G::data, {F::json, F::yaml}}, {G::table, {F::tsv, F::html, F::md}}};
    if (e == "tsv")
        return {{G::data, {F::json, F::yaml}}, {G::table, {F::csv, F::html, F::md}}};
    return {};
}
} // namespace DataFile

namespace Archives {
const std::set<std::string>& extensions()
{
    static const std::set<std::string> set{"zip", "tar", "tgz", "gz", "aar"};
    return set;
}
} // namespace Archives

namespace IWork {
bool isKeynote(const std::filesystem::path& file)
{
    std::error_code error;
    if (std::filesystem::is_directory(file, error))
        return true;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    char bytes[2]{};
    in.read(bytes, 2);
    return in.gcount() == 2 && bytes[0] == 'P' && bytes[1] == 'K';
}
} // namespace IWork

} // namespace pelmora
