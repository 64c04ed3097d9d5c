// SPDX-License-Identifier: MIT
#include "app/AppMain.h"

#include "browser/HostCall.h"

#include "host/AppBus.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace pelmora {

namespace {

bool present(const std::vector<std::string>& args, const std::string& flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

// The argument after the first occurrence of the flag, when there is one.
std::optional<std::string> valueOf(const std::vector<std::string>& args, const std::string& flag) {
    auto it = std::find(args.begin(), args.end(), flag);
    if (it == args.end() || std::next(it) == args.end())
        return std::nullopt;
    return *std::next(it);
}

std::filesystem::path resolve(const std::string& value, const std::filesystem::path& cwd) {
    std::filesystem::path path(value);
    return path.is_absolute() ? path : cwd / path;
}

// A local file named by the argument: a path, or a file: URI of this computer; none for anything
// else (a "pelmora:" link, a web address).
std::optional<std::filesystem::path> localFile(const std::string& arg, const std::filesystem::path& cwd) {
    if (arg.rfind("file:", 0) != 0) {
        const bool path = arg.find(':') == std::string::npos || arg.find('/') < arg.find(':');
        if (path && AppBus::controlCharacterIn(arg)) {
            std::fprintf(stderr, "PELMORA: %s\n", AppBus::kControlInFileName.data());
            return std::nullopt;
        }
        return path ? std::optional<std::filesystem::path>(resolve(arg, cwd)) : std::nullopt;
    }
    std::string rest = arg.substr(5);
    if (rest.rfind("//", 0) == 0) {
        const auto slash = rest.find('/', 2);
        const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if (slash == std::string::npos || !(host.empty() || host == "localhost"))
            return std::nullopt;
        rest = rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/')
        return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            const char digits[3] = {rest[i + 1], rest[i + 2], '\0'};
            const char byte = static_cast<char>(std::strtol(digits, nullptr, 16));
            if (byte == '\0')
                return std::nullopt;
            path += byte;
            i += 2;
        } else {
            path += rest[i];
        }
    }
    // One address is one path: a decoded line break would make two.
    if (AppBus::controlCharacterIn(path)) {
        std::fprintf(stderr, "PELMORA: %s\n", AppBus::kControlInFileName.data());
        return std::nullopt;
    }
    return std::filesystem::path(path);
}

// The whole text must be one number in the C library's syntax, read in the C locale.
std::optional<double> wholeNumber(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) ||
        text.find('\0') != std::string::npos)
        return std::nullopt;
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    if (!c)
        return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, c);
    freelocale(c);
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return value;
}

// The options the application itself reads, and the ones Qt takes from the same argument vector
// (a session manager restarts programs with "-session ID", for example), with whether the next
// argument is the option's value. "--dump-panels" takes a folder when one follows.
struct KnownOption {
    const char* name;
    bool takesValue;
};
constexpr KnownOption kApplicationOptions[] = {
    {"--background", false}, {"--dump-panels", true}, {"--qa", false}, {"--login-launch", false},
    {"-platform", true}, {"-platformpluginpath", true}, {"-platformtheme", true}, {"-plugin", true},
    {"-qwindowgeometry", true}, {"-qwindowicon", true}, {"-qwindowtitle", true}, {"-session", true},
    {"-display", true}, {"-geometry", true}, {"-name", true}, {"-title", true}, {"-visual", true},
    {"-style", true}, {"-stylesheet", true}, {"-reverse", false}, {"-nograb", false}, {"-dograb", false},
    {"-sync", false}, {"-widgetcount", false}, {"-dialogs", false}, {"-qmljsdebugger", false},
};

const KnownOption* applicationOption(const std::string& arg) {
    const std::string name = arg.substr(0, arg.find('='));
    for (const KnownOption& option : kApplicationOptions)
        if (name == option.name)
            return &option;
    return nullptr;
}

// Firefox starts a native host with exactly two arguments: the absolute path of the host manifest
// it read and the extension's id (an address-like name or a braced UUID). Whether the manifest
// really is ours and names that extension is the host's to check; this only tells the call apart
// from files to open.
bool looksLikeFirefoxHost(const std::vector<std::string>& args) {
    if (args.size() != 3 || args[1].empty() || args[1][0] != '/' || !args[1].ends_with(".json"))
        return false;
    const std::string& id = args[2];
    const auto plain = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '+';
    };
    if (id.size() == 38 && id.front() == '{' && id.back() == '}')
        return std::all_of(id.begin() + 1, id.end() - 1,
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '-'; });
    const auto at = id.find('@');
    return at != std::string::npos && at + 1 < id.size() && id.find('@', at + 1) == std::string::npos &&
           std::all_of(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(at), plain) &&
           std::all_of(id.begin() + static_cast<std::ptrdiff_t>(at) + 1, id.end(), plain);
}

} // namespace

LaunchDecision decideLaunch(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    LaunchDecision decision;
    auto pick = [&](LaunchMode mode) {
        decision.mode = mode;
        return decision;
    };

    if (browser::isChromiumHostCall(args) || looksLikeFirefoxHost(args))
        return pick(LaunchMode::BrowserHost);
    if (present(args, "--probe-screen"))
        return pick(LaunchMode::ProbeScreen);
    if (present(args, "--self-check"))
        return pick(LaunchMode::SelfCheck);
    if (present(args, "--agent-hook"))
        return pick(LaunchMode::AgentHook);
    if (present(args, "--agent-report"))
        return pick(LaunchMode::AgentReport);
    if (auto folder = valueOf(args, "--format-check")) {
        decision.folder = resolve(*folder, cwd);
        return pick(LaunchMode::FormatCheck);
    }
    if (present(args, "--agent-watch")) {
        auto seconds = valueOf(args, "--agent-watch");
        auto number = seconds ? wholeNumber(*seconds) : std::nullopt;
        decision.watchSeconds = number.value_or(300);
        return pick(LaunchMode::AgentWatch);
    }
    if (auto folder = valueOf(args, "--render-icon")) {
        decision.folder = resolve(*folder, cwd);
        return pick(LaunchMode::RenderIcon);
    }
    if (auto folder = valueOf(args, "--render-extension-icons")) {
        decision.folder = resolve(*folder, cwd);
        return pick(LaunchMode::RenderExtensionIcons);
    }

    if (present(args, "--help") || present(args, "-h"))
        return pick(LaunchMode::Help);
    if (present(args, "--version"))
        return pick(LaunchMode::Version);
    // An option's value (a folder after "--dump-panels", an id after "-session") is not an option,
    // and neither is anything after "--".
    std::vector<std::filesystem::path> files;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (auto file = arg.empty() ? std::nullopt : localFile(arg, cwd))
                files.push_back(std::move(*file));
            continue;
        }
        const KnownOption* option = applicationOption(arg);
        if (!option) {
            decision.unknownOption = arg;
            const bool mode = arg == "--format-check" || arg == "--render-icon" || arg == "--render-extension-icons";
            decision.optionError = mode ? arg + " needs a folder" : "unknown option " + arg;
            return pick(LaunchMode::UnknownOption);
        }
        if (option->takesValue && arg.find('=') == std::string::npos && i + 1 < args.size() &&
            args[i + 1].rfind("--", 0) != 0)
            ++i;
    }

    if (present(args, "--dump-panels")) {
        auto folder = valueOf(args, "--dump-panels");
        decision.dumpFolder = folder ? resolve(*folder, cwd) : cwd;
    }
    decision.background = present(args, "--background");
    decision.files = std::move(files);
    return pick(LaunchMode::Application);
}

const char* launchFlag(LaunchMode mode) {
    switch (mode) {
    case LaunchMode::BrowserHost: return "chrome-extension://";
    case LaunchMode::ProbeScreen: return "--probe-screen";
    case LaunchMode::SelfCheck: return "--self-check";
    case LaunchMode::AgentHook: return "--agent-hook";
    case LaunchMode::AgentReport: return "--agent-report";
    case LaunchMode::FormatCheck: return "--format-check";
    case LaunchMode::AgentWatch: return "--agent-watch";
    case LaunchMode::RenderIcon: return "--render-icon";
    case LaunchMode::RenderExtensionIcons: return "--render-extension-icons";
    case LaunchMode::Help: return "--help";
    case LaunchMode::Version: return "--version";
    case LaunchMode::UnknownOption: return "";
    case LaunchMode::Application: return "";
    }
    return "";
}

} // namespace pelmora
