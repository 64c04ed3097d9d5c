// SPDX-License-Identifier: MIT
#include "convert/IWork.h"

#include "Base/ChildProcess.h"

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
        if (auto page = store(*app); page && system.open)
            system.open(*page);
        return base::Failure{FormatPhrases::needs(std::string(rawValue(*app)))};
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
