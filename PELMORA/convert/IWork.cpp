// SPDX-License-Identifier: MIT
#include "convert/IWork.h"

#include "convert/Document.h"
#include "convert/Pages.h"

#include "Base/ChildProcess.h"

#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <mutex>

namespace pelmora::IWork {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::mutex hostMutex;
std::optional<Host> currentHost;

Host host()
{
    std::lock_guard lock(hostMutex);
    if (!currentHost)
        currentHost = systemHost();
    return *currentHost;
}

std::string quoted(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

// The word after "as", and the properties asked for with options.
std::pair<std::string, std::string> exportAs(App app, FileFormat format)
{
    using F = FileFormat;
    switch (format.value()) {
    case F::pdf:
        return {"PDF", app == App::keynote ? " with properties {PDF image quality:Best}" : " with properties {image quality:Best}"};
    case F::docx:
    case F::rtf:
    case F::epub:
    case F::txt:
        if (app != App::pages)
            break;
        return {format == F::docx ? "Microsoft Word" : format == F::rtf ? "formatted text" : format == F::epub ? "EPUB" : "unformatted text", ""};
    case F::xlsx:
    case F::csv:
        if (app != App::numbers)
            break;
        return {format == F::xlsx ? "Microsoft Excel" : "CSV", ""};
    case F::pptx:
        if (app == App::keynote)
            return {"Microsoft PowerPoint", ""};
        break;
    case F::m4v:
        if (app == App::keynote)
            return {"QuickTime movie", " with properties {movie format:native size}"};
        break;
    case F::slides:
        if (app == App::keynote)
            return {"slide images", " with properties {image format:PNG}"};
        break;
    default: break;
    }
    return {"PDF", ""};
}

// LibreOffice's filter for the pair, with the extension it writes; none for a pair it cannot
// write directly (slides come through a PDF).
std::optional<std::pair<std::string, std::string>> officeFilter(App app, FileFormat format)
{
    using F = FileFormat;
    switch (app) {
    case App::pages:
        switch (format.value()) {
        case F::docx: return std::pair<std::string, std::string>{"docx:MS Word 2007 XML", "docx"};
        case F::rtf: return std::pair<std::string, std::string>{"rtf:Rich Text Format", "rtf"};
        case F::txt: return std::pair<std::string, std::string>{"txt:Text (encoded):UTF8", "txt"};
        case F::epub: return std::pair<std::string, std::string>{"epub:EPUB", "epub"};
        default: return std::pair<std::string, std::string>{"pdf:writer_pdf_Export", "pdf"};
        }
    case App::numbers:
        switch (format.value()) {
        case F::xlsx: return std::pair<std::string, std::string>{"xlsx:Calc MS Excel 2007 XML", "xlsx"};
        // Commas, double quotes, UTF-8, the first table.
        case F::csv: return std::pair<std::string, std::string>{"csv:Text - txt - csv (StarCalc):44,34,76,1", "csv"};
        default: return std::pair<std::string, std::string>{"pdf:calc_pdf_Export", "pdf"};
        }
    case App::keynote:
        switch (format.value()) {
        case F::pptx: return std::pair<std::string, std::string>{"pptx:Impress MS PowerPoint 2007 XML", "pptx"};
        case F::slides:
        case F::m4v: return std::nullopt;
        default: return std::pair<std::string, std::string>{"pdf:impress_pdf_Export", "pdf"};
        }
    }
    return std::nullopt;
}

// The part of LibreOffice that reads the app's documents.
std::string_view officePart(App app)
{
    switch (app) {
    case App::pages: return "libwpftwriterlo.so";
    case App::numbers: return "libwpftcalclo.so";
    case App::keynote: return "libwpftimpresslo.so";
    }
    return "libwpftwriterlo.so";
}

// The libetonyek library the part is linked with ("libetonyek-0.1.so.1"), as its bytes name it;
// none when it names none (a build that carries the library inside).
std::optional<std::string> etonyekNeeded(const fs::path& part)
{
    std::ifstream in(part, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const auto at = bytes.find("libetonyek-");
    if (at == std::string::npos)
        return std::nullopt;
    auto end = at;
    while (end < bytes.size() && bytes[end] != '\0' && end - at < 64)
        ++end;
    return bytes.substr(at, end - at);
}

// What is missing for LibreOffice to read the kind: the package to install; none when nothing is.
std::optional<std::string> missingReader(App app)
{
    const auto folder = Document::officeFolder();
    if (!folder)
        return std::nullopt; // the conversion itself says the program is missing
    std::error_code error;
    const fs::path part = *folder / std::string(officePart(app));
    if (!fs::is_regular_file(part, error))
        return officePackage(app);
    const auto library = etonyekNeeded(part);
    if (!library)
        return std::nullopt;
    if (void* handle = ::dlopen(library->c_str(), RTLD_LAZY | RTLD_LOCAL)) {
        ::dlclose(handle);
        return std::nullopt;
    }
    // "libetonyek-0.1.so.1" comes in the package "libetonyek-0.1-1".
    std::string package = *library;
    if (const auto so = package.find(".so"); so != std::string::npos) {
        const std::string version = package.size() > so + 4 ? package.substr(so + 4) : std::string();
        package = package.substr(0, so) + (version.empty() ? std::string() : "-" + version);
    }
    return package;
}

// Every page of the PDF as "Slide N.png" in `folder`.
Converted<void> slidePictures(const fs::path& pdf, const fs::path& folder)
{
    auto made = Pages::pictures(pdf, FileFormat::png, "Slides");
    if (!made)
        return base::Failure{made.error()};
    std::error_code error;
    fs::create_directories(folder, error);
    std::vector<fs::path> files;
    for (const fs::path& path : *made) {
        if (fs::is_directory(path, error)) {
            for (const auto& entry : fs::directory_iterator(path, error))
                files.push_back(entry.path());
        } else {
            files.push_back(path);
        }
    }
    if (files.empty())
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    // "Slide 3.png" sorts before "Slide 10.png".
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        const std::string x = a.stem().string(), y = b.stem().string();
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    });
    for (std::size_t i = 0; i < files.size(); ++i) {
        fs::rename(files[i], folder / ("Slide " + std::to_string(i + 1) + ".png"), error);
        if (error)
            return base::Failure{ConvertError::system(error.message())};
    }
    return {};
}

} // namespace

std::string_view rawValue(App app)
{
    switch (app) {
    case App::pages: return "Pages";
    case App::numbers: return "Numbers";
    case App::keynote: return "Keynote";
    }
    return "Pages";
}

std::optional<App> appNamed(std::string_view name)
{
    for (App app : {App::pages, App::numbers, App::keynote})
        if (rawValue(app) == name)
            return app;
    return std::nullopt;
}

std::optional<App> appOf(FileKind kind)
{
    switch (kind) {
    case FileKind::pages: return App::pages;
    case FileKind::numbers: return App::numbers;
    case FileKind::keynote: return App::keynote;
    default: return std::nullopt;
    }
}

std::vector<std::string> bundleIDs(App app)
{
    const std::string name(rawValue(app));
    return {"com.apple." + name, "com.apple.iWork." + name};
}

std::optional<std::string> store(App app)
{
    const char* number = app == App::pages ? "361309726" : app == App::numbers ? "361304891" : "361285480";
    return std::string("macappstore://apps.apple.com/app/id") + number;
}

std::string officePackage(App app)
{
    switch (app) {
    case App::pages: return "libreoffice-writer";
    case App::numbers: return "libreoffice-calc";
    case App::keynote: return "libreoffice-impress";
    }
    return "libreoffice-writer";
}

Converted<void> officeExport(const fs::path& source, const fs::path& target, FileFormat format, App app)
{
    if (format == FileFormat::m4v)
        return base::Failure{FormatPhrases::cantBecome(format.label())};
    // Without its reader LibreOffice takes the document for plain text and writes that: asked first.
    if (auto package = missingReader(app))
        return base::Failure{ConvertError::of(FormatPhrases::needsPackageFormat, *package)};
    auto work = TemporaryFolder::make();
    if (!work)
        return base::Failure{work.error()};
    const auto filter = officeFilter(app, format);
    const auto [how, ext] = filter.value_or(std::pair<std::string, std::string>{"pdf:impress_pdf_Export", "pdf"});
    auto made = Document::officeConvert(source, how, ext, work->path());
    if (!made)
        return base::Failure{made.error().phrase && *made.error().phrase == FormatPhrases::cantBecomeFormat
                                 ? FormatPhrases::cantBecome(format.label())
                                 : made.error()};
    std::error_code error;
    if (format == FileFormat::slides) {
        const fs::path pdf = work->path() / "Slide.pdf";
        fs::rename(*made, pdf, error);
        if (error)
            return base::Failure{ConvertError::system(error.message())};
        return slidePictures(pdf, target);
    }
    fs::remove(target, error);
    fs::copy_file(*made, target, fs::copy_options::overwrite_existing, error);
    if (error)
        return base::Failure{ConvertError::system(error.message())};
    return {};
}

Host systemHost()
{
    Host made;
    made.installed = [](App) -> std::optional<std::string> { return std::nullopt; };
    made.open = [](const std::string&) {};
    made.run = [](const std::string& script, std::chrono::seconds limit) -> std::optional<Host::Output> {
        base::ChildProcess child({"osascript", "-e", script});
        child.timeLimit = limit;
        child.mergeStandardError = true;
        child.outputLimit = 256 * 1024;
        auto ran = child.run();
        if (!ran)
            return std::nullopt;
        const int status = ran->succeeded() ? 0 : ran->exitCode && *ran->exitCode != 0 ? *ran->exitCode : -1;
        return Host::Output{status, ran->standardOutput};
    };
    return made;
}

void setHost(Host made)
{
    std::lock_guard lock(hostMutex);
    currentHost = std::move(made);
}

std::string script(const fs::path& source, const fs::path& target, FileFormat format, App app,
                   std::optional<std::string> id, bool options)
{
    const std::string appID = id.value_or(bundleIDs(app).front());
    const auto [word, properties] = exportAs(app, format);
    const std::string as = word + (options ? properties : "");
    return "set sourcePath to \"" + quoted(source.string()) + "\"\n"
           "set targetPath to \"" + quoted(target.string()) + "\"\n"
           "set wasRunning to application id \"" + appID + "\" is running\n"
           "tell application id \"" + appID + "\"\n"
           "    with timeout of 600 seconds\n"
           "        set openBefore to {}\n"
           "        repeat with eachDocument in documents\n"
           "            try\n"
           "                set end of openBefore to POSIX path of ((file of eachDocument) as alias)\n"
           "            end try\n"
           "        end repeat\n"
           "        set theDocument to open ((POSIX file sourcePath) as alias)\n"
           "        set openedHere to openBefore does not contain sourcePath and openBefore does not contain (sourcePath & \"/\")\n"
           "        try\n"
           "            export theDocument to file ((POSIX file targetPath) as text) as " + as + "\n"
           "        on error message number code\n"
           "            if openedHere then close theDocument saving no\n"
           "            if not wasRunning then quit\n"
           "            error message number code\n"
           "        end try\n"
           "        if openedHere then close theDocument saving no\n"
           "    end timeout\n"
           "    if not wasRunning then quit\n"
           "end tell";
}

Converted<fs::path> exportDocument(const fs::path& source, const fs::path& target, FileFormat format)
{
    const auto failed = [&] { return base::Failure{FormatPhrases::cantBecome(format.label())}; };
    const auto app = appOf(FileKinds::of(source));
    if (!app)
        return failed();
    const Host system = host();
    const auto id = system.installed ? system.installed(*app) : std::nullopt;
    if (!id) {
        if (auto done = officeExport(source, target, format, *app); !done)
            return base::Failure{done.error()};
        return target;
    }
    const std::string first = script(source, target, format, *app, id, true);
    const std::string second = script(source, target, format, *app, id, false);
    if (!system.run)
        return failed();
    auto output = system.run(first, 600s);
    if (output && output->status != 0 && output->text.find("-1743") == std::string::npos && second != first)
        output = system.run(second, 600s);
    if (!output)
        return failed();
    if (output->status == 0) {
        std::error_code error;
        fs::path made = target;
        if (!fs::exists(made, error)) {
            made = fs::path(target).replace_extension();
            if (!fs::exists(made, error))
                return failed();
        }
        // Linux file names have no hidden-extension flag: nothing to clear.
        return made;
    }
    if (output->text.find("-1743") != std::string::npos) {
        if (system.open)
            system.open("x-apple.systempreferences:com.apple.preference.security?Privacy_Automation");
        return base::Failure{FormatPhrases::allow(std::string(rawValue(*app)))};
    }
    return failed();
}

} // namespace pelmora::IWork
