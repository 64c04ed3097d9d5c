// SPDX-License-Identifier: MIT
#include "convert/Document.h"
#include "convert/Book.h"
#include "convert/Markdown.h"
#include "convert/RichText.h"
#include "convert/Media.h"

#include "Base/ChildProcess.h"
#include "Base/Files.h"
#include "Base/Utf8.h"
#include "spine/Language.h"

#include <QFont>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocumentWriter>

#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextImageFormat>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora::Document {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::mutex officeMutex;
std::string officeProgram = "soffice";

std::string office()
{
    std::lock_guard lock(officeMutex);
    return officeProgram;
}

std::optional<std::string> bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string{std::istreambuf_iterator<char>(in), {}};
}

bool utf8(const std::string& bytes) { return base::isValidUtf8(bytes); }

bool onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0)
            return true;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}


// The bytes of a regular file that lies inside `folder` once every link is followed, at
// most `limit` of them; nothing for anything else. Opening never waits, so a pipe cannot
// hold the conversion.
std::optional<QByteArray> folderFileBytes(const fs::path& file, const fs::path& folder, qint64 limit)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limit)
        return std::nullopt;
    // What was opened, not what the name said: a link out of the folder is caught here.
    std::error_code error;
    const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    if (error)
        return std::nullopt;
    const auto [stop, rest] = std::mismatch(folder.begin(), folder.end(), opened.begin(), opened.end());
    if (stop != folder.end() || rest == opened.end())
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        if (bytes.size() + got > limit)
            return std::nullopt;
        bytes.append(buffer, static_cast<qsizetype>(got));
    }
    return bytes;
}

} // namespace

FolderDocument::FolderDocument(const fs::path& folder)
{
    std::error_code error;
    m_folder = fs::canonical(folder, error);
    if (error)
        m_folder.clear();
}

std::optional<QVariant> FolderDocument::fetch(int type, const QUrl& name) const
{
    std::optional<QByteArray> bytes;
    if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) {
        const QByteArray text = name.toEncoded(QUrl::RemoveScheme);
        const qsizetype comma = text.indexOf(',');
        if (comma < 0 || text.size() > 2 * resourceLimit)
            return std::nullopt;
        const QByteArray payload = QByteArray::fromPercentEncoding(text.mid(comma + 1));
        bytes = text.left(comma).endsWith(";base64") ? QByteArray::fromBase64(payload) : payload;
    } else if (!m_folder.empty()) {
        const QUrl here = QUrl::fromLocalFile(QString::fromStdString(m_folder.string()) + QLatin1Char('/'));
        const QUrl address = name.isRelative() ? here.resolved(name) : name;
        if (address.isLocalFile())
            bytes = folderFileBytes(fs::path(address.toLocalFile().toStdString()), m_folder, resourceLimit);
    }
    if (!bytes)
        return std::nullopt;
    if (type != QTextDocument::ImageResource)
        return QVariant(*bytes);
    QImage image;
    if (!image.loadFromData(*bytes))
        return std::nullopt;
    return QVariant(image);
}

QVariant FolderDocument::loadResource(int type, const QUrl& name)
{
    if (auto found = fetch(type, name)) {
        addResource(type, name, *found);
        return *found;
    }
    // Something rather than nothing: Qt's writers try the name as a file of their own when a
    // picture is missing.
    if (type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QVariant(QByteArray());
}

void FolderDocument::keepOwnPictures()
{
    std::vector<std::pair<int, int>> refused; // position and length of each picture taken out
    for (QTextBlock block = begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            const QUrl name(fragment.charFormat().toImageFormat().name());
            if (auto found = fetch(QTextDocument::ImageResource, name))
                addResource(QTextDocument::ImageResource, name, *found);
            else
                refused.emplace_back(fragment.position(), fragment.length());
        }
    for (auto it = refused.rbegin(); it != refused.rend(); ++it) {
        QTextCursor cursor(this);
        cursor.setPosition(it->first);
        cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

void setOfficeProgram(std::string program)
{
    std::lock_guard lock(officeMutex);
    officeProgram = std::move(program);
}

std::optional<fs::path> officeFolder()
{
    const std::string program = office();
    fs::path found;
    if (program.find('/') != std::string::npos) {
        found = program;
    } else {
        const char* path = std::getenv("PATH");
        std::string_view rest = path ? path : "";
        while (!rest.empty() && found.empty()) {
            const auto colon = rest.find(':');
            const std::string_view dir = rest.substr(0, colon);
            if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0)
                found = fs::path(dir) / program;
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    std::error_code error;
    const fs::path real = found.empty() ? fs::path() : fs::canonical(found, error);
    if (real.empty() || error)
        return std::nullopt;
    return real.parent_path();
}

// LibreOffice converts `source` into `extension` inside `folder`; the made file. One run at a
// time, all on one private profile made for this process (making a profile takes seconds).
Converted<fs::path> officeConvert(const fs::path& source, const std::string& filter, const std::string& extension,
                              const fs::path& folder)
{
    std::error_code found;
    const std::string program = office();
    if (program.find('/') != std::string::npos ? !fs::exists(program, found) : !onPath(program))
        return base::Failure{ConvertError::of(missingProgram, "LibreOffice")};
    static std::mutex running;
    std::lock_guard lock(running);
    static std::optional<TemporaryFolder> profile;
    if (!profile) {
        auto made = TemporaryFolder::make("pelmora-office-");
        if (!made)
            return base::Failure{made.error()};
        profile.emplace(std::move(*made));
        // Until a profile records a version it has started at, the office program runs its drawing
        // self-tests at each start, most of a conversion's time; this one records a version above
        // any real one. Without the file the conversion still works, only slower.
        std::error_code ignored;
        fs::create_directories(profile->path() / "user", ignored);
        std::ofstream(profile->path() / "user" / "registrymodifications.xcu")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
               "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
               "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
               "oor:op=\"fuse\"><value>99.9</value></prop></item>\n"
               "</oor:items>\n";
    }
    // The office program takes a '%' in a path for an escape: it reads a copy under a plain
    // name in the private folder and writes its result beside it.
    std::error_code copied;
    const fs::path input = folder / "in" / ("document" + source.extension().string());
    fs::create_directories(input.parent_path(), copied);
    if (!copied)
        fs::copy(source, input, fs::copy_options::recursive, copied); // an RTFD is a folder
    if (copied)
        return base::Failure{ConvertError::of(FormatPhrases::unreadable)};
    base::ChildProcess child;
    // The office program reads outside documents (which may name pictures on the web): it runs
    // in a network namespace of its own, with no way out.
    child.arguments = {"unshare", "-rn", "--", program, "--headless", "--norestore", "--nolockcheck",
                       "-env:UserInstallation=file://" + profile->path().string(), "--convert-to", filter,
                       "--outdir", (folder / "out").string(), input.string()};
    child.timeLimit = 300s;
    child.outputLimit = 64 * 1024;
    auto ran = child.run();
    if (!ran) {
        if (ran.error().kind == base::ChildProcessErrorKind::programNotFound)
            return base::Failure{ConvertError::of(missingProgram, "unshare")};
        return base::Failure{FormatPhrases::cantBecome(extension)};
    }
    const fs::path made = folder / "out" / ("document." + extension);
    std::error_code error;
    if (!ran->succeeded() || !fs::is_regular_file(made, error))
        return base::Failure{FormatPhrases::cantBecome(extension)};
    return made;
}


Converted<std::unique_ptr<QTextDocument>> read(const fs::path& source)
{
    const std::string ext = lowerExtension(source);
    auto document = std::make_unique<FolderDocument>(source.parent_path());
    if (Markdown::extensions().contains(ext)) {
        auto bytes = bytesOf(source);
        if (!bytes)
            return base::Failure{ConvertError::of(FormatPhrases::unreadable)};
        if (!utf8(*bytes))
            return base::Failure{ConvertError::system("The Markdown text isn’t UTF-8.")};
        const std::string page = Markdown::page(*bytes, source.stem().string());
        document->setHtml(QString::fromUtf8(page.data(), static_cast<qsizetype>(page.size())));
        document->keepOwnPictures();
        return std::unique_ptr<QTextDocument>(std::move(document));
    }
    if (ext == "docx" || ext == "doc" || ext == "odt" || ext == "rtf" || ext == "rtfd") {
        auto work = TemporaryFolder::make();
        if (!work)
            return base::Failure{work.error()};
        auto html = officeConvert(source, "html", "html", work->path());
        if (!html)
            return base::Failure{html.error()};
        auto bytes = bytesOf(*html);
        if (!bytes)
            return base::Failure{ConvertError::of(FormatPhrases::unreadable)};
        // The pictures the office program saved beside its page, and nothing else.
        document = std::make_unique<FolderDocument>(html->parent_path());
        document->setHtml(QString::fromUtf8(bytes->data(), static_cast<qsizetype>(bytes->size())));
        document->keepOwnPictures();
        return std::unique_ptr<QTextDocument>(std::move(document));
    }
    auto bytes = bytesOf(source);
    if (!bytes)
        return base::Failure{ConvertError::of(FormatPhrases::unreadable)};
    if (ext == "html" || ext == "htm" || ext == "xhtml") {
        document->setHtml(QString::fromUtf8(bytes->data(), static_cast<qsizetype>(bytes->size())));
        document->keepOwnPictures();
        return std::unique_ptr<QTextDocument>(std::move(document));
    }
    // Plain text: UTF-8 when it is, else Latin-1; code in a monospaced font.
    const QString text = utf8(*bytes) ? QString::fromUtf8(bytes->data(), static_cast<qsizetype>(bytes->size()))
                                      : QString::fromLatin1(bytes->data(), static_cast<qsizetype>(bytes->size()));
    static const std::set<std::string> code{"json", "yml", "yaml", "xml", "csv", "log", "c", "h", "cpp", "py", "sh", "js"};
    QFont font = code.contains(ext) ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    font.setPointSizeF(code.contains(ext) ? 10.5 : 12);
    document->setDefaultFont(font);
    document->setPlainText(text);
    return std::unique_ptr<QTextDocument>(std::move(document));
}

Converted<void> pdf(const QTextDocument& text, const fs::path& destination)
{
    QPdfWriter writer(QString::fromStdString(destination.string()));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(56, 56, 56, 56), QPageLayout::Point);
    // The copy asks the original for its pictures, so it reads no more than the original may.
    std::unique_ptr<QTextDocument> copy(text.clone(const_cast<QTextDocument*>(&text)));
    copy->setDocumentMargin(0);
    const QRectF page = writer.pageLayout().paintRectPixels(writer.resolution());
    copy->setPageSize(page.size());
    copy->print(&writer);
    std::error_code error;
    if (!fs::is_regular_file(destination, error) || fs::file_size(destination, error) == 0)
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    return {};
}

Converted<void> write(const QTextDocument& text, const fs::path& destination, FileFormat format, std::string_view title)
{
    auto save = [&](const QByteArray& bytes) -> Converted<void> {
        if (auto written = base::writeFileAtomically(destination, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
            !written)
            return base::Failure{ConvertError::system(written.error().description)};
        return {};
    };
    switch (format.value()) {
    case FileFormat::pdf: return pdf(text, destination);
    case FileFormat::txt: return save(text.toPlainText().toUtf8());
    case FileFormat::md: return save(QByteArray::fromStdString(RichText::markdown(RichText::blocks(text))));
    case FileFormat::epub:
        return Book::write(title.empty() ? destination.stem().string() : std::string(title),
                           RichText::xhtml(RichText::blocks(text)), rawValue(currentLanguage()), destination);
    case FileFormat::html: return save(text.toHtml().toUtf8());
    case FileFormat::odt: {
        QTextDocumentWriter writer(QString::fromStdString(destination.string()), "odf");
        if (!writer.write(&text))
            return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
        return {};
    }
    case FileFormat::docx:
    case FileFormat::doc:
    case FileFormat::rtf: {
        auto work = TemporaryFolder::make();
        if (!work)
            return base::Failure{work.error()};
        const fs::path odt = work->path() / "text.odt";
        QTextDocumentWriter writer(QString::fromStdString(odt.string()), "odf");
        if (!writer.write(&text))
            return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
        const std::string ext(format.ext());
        const std::string filter = format == FileFormat::docx ? "docx:MS Word 2007 XML"
                                   : format == FileFormat::doc ? "doc:MS Word 97"
                                                               : "rtf:Rich Text Format";
        auto made = officeConvert(odt, filter, ext, work->path());
        if (!made)
            return base::Failure{made.error()};
        auto bytes = bytesOf(*made);
        if (!bytes)
            return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
        return save(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
    }
    default: return base::Failure{FormatPhrases::cantBecome(format.label())};
    }
}

Converted<void> convert(const fs::path& source, const fs::path& destination, FileFormat format)
{
    if (format == FileFormat::epub) {
        std::string body;
        if (Markdown::extensions().contains(lowerExtension(source))) {
            auto bytes = bytesOf(source);
            if (!bytes)
                return base::Failure{ConvertError::of(FormatPhrases::unreadable)};
            if (!utf8(*bytes))
                return base::Failure{ConvertError::system("The Markdown text isn’t UTF-8.")};
            body = Markdown::html(*bytes);
        } else {
            auto document = read(source);
            if (!document)
                return base::Failure{document.error()};
            body = RichText::xhtml(RichText::blocks(**document));
        }
        return Book::write(source.stem().string(), body, rawValue(currentLanguage()), destination);
    }
    if (format == FileFormat::html && Markdown::extensions().contains(lowerExtension(source))) {
        auto bytes = bytesOf(source);
        if (!bytes)
            return base::Failure{ConvertError::of(FormatPhrases::unreadable)};
        if (!utf8(*bytes))
            return base::Failure{ConvertError::system("The Markdown text isn’t UTF-8.")};
        if (auto written = base::writeFileAtomically(destination, Markdown::page(*bytes, source.stem().string())); !written)
            return base::Failure{ConvertError::system(written.error().description)};
        return {};
    }
    auto document = read(source);
    if (!document)
        return base::Failure{document.error()};
    return write(**document, destination, format);
}

} // namespace pelmora::Document
