// SPDX-License-Identifier: MIT
#include "convert/Book.h"
#include "convert/DataFile.h"
#include "convert/Media.h"

#include "Base/ChildProcess.h"
#include "Base/Files.h"
#include "Base/Markup.h"

#include <QDateTime>
#include <QUuid>

#include <fstream>
#include <mutex>

namespace pelmora::Book {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::mutex programMutex;
std::string zipProgram = "zip";

std::string uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

Converted<void> zip(std::vector<std::string> arguments, const fs::path& folder)
{
    base::ChildProcess child;
    {
        std::lock_guard lock(programMutex);
        child.arguments = {zipProgram};
    }
    child.arguments.insert(child.arguments.end(), arguments.begin(), arguments.end());
    child.workingDirectory = folder;
    child.timeLimit = 300s;
    child.outputLimit = 64 * 1024;
    auto ran = child.run();
    if (!ran) {
        if (ran.error().kind == base::ChildProcessErrorKind::programNotFound)
            return base::Failure{ConvertError::of(missingProgram, "zip")};
        return base::Failure{ConvertError::system(ran.error().description)};
    }
    if (!ran->succeeded())
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    return {};
}

} // namespace

std::string_view style() { return DataFile::style(); }

void setZipProgram(std::string program)
{
    std::lock_guard lock(programMutex);
    zipProgram = std::move(program);
}

Converted<void> write(std::string_view title, std::string_view body, std::string_view language, const fs::path& destination)
{
    auto work = TemporaryFolder::make("pelmora-book-");
    if (!work)
        return base::Failure{work.error()};
    const std::string name = base::escapedMarkup(title);
    const std::string lang(language);
    const std::string modified =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString();
    const std::vector<std::pair<std::string, std::string>> parts{
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
         "  <rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>\n"
         "</container>"},
        {"OEBPS/content.opf",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"id\" xml:lang=\"" + lang + "\">\n"
         "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
         "    <dc:identifier id=\"id\">urn:uuid:" + uuid() + "</dc:identifier>\n"
         "    <dc:title>" + name + "</dc:title>\n"
         "    <dc:language>" + lang + "</dc:language>\n"
         "    <meta property=\"dcterms:modified\">" + modified + "</meta>\n"
         "  </metadata>\n"
         "  <manifest>\n"
         "    <item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
         "    <item id=\"text\" href=\"text.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
         "    <item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n"
         "  </manifest>\n"
         "  <spine><itemref idref=\"text\"/></spine>\n"
         "</package>"},
        {"OEBPS/nav.xhtml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"" + lang + "\">\n"
         "<head><title>" + name + "</title></head>\n"
         "<body><nav epub:type=\"toc\"><ol><li><a href=\"text.xhtml\">" + name + "</a></li></ol></nav></body>\n"
         "</html>"},
        {"OEBPS/text.xhtml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"" + lang + "\">\n"
         "<head><title>" + name + "</title><link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/></head>\n"
         "<body>\n" + std::string(body) + "\n</body>\n</html>"},
        {"OEBPS/style.css", std::string(style())},
    };
    const fs::path root = work->path() / "book";
    for (const auto& [path, content] : parts) {
        const fs::path file = root / path;
        std::error_code error;
        fs::create_directories(file.parent_path(), error);
        if (error)
            return base::Failure{ConvertError::system(error.message())};
        if (auto written = base::writeFileAtomically(file, content); !written)
            return base::Failure{ConvertError::system(written.error().description)};
    }
    // Packed inside the private folder and moved only when whole, so a failed run leaves the
    // destination as it was.
    const fs::path packed = work->path() / "book.epub";
    if (auto made = zip({"-X", "-0", "-q", packed.string(), "mimetype"}, root); !made)
        return made;
    if (auto made = zip({"-X", "-r", "-q", "-9", packed.string(), "META-INF", "OEBPS"}, root); !made)
        return made;
    std::ifstream in(packed, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (!in.good() && !in.eof())
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    if (auto written = base::writeFileAtomically(destination, bytes); !written)
        return base::Failure{ConvertError::system(written.error().description)};
    return {};
}

} // namespace pelmora::Book
