// SPDX-License-Identifier: MIT
#include "agents/AgentRisk.h"

#include "agents/ShellCommands.h"

#include "OstrelCore/JSONSchema.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include <fnmatch.h>

namespace pelmora {

namespace {

namespace fs = std::filesystem;

// A command that had to be cut is never judged harmless.
constexpr std::size_t kLongCommand = 3999;
// ICU's step limit per search (about a millisecond each); a search that runs out counts as a match.
constexpr int32_t kStepLimit = 200;

const std::vector<std::string_view> kCommandPatterns = {
    R"(\b(sudo|doas)\b)",
    R"(\bsu\s+-)",
    R"(\brm\s+(-\S*[rRf]|--recursive|--force))",
    R"(\bfind\b[^;&|]*\s-delete\b)",
    R"(\bxargs\b[^;&]*\brm\b)",
    R"(\bshred\b)",
    R"(\bgit\s+push\b)",
    R"(\bgit\s+reset\s+--hard\b)",
    R"(\bgit\s+clean\s+-\S*f)",
    R"(\bgit\s+branch\s+-D\b)",
    R"(\bgit\s+stash\s+(drop|clear)\b)",
    R"(\bgit\s+filter-(branch|repo)\b)",
    R"(\bgit\s+(checkout|restore)\s+(--\s+)?\.(\s|$|;|&))",
    R"(\bgh\s+(pr\s+merge|release\s+(create|delete|upload)|repo\s+(create|delete|edit|rename))\b)",
    R"(\bgh\s+api\b[^;&|]*(-X|--method)\s*(DELETE|POST|PATCH|PUT)\b)",
    R"(\b(npm|pnpm|yarn|bun)\s+publish\b)",
    R"(\bcargo\s+publish\b)",
    R"(\btwine\s+upload\b)",
    R"(\bgem\s+push\b)",
    R"(\bpod\s+trunk\s+push\b)",
    R"(\b(railway|netlify|fly|flyctl|heroku|firebase|wrangler|vercel)\s+(up|deploy|down|delete|destroy|publish|remove)\b)",
    R"(\bvercel\b[^;&|]*--prod\b)",
    R"(\bkubectl\s+(delete|apply|drain|replace)\b)",
    R"(\bterraform\s+(apply|destroy)\b)",
    R"(\bdocker\s+(rm|rmi|volume\s+rm|system\s+prune)\b)",
    R"(\b(mkfs|fdisk)\b)",
    R"(\bdiskutil\s+(erase|zero|partition|reformat|secureErase))",
    R"(\bdd\b[^;&|]*\bof=)",
    R"(\b(shutdown|reboot|halt)\b)",
    R"(\b(chmod|chown)\s+-R\b)",
    R"(\bchmod\s+[0-7]*777\b)",
    R"(\b(curl|wget)\b[^;&]*\|\s*(sudo\s+)?(ba|z|da|k)?sh\b)",
    R"(\bbase64\s+(-d|-D|--decode)\b[^;&]*\|\s*(ba|z)?sh\b)",
    R"(\beval\b)",
    R"(\bkill\s+-(9|KILL)\b)",
    R"(\b(killall|pkill)\b)",
    R"(\blaunchctl\s+(unload|remove|bootout|disable)\b)",
    R"(\bdefaults\s+delete\b)",
    R"(\bcsrutil\b)",
    R"(\bspctl\s+--master-disable\b)",
    R"(\btccutil\s+reset\b)",
    R"(\bcrontab\s+-r\b)",
    R"(\bsecurity\s+(delete-\S+|dump-keychain|find-(generic|internet)-password\b[^;&|]*\s-w\b))",
    R"(\b(drop\s+(table|database|schema)|truncate\s+table|delete\s+from)\b)",
    R"(>\s*(~|\$HOME)/\.)",
    R"(>\s*/(etc|System|Library|usr|bin|sbin)/)",
    // The same dangers as Linux spells them: services, desktop settings, security modules,
    // disks, the keyring and GnuPG, and the other system folders.
    R"(\bsystemctl\s+(--user\s+)?(stop|disable|mask|kill|revert|poweroff|isolate)\b)",
    R"(\b(gsettings\s+reset(-recursively)?|dconf\s+(reset|write|load))\b)",
    R"(\b(setenforce\s+0|aa-teardown|aa-disable)\b)",
    R"(\b(wipefs|sfdisk|parted|blkdiscard)\b)",
    R"(\bsecret-tool\s+(clear|lookup)\b)",
    R"(\bgpg\b[^;&|]*--(delete-(secret-)?keys?|delete-secret-and-public-keys?|export-secret-keys)\b)",
    R"(>\s*/(boot|lib|lib64|opt|var|srv)/)",
};

const std::vector<std::string_view> kSensitive = {
    "/.ssh/", "/.aws/", "/.gnupg/", "/.kube/", "/.docker/config", "/.claude/settings", "/.ostrel-works/",
    "/Library/Keychains/", "/Library/LaunchAgents/", "/Library/LaunchDaemons/",
    // Keyrings, user services and autostart entries, this program's own settings.
    "/.local/share/keyrings/", "/.config/systemd/", "/.local/share/systemd/", "/.config/autostart/",
    "/.config/PELMORA/",
};

const std::vector<std::string_view> kSensitiveNames = {
    ".zshrc", ".zprofile", ".zshenv", ".bashrc", ".bash_profile", ".profile", ".gitconfig", ".npmrc", ".netrc",
    ".env", ".pypirc",
    // Read at every login; loaded by the shell on entering the folder.
    ".bash_login", ".xprofile", ".xsessionrc", ".pam_environment", ".envrc",
};

// Editors run the tasks listed here, some as soon as the folder is opened.
const std::vector<std::string_view> kTaskFiles = {"/.vscode/tasks.json", "/.zed/tasks.json"};

const std::vector<std::string_view> kSystemFolders = {
    "/etc/", "/System/", "/usr/", "/bin/", "/sbin/", "/private/etc/",
    "/boot/", "/lib/", "/lib32/", "/lib64/", "/opt/", "/var/", "/srv/", "/sys/", "/proc/", "/dev/",
};

const std::vector<std::string_view> kWriters = {"Write", "Edit", "MultiEdit", "NotebookEdit"};

const std::vector<std::string_view> kServiceVerbs = {
    "send", "post", "publish", "delete", "remove", "destroy", "drop", "deploy", "merge",
    "push", "transfer", "pay", "purchase", "invite", "share", "archive", "revoke",
};

const std::vector<std::unique_ptr<icu::RegexPattern>>& compiled() {
    static const auto patterns = [] {
        std::vector<std::unique_ptr<icu::RegexPattern>> out;
        for (std::string_view source : kCommandPatterns) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError error;
            out.emplace_back(icu::RegexPattern::compile(
                icu::UnicodeString::fromUTF8(icu::StringPiece(source.data(), static_cast<int32_t>(source.size()))),
                UREGEX_CASE_INSENSITIVE, error, status));
            if (U_FAILURE(status))
                out.back().reset();
        }
        return out;
    }();
    return patterns;
}

bool commandRisky(const std::string& command) {
    if (ostrel::characterCount(command) > kLongCommand)
        return true;
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(command.data(), static_cast<int32_t>(command.size())));
    for (const auto& pattern : compiled()) {
        if (!pattern)
            return true;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
        if (U_FAILURE(status))
            return true;
        matcher->setTimeLimit(kStepLimit, status);
        const bool found = matcher->find(status);
        if (U_FAILURE(status) || found)
            return true;
    }
    return false;
}

std::string expandTilde(std::string_view path) {
    if (path == "~" || path.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        return std::string(home ? home : "") + std::string(path.substr(1));
    }
    return std::string(path);
}

std::string withoutTrailingSlashes(std::string text) {
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// "." and ".." resolved, doubled and trailing slashes gone, and every symbolic link of the
// part that exists followed: where the file really is.
std::string resolved(const std::string& path, const std::string& base) {
    fs::path candidate(path);
    if (candidate.is_relative() && !base.empty())
        candidate = fs::path(base) / candidate;
    candidate = candidate.lexically_normal();
    if (candidate.is_absolute()) {
        std::error_code error;
        fs::path real = fs::weakly_canonical(candidate, error);
        if (!error)
            candidate = real.lexically_normal();
    }
    return withoutTrailingSlashes(candidate.string());
}

std::string nameOf(const std::string& path) {
    const std::string trimmed = withoutTrailingSlashes(path);
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

bool containsAny(const std::string& text, const std::vector<std::string_view>& fragments) {
    return std::any_of(fragments.begin(), fragments.end(),
                       [&](std::string_view fragment) { return text.find(fragment) != std::string::npos; });
}

bool beginsWithAny(const std::string& text, const std::vector<std::string_view>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return text.starts_with(prefix); });
}

bool sensitiveName(const std::string& name) {
    return std::find(kSensitiveNames.begin(), kSensitiveNames.end(), name) != kSensitiveNames.end() ||
           name.starts_with(".env.");
}

// Under .git/ (hooks and configuration run programs), a folder's .envrc, an editor's task list.
bool runsOnOpen(const std::string& path, bool gitFolderItself) {
    const std::string anchored = path.starts_with('/') ? path : "/" + path;
    if (anchored.find("/.git/") != std::string::npos || (gitFolderItself && anchored.ends_with("/.git")))
        return true;
    const std::string name = nameOf(path);
    if (name == ".envrc" || name.ends_with(".code-workspace"))
        return true;
    // The IDE's run configurations and external tools live in its project folder.
    if (anchored.find("/.idea/") != std::string::npos)
        return true;
    return std::any_of(kTaskFiles.begin(), kTaskFiles.end(),
                       [&](std::string_view file) { return anchored.ends_with(file); });
}

// ------------------------------------------------------------------ commands, word by word

using ShellArguments = std::span<const std::string>;

std::string homeExpanded(const std::string& word) {
    for (std::string_view home : {"~", "$HOME", "${HOME}"})
        if (word == home || word.starts_with(std::string(home) + "/")) {
            const char* value = std::getenv("HOME");
            return std::string(value ? value : "") + word.substr(home.size());
        }
    return word;
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The program a word names: its last path component, in lower case.
std::string programOf(const std::string& word) { return lowered(word.substr(word.rfind('/') + 1)); }

bool shellAssignment(const std::string& word) {
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos || equals == 0 || std::isdigit(static_cast<unsigned char>(word[0])))
        return false;
    return std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(equals), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '+' || c == '[' || c == ']';
    });
}

// Words that come before the program without being one.
bool beforeTheProgram(const std::string& word) {
    static const std::vector<std::string_view> words = {"!", "{", "}", "if", "then", "else", "elif", "do",
                                                        "while", "until", "time", "exec", "command", "builtin",
                                                        "env", "nohup"};
    return shellAssignment(word) || word.starts_with('-') ||
           std::find(words.begin(), words.end(), word) != words.end();
}

// A program chosen only when the line runs (a variable, a substitution, a brace list).
bool programUnknown(const std::string& word) {
    std::string rest = word;
    for (std::string_view home : {"$HOME/", "${HOME}/"})
        if (rest.starts_with(home))
            rest = rest.substr(home.size());
    return rest.find_first_of("$`") != std::string::npos ||
           (rest.starts_with('{') && rest.find(',') != std::string::npos);
}

// A long option that names, or abbreviates as the GNU tools and git allow, one of `names`.
bool longOption(const std::string& arg, std::initializer_list<std::string_view> names) {
    if (!arg.starts_with("--") || arg.size() == 2)
        return false;
    const std::string name = arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
    return !name.empty() && std::any_of(names.begin(), names.end(), [&](std::string_view full) { return full.starts_with(name); });
}

// A descriptor ("2>&1", ">&-"), not a file.
bool onlyDigitsOrDash(const std::string& word) {
    return word == "-" || (!word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// A cluster of short options ("-rf") holding any of `letters`.
bool shortOption(const std::string& arg, std::string_view letters) {
    return arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg.find_first_of(letters, 1) != std::string::npos;
}

bool writtenFileRisky(const std::string& target) {
    const std::string path = homeExpanded(target);
    for (std::string_view harmless : {"/dev/null", "/dev/stdout", "/dev/stderr", "/dev/tty"})
        if (path == harmless)
            return false;
    if (path.starts_with("/dev/fd/"))
        return false;
    const char* home = std::getenv("HOME");
    if (home && *home && path.starts_with(withoutTrailingSlashes(home) + "/."))
        return true;
    if (containsAny(path, kSensitive) || containsAny(path + "/", kSensitive) || sensitiveName(nameOf(path)))
        return true;
    return beginsWithAny(path, kSystemFolders) || beginsWithAny(path + "/", kSystemFolders) || runsOnOpen(path, true);
}

bool rmRisky(ShellArguments args) {
    for (const std::string& arg : args) {
        if (arg == "--")
            return false;
        if (shortOption(arg, "rRf") || longOption(arg, {"recursive", "force", "no-preserve-root"}))
            return true;
    }
    return false;
}

bool gitRisky(ShellArguments args) {
    std::size_t at = 0;
    for (; at < args.size() && args[at].starts_with('-'); ++at) {
        const std::string& option = args[at];
        // Configuration given here may name a program to run (a pager, an ssh command, a hook folder).
        if (option == "-c" || option.starts_with("--config-env") || option.starts_with("--exec-path="))
            return true;
        if (option == "-C" || option == "--git-dir" || option == "--work-tree" || option == "--namespace" ||
            option == "--super-prefix" || option == "--attr-source")
            ++at;
    }
    if (at >= args.size())
        return false;
    const std::string sub = lowered(args[at]);
    const ShellArguments rest = args.subspan(at + 1);
    const auto anyOption = [&](const auto& test) {
        for (const std::string& arg : rest) {
            if (arg == "--")
                return false;
            if (test(arg))
                return true;
        }
        return false;
    };
    if (sub == "push" || sub == "filter-branch" || sub == "filter-repo")
        return true;
    if (sub == "reset")
        return anyOption([](const std::string& arg) { return longOption(arg, {"hard"}); });
    if (sub == "clean")
        return anyOption([](const std::string& arg) { return shortOption(arg, "f") || longOption(arg, {"force"}); });
    if (sub == "branch")
        return anyOption([](const std::string& arg) { return shortOption(arg, "dD") || longOption(arg, {"delete"}); });
    if (sub == "stash") {
        for (const std::string& arg : rest)
            if (!arg.starts_with('-'))
                return arg == "drop" || arg == "clear";
        return false;
    }
    if (sub == "checkout" || sub == "restore")
        return std::any_of(rest.begin(), rest.end(),
                           [](const std::string& arg) { return arg == "." || arg == "./" || arg == ":/"; });
    if (sub == "config") {
        // Writes .git/config, whose settings may run programs; only reading is harmless.
        std::size_t values = 0;
        for (const std::string& arg : rest) {
            if (arg == "get" || arg == "list" || arg == "-l" || longOption(arg, {"get", "get-all", "get-regexp", "list"}))
                return false;
            if (!arg.starts_with('-'))
                ++values;
        }
        return values != 1;
    }
    return false;
}

bool findRisky(ShellArguments args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-delete")
            return true;
        const bool runs = arg == "-exec" || arg == "-execdir" || arg == "-ok" || arg == "-okdir";
        if (runs && i + 1 < args.size()) {
            const std::string program = programOf(args[i + 1]);
            if (program == "rm" || program == "rmdir" || program == "unlink" || program == "shred")
                return true;
        }
        const bool prints = arg == "-fprint" || arg == "-fprint0" || arg == "-fprintf" || arg == "-fls";
        if (prints && i + 1 < args.size() && writtenFileRisky(args[i + 1]))
            return true;
    }
    return false;
}

bool teeRisky(ShellArguments args) {
    bool options = true;
    for (const std::string& arg : args) {
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (options && arg.starts_with('-') && arg.size() > 1)
            continue;
        if (writtenFileRisky(arg))
            return true;
    }
    return false;
}

// A name, or the name followed by a version ("python3.12", "perl5.36").
bool versioned(const std::string& name, std::string_view base) {
    return name.starts_with(base) &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(base.size()), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// Python's options end at the script, the module or "-"; -c brings code.
bool pythonRisky(ShellArguments args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--" || arg == "-" || !arg.starts_with('-'))
            return false;
        if (arg.starts_with("--"))
            continue;
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const char letter = arg[k];
            if (letter == 'c')
                return true;
            if (letter == 'm')
                return false;
            if (letter == 'W' || letter == 'X') {
                if (k + 1 == arg.size())
                    ++i;
                break;
            }
        }
    }
    return false;
}

// Perl and Ruby: code options anywhere before "--"; the letters of `valued` take the rest of
// their cluster as their value.
bool scriptingRisky(ShellArguments args, std::string_view code, std::string_view valued) {
    for (const std::string& arg : args) {
        if (arg == "--")
            return false;
        if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-')
            continue;
        for (std::size_t k = 1; k < arg.size(); ++k) {
            if (code.find(arg[k]) != std::string_view::npos)
                return true;
            if (valued.find(arg[k]) != std::string_view::npos)
                break;
        }
    }
    return false;
}

bool phpRisky(ShellArguments args) {
    for (const std::string& arg : args) {
        if (arg == "--")
            return false;
        for (std::string_view code : {"-r", "-R", "-B", "-E"})
            if (arg.starts_with(code))
                return true;
    }
    return false;
}

// Node and Bun: -e, -p and their long forms before the script.
bool nodeRisky(ShellArguments args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--" || !arg.starts_with('-'))
            return false;
        if (arg.starts_with("--")) {
            const std::string name = arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
            if (name == "eval" || name == "print")
                return true;
            if (arg.find('=') == std::string::npos &&
                (name == "require" || name == "import" || name == "loader" || name == "experimental-loader" ||
                 name == "conditions"))
                ++i;
            continue;
        }
        if (arg.find_first_of("ep", 1) != std::string::npos)
            return true;
        if (arg == "-r" || arg == "-C")
            ++i;
    }
    return false;
}

// Where an interpreter takes the code it runs from.
enum class CodeFrom : std::uint8_t { file, module, input, text, missing };
struct Code {
    CodeFrom from;
    std::string text;
};

bool standardInputFile(const std::string& path) {
    return path == "/dev/stdin" || path == "/dev/fd/0" || path == "/proc/self/fd/0";
}

// The first operand after the options, or its input when there is none or it is "-".
Code scriptOrInput(ShellArguments args, std::size_t at) {
    if (at >= args.size() || args[at] == "-" || standardInputFile(args[at]))
        return {CodeFrom::input, {}};
    return {CodeFrom::file, args[at]};
}

// A shell's options end at the script; -c (also in a cluster, "-lc") takes the first operand
// as the code, -s reads it from the input.
Code shellCode(ShellArguments args) {
    bool command = false, fromInput = false;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--" || arg == "-") {
            ++i;
            break;
        }
        if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '+'))
            break;
        if (arg.starts_with("--")) {
            if (longOption(arg, {"init-command"}))
                return {CodeFrom::missing, {}};
            if (longOption(arg, {"command"}))
                command = true;
            if (arg == "--rcfile" || arg == "--init-file")
                ++i;
            continue;
        }
        if (arg[0] == '-' && arg.find('c', 1) != std::string::npos)
            command = true;
        if (arg[0] == '-' && arg.find('s', 1) != std::string::npos)
            fromInput = true;
        if (arg.back() == 'o' || arg.back() == 'O')
            ++i;
    }
    if (command)
        return i < args.size() ? Code{CodeFrom::text, args[i]} : Code{CodeFrom::missing, {}};
    if (fromInput)
        return {CodeFrom::input, {}};
    return scriptOrInput(args, i);
}

// The options of the other interpreters that take the next word as their value.
bool valuedOption(const std::string& program, const std::string& arg) {
    if (versioned(program, "python") || versioned(program, "pypy"))
        return arg == "-W" || arg == "-X";
    if (program == "node" || program == "nodejs")
        return arg == "-r" || arg == "--require" || arg == "--import" || arg == "--loader" ||
               arg == "--experimental-loader" || arg == "-C" || arg == "--conditions" || arg == "--input-type";
    if (versioned(program, "ruby"))
        return arg == "-I" || arg == "-r" || arg == "-C" || arg == "-E";
    if (versioned(program, "lua") || program == "luajit")
        return arg == "-l";
    return false;
}

// Python, Perl, Ruby, Node, PHP, Lua and the like: code on the command line is judged by the
// checks above; here only whether they read it from a script, a module or their input.
Code interpreterCode(const std::string& program, ShellArguments args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--")
            return scriptOrInput(args, i + 1);
        if (arg == "-" || !arg.starts_with('-') || arg.size() < 2)
            return scriptOrInput(args, i);
        if ((versioned(program, "python") || versioned(program, "pypy")) && arg.starts_with("-m"))
            return {CodeFrom::module, {}};
        if (valuedOption(program, arg))
            ++i;
    }
    return {CodeFrom::input, {}};
}

// Programs that run code they are given as text or on their input.
bool shellProgram(const std::string& program) {
    static const std::vector<std::string_view> shells = {"sh",  "bash", "dash", "zsh",  "ksh",
                                                         "mksh", "ash", "fish", "rbash", "yash"};
    return std::find(shells.begin(), shells.end(), program) != shells.end();
}

bool otherInterpreter(const std::string& program) {
    static const std::vector<std::string_view> plain = {"node", "nodejs", "luajit", "tclsh", "wish", "Rscript",
                                                        "r", "julia", "irb", "guile", "expect", "osascript",
                                                        "jshell", "groovy", "scala", "elixir", "erl"};
    return versioned(program, "python") || versioned(program, "pypy") || versioned(program, "perl") ||
           versioned(program, "ruby") || versioned(program, "php") || versioned(program, "lua") ||
           std::find(plain.begin(), plain.end(), program) != plain.end();
}

struct Scope;
bool lineRisky(const std::string& command, const Scope& scope);

// Where the line's relative paths land, and what they may change without asking.
struct Scope {
    // The project folder, resolved; empty when unknown.
    std::string project;
    // Where a relative path lands; none once a cd went somewhere unknown.
    std::optional<std::string> base;
    // Shells within shells.
    int depth = 0;
    // The shell around takes its input from another command, so what it runs may too.
    bool inputMade = false;
};

// A command's input, counting what it inherits from the shell around it.
ShellCommands::Input inherited(ShellCommands::Input input, const Scope& scope) {
    if (scope.inputMade && !input.text && !input.builtText)
        input.piped = true;
    return input;
}

constexpr int kDeepestLiteral = 4;

// Shell code given as text: harmless only when it is literal (nothing left to expand, nothing
// put in by xargs or find) and harmless itself.
bool literalShellRisky(const std::string& text, const Scope& scope, const ShellCommands::Input& input) {
    if (text.find_first_of("$`") != std::string::npos || text.find("{}") != std::string::npos ||
        scope.depth >= kDeepestLiteral)
        return true;
    Scope inner = scope;
    ++inner.depth;
    inner.inputMade = input.piped || input.builtText || input.substituted;
    return lineRisky(text, inner);
}

bool interpreterRisky(const std::string& program, ShellArguments args, const Scope& scope,
                      const ShellCommands::Input& input) {
    if (versioned(program, "python") || versioned(program, "pypy"))
        return pythonRisky(args);
    if (versioned(program, "perl"))
        return scriptingRisky(args, "eE", "IMmxidDCl0VF");
    if (versioned(program, "ruby"))
        return scriptingRisky(args, "e", "IrCEFKTWix0l");
    if (versioned(program, "php"))
        return phpRisky(args);
    if (program == "node" || program == "nodejs" || program == "bun")
        return nodeRisky(args);
    if (program == "deno") {
        const auto sub = std::find_if(args.begin(), args.end(), [](const std::string& arg) { return !arg.starts_with('-'); });
        return sub != args.end() && *sub == "eval";
    }
    if (shellProgram(program)) {
        const Code code = shellCode(args);
        return code.from == CodeFrom::missing ||
               (code.from == CodeFrom::text && literalShellRisky(code.text, scope, input));
    }
    return false;
}

// The operands of a command: its words that are not options, "--" ending the options.
std::vector<std::string> operands(ShellArguments args, std::initializer_list<std::string_view> valued = {}) {
    std::vector<std::string> out;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (options && arg.size() > 1 && arg[0] == '-') {
            if (std::find(valued.begin(), valued.end(), arg) != valued.end())
                ++i;
            continue;
        }
        out.push_back(arg);
    }
    return out;
}

// The place a copy, move or link lands: -t/--target-directory, else the last operand.
std::vector<std::string> destinations(ShellArguments args) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if ((arg == "-t" || arg == "--target-directory") && i + 1 < args.size())
            out.push_back(args[i + 1]);
        else if (arg.starts_with("--target-directory="))
            out.push_back(arg.substr(arg.find('=') + 1));
        else if (arg.starts_with("-t") && arg.size() > 2 && arg[1] != '-')
            out.push_back(arg.substr(2));
    }
    const std::vector<std::string> named = operands(args, {"-t", "-S", "--suffix"});
    if (!named.empty())
        out.push_back(named.back());
    return out;
}

bool anyWrittenFileRisky(const std::vector<std::string>& paths) {
    return std::any_of(paths.begin(), paths.end(), writtenFileRisky);
}

// Programs that change what they are given in place, so whatever file they touch is changed.
bool inPlaceEditor(const std::string& program, ShellArguments args) {
    const auto any = [&](const auto& test) { return std::any_of(args.begin(), args.end(), test); };
    if (program == "sed" || program == "gsed")
        return any([](const std::string& arg) { return shortOption(arg, "i") || longOption(arg, {"in-place"}); });
    if (versioned(program, "perl"))
        for (const std::string& arg : args) {
            if (arg == "--")
                break;
            // -i takes the rest of its cluster as a suffix, as these letters take a value.
            for (std::size_t k = 1; arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && k < arg.size(); ++k) {
                if (arg[k] == 'i')
                    return true;
                if (std::string_view("IMmxdDCl0VF").find(arg[k]) != std::string_view::npos)
                    break;
            }
        }
    if (program == "awk" || program == "gawk")
        return any([](const std::string& arg) { return arg.find("inplace") != std::string::npos; });
    return program == "ed" || program == "ex" || program == "sponge";
}

// Programs that truncate, delete, copy, move or link onto what they are given: judged as a
// redirection to the same place would be.
bool fileOperationRisky(const std::string& program, ShellArguments args) {
    if (program == "truncate")
        return anyWrittenFileRisky(operands(args, {"-s", "--size", "-r", "--reference"}));
    if (program == "setfacl")
        return anyWrittenFileRisky(operands(args, {"-m", "-x", "-M", "-X"}));
    if (program == "unlink" || program == "rm" || program == "rmdir" || program == "shred" || program == "chmod" ||
        program == "chown" || program == "chgrp")
        return anyWrittenFileRisky(operands(args));
    if (program == "mv")
        return anyWrittenFileRisky(operands(args, {"-t", "-S", "--suffix"})) || anyWrittenFileRisky(destinations(args));
    if (program == "cp" || program == "ln" || program == "install" || program == "rsync" || program == "scp" ||
        program == "link")
        return anyWrittenFileRisky(destinations(args));
    return false;
}

// Syncs that delete at the far end what is missing here.
bool deletingSync(const std::string& program, ShellArguments args) {
    if (program == "rsync")
        return std::any_of(args.begin(), args.end(), [](const std::string& arg) {
            return arg.starts_with("--del") || arg == "--remove-source-files" || arg == "--remove-sent-files";
        });
    if (program == "rclone") {
        const std::vector<std::string> named = operands(args);
        if (named.empty())
            return false;
        static const std::vector<std::string_view> verbs = {"sync", "bisync", "move", "moveto", "delete",
                                                            "deletefile", "purge", "rmdir", "rmdirs", "cleanup"};
        return std::find(verbs.begin(), verbs.end(), named.front()) != verbs.end();
    }
    return false;
}

// systemctl's subcommands that only look.
bool systemctlRisky(ShellArguments args) {
    static const std::vector<std::string_view> looks = {
        "status", "show", "cat", "help", "list-units", "list-unit-files", "list-timers", "list-sockets",
        "list-dependencies", "list-jobs", "list-machines", "list-automounts", "list-paths", "is-active",
        "is-enabled", "is-failed", "is-system-running", "show-environment", "get-default"};
    const std::vector<std::string> named = operands(args, {"-t", "--type", "-p", "--property", "-H", "--host", "-M",
                                                           "--machine", "-n", "--lines", "-o", "--output", "--state"});
    if (named.empty())
        return false;
    return std::find(looks.begin(), looks.end(), lowered(named.front())) == looks.end();
}

// Variables that make the loader or a shell take code from elsewhere into every program run.
bool loaderVariable(const std::string& word) {
    if (!shellAssignment(word))
        return false;
    const std::string name = word.substr(0, word.find('='));
    return name.starts_with("LD_") || name == "GCONV_PATH" || name == "BASH_ENV";
}

// Where keys and passwords live.
bool secretPlace(const std::string& word) {
    static const std::vector<std::string_view> places = {
        ".ssh", ".gnupg", ".aws", "keyrings", ".password-store", ".netrc", ".docker/config", ".kube/config",
        "id_rsa", "id_ed25519", "id_ecdsa", "id_dsa", ".pgpass", ".git-credentials"};
    return std::any_of(places.begin(), places.end(),
                       [&](std::string_view place) { return word.find(place) != std::string::npos; });
}

bool networkProgram(const std::string& program) {
    static const std::vector<std::string_view> programs = {
        "curl", "wget", "scp", "sftp", "ssh", "rsync", "nc", "ncat", "netcat", "socat", "telnet", "ftp", "tftp",
        "http", "https", "xh", "rclone", "aws", "gsutil", "az", "gh", "mail", "sendmail", "mutt", "lftp", "openssl"};
    return std::find(programs.begin(), programs.end(), program) != programs.end();
}

// A key or password read on a line that also reaches the network: they may well be sent.
bool secretsToTheNetwork(const ShellCommands& read) {
    bool secret = false, network = false;
    for (const auto& words : read.commands)
        for (const std::string& word : words) {
            secret = secret || secretPlace(word);
            network = network || networkProgram(programOf(word));
        }
    return secret && network;
}

// ------------------------------------------------------------------ what a command can do

// A program a command runs: the first, and what wrappers (env, nice, timeout, xargs, find's
// -exec …) run in turn. `replaced`: its arguments are filled in from the input or by find.
struct Run {
    std::size_t at;
    std::size_t end;
    bool replaced;
};

bool inList(const std::string& word, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Skips a wrapper's options, `valued` taking the next word; returns where its program stands.
std::size_t pastOptions(const std::vector<std::string>& words, std::size_t i,
                        std::initializer_list<std::string_view> valued) {
    while (i < words.size() && words[i].starts_with('-') && words[i].size() > 1) {
        if (words[i] == "--")
            return i + 1;
        if (inList(words[i], valued))
            ++i;
        ++i;
    }
    return i;
}

std::vector<Run> programsRun(const std::vector<std::string>& words) {
    std::vector<Run> runs;
    bool replaced = false;
    std::size_t i = 0;
    while (i < words.size()) {
        while (i < words.size() &&
               (shellAssignment(words[i]) || inList(words[i], {"!", "{", "}", "if", "then", "else", "elif", "do",
                                                               "while", "until", "time", "nohup", "builtin",
                                                               "command", "exec", "setsid", "unbuffer"})))
            i = words[i] == "time" || words[i] == "command" || words[i] == "exec" ? pastOptions(words, i + 1, {"-a"})
                                                                                   : i + 1;
        if (i >= words.size())
            break;
        const std::string program = programOf(words[i]);
        runs.push_back({i, words.size(), replaced});
        if (program == "env") {
            i = pastOptions(words, i + 1, {"-u", "--unset", "-C", "--chdir", "-S", "--split-string"});
        } else if (program == "nice") {
            i = pastOptions(words, i + 1, {"-n", "--adjustment"});
        } else if (program == "ionice") {
            i = pastOptions(words, i + 1, {"-c", "--class", "-n", "--classdata"});
        } else if (program == "stdbuf" || program == "nohup" || program == "setsid") {
            i = pastOptions(words, i + 1, {"-i", "-o", "-e"});
        } else if (program == "timeout") {
            i = pastOptions(words, i + 1, {"-s", "--signal", "-k", "--kill-after"}) + 1;
        } else if (program == "chrt" || program == "taskset") {
            i = pastOptions(words, i + 1, {}) + 1;
        } else if (program == "xargs") {
            i = pastOptions(words, i + 1,
                            {"-a", "--arg-file", "-d", "--delimiter", "-E", "-I", "-L", "-n", "--max-args", "-P",
                             "--max-procs", "-s", "--max-chars", "--process-slot-var"});
            replaced = true;
        } else if (program == "find") {
            // Each -exec runs a program of its own, up to ";" or "+".
            std::vector<Run> found;
            for (std::size_t k = i + 1; k < words.size(); ++k)
                if (inList(words[k], {"-exec", "-execdir", "-ok", "-okdir"}) && k + 1 < words.size()) {
                    std::size_t end = k + 1;
                    while (end < words.size() && words[end] != ";" && words[end] != "+")
                        ++end;
                    if (end > k + 1)
                        found.push_back({k + 1, end, true});
                    k = end;
                }
            runs.insert(runs.end(), found.begin(), found.end());
            break;
        } else {
            break;
        }
    }
    return runs;
}

// The home folder, without its trailing slashes; empty when unknown.
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? withoutTrailingSlashes(home) : std::string();
}

bool within(const std::string& path, const std::string& folder) {
    if (folder.empty())
        return false;
    if (folder == "/")
        return path.starts_with('/');
    return path == folder || path.starts_with(folder + "/");
}

const std::vector<std::string_view> kKeyNames = {"id_rsa",      "id_ed25519", "id_ecdsa", "id_dsa",
                                                 ".pgpass",     ".git-credentials", ".password-store"};

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool globMatches(const std::string& pattern, std::string_view text) {
    return ::fnmatch(pattern.c_str(), std::string(text).c_str(), FNM_PERIOD) == 0;
}

// A pattern the shell expands: could it name a secret place, or a folder holding one?
bool globReachesSecret(const std::string& path) {
    const std::vector<std::string> parts = components(path);
    for (std::string_view fragment : kSensitive) {
        const std::vector<std::string> wanted = components(std::string(fragment));
        for (std::size_t from = 0; from < parts.size(); ++from) {
            std::size_t k = 0;
            while (k < wanted.size() && from + k < parts.size() && globMatches(parts[from + k], wanted[k]))
                ++k;
            if (k == wanted.size() || (k > 0 && from + k == parts.size()))
                return true;
        }
    }
    // A name made of wildcards alone ("*") says nothing of which names it means.
    if (parts.empty() || std::count_if(parts.back().begin(), parts.back().end(),
                                       [](char c) { return std::string_view("*?[]").find(c) == std::string_view::npos; }) < 2)
        return false;
    for (const auto* names : {&kSensitiveNames, &kKeyNames})
        for (std::string_view name : *names)
            if (globMatches(parts.back(), name))
                return true;
    return globMatches(parts.back(), ".env.x");
}

// A word that names a place keys, passwords or settings live: as the Read tool's check sees
// them, with ~, $HOME and patterns expanded.
bool namesSecret(const std::string& word) {
    for (const std::string& part : {word, word.substr(word.find('=') == std::string::npos ? 0 : word.find('=') + 1)}) {
        const std::string path = homeExpanded(part);
        if (containsAny(path, kSensitive) || containsAny(path + "/", kSensitive) || sensitiveName(nameOf(path)) ||
            containsAny(path, kKeyNames))
            return true;
        if (path.find_first_of("*?[") != std::string::npos && globReachesSecret(path))
            return true;
    }
    return false;
}

// Programs that look only at names, never into files.
bool namesOnly(const std::string& program) {
    return inList(program, {"ls", "stat", "du", "cd", "pushd", "test", "[", "realpath", "readlink", "basename",
                            "dirname", "which", "type"});
}

// Programs that read whole folders, with the options that make them do so (none: always).
bool readsFolders(const std::string& program, ShellArguments args) {
    const auto any = [&](std::string_view letters, std::initializer_list<std::string_view> names) {
        return std::any_of(args.begin(), args.end(), [&](const std::string& arg) {
            return shortOption(arg, letters) || longOption(arg, names);
        });
    };
    if (inList(program, {"tar", "bsdtar", "zip", "7z", "7za", "rsync", "rclone", "rg", "ag", "ack", "restic",
                         "borg", "find"}))
        return true;
    if (program == "cp" || program == "scp")
        return any("rRa", {"recursive", "archive"});
    if (program == "grep" || program == "egrep" || program == "fgrep")
        return any("rR", {"recursive", "dereference-recursive"});
    return false;
}

// The home folder or a folder above it, where secrets lie below.
bool holdsSecrets(const std::string& word, const Scope& scope) {
    const std::string home = homeFolder();
    std::string path = homeExpanded(word);
    if (home.empty() || path.empty() || path.find_first_of("$`") != std::string::npos)
        return false;
    if (!path.starts_with('/')) {
        if (!scope.base)
            return false;
        path = *scope.base + "/" + path;
    }
    const std::string place = resolved(path, {});
    return place == "/" || within(home, place);
}

std::string writeResolved(const std::string& path, const Scope& scope) {
    if (path.starts_with('/'))
        return resolved(path, {});
    return scope.base ? resolved(path, *scope.base) : std::string();
}

// A place a command writes, moves, deletes, extracts or links that lies outside the project
// folder and the temporary folders.
bool landsOutside(const std::string& target, const Scope& scope) {
    const std::string path = homeExpanded(target);
    if (inList(path, {"/dev/null", "/dev/stdout", "/dev/stderr", "/dev/tty", "/dev/zero"}) ||
        path.starts_with("/dev/fd/") || onlyDigitsOrDash(path))
        return false;
    if (path.find_first_of("$`") != std::string::npos)
        return true;
    const std::string place = writeResolved(path, scope);
    if (place.empty())
        return true;
    if (within(place, scope.project))
        return false;
    // A home folder that lies in a temporary folder is still the home folder.
    const std::string home = homeFolder();
    if (!home.empty() && within(place, resolved(home, {})))
        return true;
    std::vector<std::string> temporary = {"/tmp", "/var/tmp"};
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp && std::string_view(tmp).starts_with('/'))
        temporary.push_back(tmp);
    return std::none_of(temporary.begin(), temporary.end(),
                        [&](const std::string& folder) { return within(place, resolved(folder, {})); });
}

// Another machine's path ("host:path", "user@host:path"), which nothing here writes.
bool remotePath(const std::string& word) {
    const std::size_t colon = word.find(':');
    return colon != std::string::npos && colon > 0 && word.find('/') > colon && !word.starts_with('.');
}

std::optional<std::string> optionValue(ShellArguments args, std::size_t& i, std::string_view shortName,
                                       std::string_view longName) {
    const std::string& arg = args[i];
    if ((arg == shortName || arg == longName) && i + 1 < args.size())
        return args[++i];
    if (!longName.empty() && arg.starts_with(std::string(longName) + "="))
        return arg.substr(longName.size() + 1);
    if (!shortName.empty() && shortName.size() == 2 && arg.size() > 2 && arg.starts_with(shortName) &&
        !arg.starts_with("--"))
        return arg.substr(2);
    return std::nullopt;
}

// Where tar writes: the folder it extracts into, or the archive it makes.
std::vector<std::string> tarWrites(ShellArguments args) {
    bool extract = false, create = false;
    std::vector<std::string> folders, archives;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool cluster = (arg.size() > 1 && arg[0] == '-' && arg[1] != '-') || (i == 0 && !arg.starts_with('-'));
        if (cluster) {
            const std::string_view letters = std::string_view(arg).substr(arg[0] == '-' ? 1 : 0);
            extract = extract || letters.find('x') != std::string_view::npos;
            create = create || letters.find_first_of("cruA") != std::string_view::npos;
            // In a cluster, -f and -C take the next word, or the rest when they come last.
            for (std::size_t k = 0; k < letters.size(); ++k)
                if (letters[k] == 'f' || letters[k] == 'C') {
                    std::string value = k + 1 < letters.size() && arg[0] == '-' ? std::string(letters.substr(k + 1))
                                                                                : (i + 1 < args.size() ? args[++i] : "");
                    (letters[k] == 'f' ? archives : folders).push_back(value);
                    break;
                }
            continue;
        }
        extract = extract || inList(arg, {"--extract", "--get"});
        create = create || inList(arg, {"--create", "--append", "--update", "--concatenate"});
        if (auto value = optionValue(args, i, "", "--directory"))
            folders.push_back(*value);
        else if (auto file = optionValue(args, i, "", "--file"))
            archives.push_back(*file);
    }
    std::vector<std::string> out;
    if (extract)
        out = folders.empty() ? std::vector<std::string>{"."} : folders;
    if (create)
        out.insert(out.end(), archives.begin(), archives.end());
    return out;
}

// The places a program writes, moves, deletes, extracts into or links, from its arguments.
std::vector<std::string> placesWritten(const std::string& program, ShellArguments args) {
    std::vector<std::string> out;
    const auto add = [&](const std::vector<std::string>& more) { out.insert(out.end(), more.begin(), more.end()); };
    if (inList(program, {"rm", "rmdir", "unlink", "shred", "chmod", "chown", "chgrp", "chattr", "tee", "ed", "ex",
                         "sponge", "gzip", "gunzip", "bzip2", "bunzip2", "xz", "unxz", "zstd", "unzstd", "lz4",
                         "compress", "uncompress"}))
        add(operands(args));
    else if (program == "truncate")
        add(operands(args, {"-s", "--size", "-r", "--reference"}));
    else if (program == "touch")
        add(operands(args, {"-r", "--reference", "-d", "--date", "-t"}));
    else if (program == "mkdir")
        add(operands(args, {"-m", "--mode"}));
    else if (program == "setfacl")
        add(operands(args, {"-m", "-x", "-M", "-X"}));
    else if (program == "mv")
        add(operands(args, {"-t", "-S", "--suffix"})), add(destinations(args));
    else if (inList(program, {"cp", "ln", "link", "install", "rsync", "scp"}))
        add(destinations(args));
    else if (program == "tar" || program == "bsdtar")
        add(tarWrites(args));
    else if (program == "unzip") {
        std::string folder = ".";
        for (std::size_t i = 0; i < args.size(); ++i)
            if (auto value = optionValue(args, i, "-d", ""))
                folder = *value;
        out.push_back(folder);
    } else if (program == "7z" || program == "7za" || program == "7zr") {
        const std::vector<std::string> named = operands(args);
        if (!named.empty() && (named[0] == "x" || named[0] == "e")) {
            std::string folder = ".";
            for (const std::string& arg : args)
                if (arg.starts_with("-o"))
                    folder = arg.substr(2);
            out.push_back(folder);
        } else if (named.size() > 1) {
            out.push_back(named[1]);
        }
    } else if (program == "wget") {
        std::string folder = ".";
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (auto value = optionValue(args, i, "-O", "--output-document"))
                out.push_back(*value);
            else if (auto prefix = optionValue(args, i, "-P", "--directory-prefix"))
                folder = *prefix;
        }
        out.push_back(folder);
    } else if (program == "curl") {
        for (std::size_t i = 0; i < args.size(); ++i)
            if (auto value = optionValue(args, i, "", "--output-dir"))
                out.push_back(*value);
            else if (auto dump = optionValue(args, i, "-D", "--dump-header"))
                out.push_back(*dump);
            else if (auto jar = optionValue(args, i, "-c", "--cookie-jar"))
                out.push_back(*jar);
    } else if (program == "dd") {
        for (const std::string& arg : args)
            if (arg.starts_with("of="))
                out.push_back(arg.substr(3));
    } else if (program == "git") {
        const std::vector<std::string> named = operands(args, {"-C", "-c", "--git-dir", "--work-tree", "-b",
                                                               "--branch", "--depth", "-o", "--origin"});
        if (named.size() == 3 && named[0] == "clone")
            out.push_back(named[2]);
    }
    if ((program == "sed" || program == "gsed" || versioned(program, "perl") || program == "awk" || program == "gawk") &&
        inPlaceEditor(program, args))
        add(operands(args, {"-e", "-f", "--expression", "--file", "-i"}));
    // Most programs take their output file as -o or --output.
    for (std::size_t i = 0; i < args.size(); ++i)
        if (auto value = optionValue(args, i, "-o", "--output"); value && !value->starts_with('-'))
            out.push_back(*value);
    return out;
}

// Programs that add, change or remove scheduled jobs and services.
bool schedulesRisky(const std::string& program, ShellArguments args) {
    const std::vector<std::string> named = operands(args, {"-u"});
    if (program == "crontab")
        return !(named.empty() && std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "-l"; }));
    if (program == "at" || program == "batch")
        return std::none_of(args.begin(), args.end(), [](const std::string& a) { return a == "-l" || a == "-c"; });
    if (program == "atrm")
        return true;
    if (program == "launchctl")
        return named.empty() || !inList(named[0], {"list", "print", "help", "version", "blame", "print-disabled"});
    return false;
}

// Variables whose value git, ssh or a pager runs as a command.
bool runnerVariableRisky(const std::string& word, const Scope& scope) {
    if (!shellAssignment(word))
        return false;
    const std::string name = word.substr(0, word.find('='));
    const std::string value = word.substr(word.find('=') + 1);
    if (!inList(name, {"GIT_SSH_COMMAND", "GIT_SSH", "GIT_PAGER", "PAGER", "GIT_EDITOR", "EDITOR", "VISUAL",
                       "GIT_EXTERNAL_DIFF", "GIT_ASKPASS", "SSH_ASKPASS", "PROMPT_COMMAND", "LESSOPEN",
                       "GIT_PROXY_COMMAND", "GIT_SEQUENCE_EDITOR"}))
        return false;
    return !value.empty() && literalShellRisky(value, scope, {});
}

// Awk runs commands through system(), pipes and getline, and writes files with print >.
bool awkRisky(const std::string& program, ShellArguments args) {
    if (!inList(program, {"awk", "gawk", "mawk", "nawk", "busybox"}))
        return false;
    return std::any_of(args.begin(), args.end(), [](const std::string& arg) {
        return arg.find("system") != std::string::npos || arg.find("getline") != std::string::npos ||
               arg.find('|') != std::string::npos || arg.find("> \"") != std::string::npos ||
               arg.find(">\"") != std::string::npos;
    });
}

// What a program does with its input when that is the code it runs.
bool fedCode(const std::string& program, ShellArguments args, const ShellCommands::Input& input, const Scope& scope) {
    Code code{CodeFrom::file, {}};
    if (shellProgram(program))
        code = shellCode(args);
    else if (otherInterpreter(program))
        code = interpreterCode(program, args);
    else if (program == "source" || program == ".")
        code = scriptOrInput(args, 0).from == CodeFrom::input ? Code{CodeFrom::input, {}} : Code{CodeFrom::file, {}};
    else
        return false;
    // A script made by another command, <( … ).
    if (input.substituted)
        return true;
    if (code.from == CodeFrom::file && code.text.find_first_of("$`") != std::string::npos)
        return true;
    if (code.from != CodeFrom::input)
        return false;
    if (input.piped || input.builtText)
        return true;
    if (input.text)
        return !shellProgram(program) || literalShellRisky(*input.text, scope, {});
    return false;
}

// One simple command, its options wherever they stand. Every word is tried as the program,
// so what a wrapper (env, xargs, timeout, ssh …) runs is judged too.
bool simpleCommandRisky(const std::vector<std::string>& words, const ShellCommands::Input& input, const Scope& scope) {
    if (std::any_of(words.begin(), words.end(), loaderVariable))
        return true;
    std::size_t start = 0;
    while (start < words.size() && beforeTheProgram(words[start]))
        ++start;
    if (start < words.size() && programUnknown(words[start]))
        return true;
    for (const std::string& word : words) {
        if (word.find_first_of("*?") != std::string::npos)
            continue;
        const std::size_t equals = word.find('=');
        if (runsOnOpen(homeExpanded(word), false) ||
            (equals != std::string::npos && runsOnOpen(homeExpanded(word.substr(equals + 1)), false)))
            return true;
    }
    const ShellArguments all(words);
    for (std::size_t i = start; i < words.size(); ++i) {
        if (words[i].starts_with('-'))
            continue;
        const std::string program = programOf(words[i]);
        const ShellArguments args = all.subspan(i + 1);
        if ((program == "rm" && rmRisky(args)) || (program == "git" && gitRisky(args)) ||
            (program == "find" && findRisky(args)) || (program == "tee" && teeRisky(args)) ||
            (program == "systemctl" && systemctlRisky(args)) || program == "systemd-run" ||
            fileOperationRisky(program, args) || deletingSync(program, args) ||
            interpreterRisky(program, args, scope, inherited(input, scope)))
            return true;
    }
    // What the programs it runs can do, whatever their names.
    const std::vector<Run> runs = programsRun(words);
    const bool onlyNames = !runs.empty() && namesOnly(programOf(words[runs.front().at])) && runs.size() == 1;
    if (!onlyNames && std::any_of(words.begin(), words.end(), namesSecret))
        return true;
    if (std::any_of(words.begin(), words.end(), [&](const std::string& word) { return runnerVariableRisky(word, scope); }))
        return true;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        const std::string program = programOf(words[run.at]);
        const ShellArguments args = all.subspan(run.at + 1, run.end - run.at - 1);
        if (programUnknown(words[run.at]) || schedulesRisky(program, args) || awkRisky(program, args))
            return true;
        // Only the last program of a chain of wrappers takes the input; xargs and find give theirs none.
        const bool last = r + 1 == runs.size() || runs[r + 1].replaced != run.replaced || run.replaced;
        if (last && fedCode(program, args, run.replaced ? ShellCommands::Input{} : inherited(input, scope), scope))
            return true;
        if (run.replaced && (shellProgram(program) || otherInterpreter(program)) && args.empty())
            return true;
        const std::vector<std::string> written = placesWritten(program, args);
        if (std::any_of(written.begin(), written.end(), [&](const std::string& place) {
                return !remotePath(place) && (landsOutside(place, scope) || writtenFileRisky(place));
            }))
            return true;
        if (readsFolders(program, args)) {
            const std::vector<std::string> named = operands(args);
            if (std::any_of(named.begin(), named.end(), [&](const std::string& w) { return holdsSecrets(w, scope); }))
                return true;
        }
    }
    return false;
}

// Where a cd leads; none when only the running line knows.
std::optional<std::string> changedFolder(const std::vector<std::string>& words, const Scope& scope) {
    const std::vector<std::string> named = operands(ShellArguments(words).subspan(1));
    const std::string target = named.empty() ? std::string("~") : named.front();
    const std::string path = homeExpanded(target);
    if (target == "-" || path.find_first_of("$`*?") != std::string::npos)
        return std::nullopt;
    if (path.starts_with('/'))
        return resolved(path, {});
    return scope.base ? std::optional<std::string>(resolved(path, *scope.base)) : std::nullopt;
}

bool shellWordsRisky(const std::string& command, const Scope& outer) {
    const ShellCommands read = ShellCommands::read(command);
    if (read.unreadable || read.inputs.size() != read.commands.size())
        return true;
    Scope scope = outer;
    for (std::size_t i = 0; i < read.commands.size(); ++i) {
        const std::vector<std::string>& words = read.commands[i];
        if (simpleCommandRisky(words, read.inputs[i], scope))
            return true;
        // Later relative paths land where a cd went.
        const std::string program = programOf(words.front());
        if (program == "cd" || program == "pushd")
            scope.base = changedFolder(words, scope);
        else if (program == "popd")
            scope.base.reset();
    }
    return std::any_of(read.writes.begin(), read.writes.end(),
                       [&](const std::string& place) { return writtenFileRisky(place) || landsOutside(place, scope); }) ||
           std::any_of(read.reads.begin(), read.reads.end(), namesSecret) || secretsToTheNetwork(read);
}

bool lineRisky(const std::string& command, const Scope& scope) {
    return commandRisky(command) || shellWordsRisky(command, scope);
}

// A word with its brace lists spelled out ("*.{ts,tsx}": "*.ts", "*.tsx"); none when there
// would be too many.
std::vector<std::string> alternatives(const std::string& pattern) {
    constexpr std::size_t kMost = 64;
    std::vector<std::string> out, work{pattern};
    while (!work.empty()) {
        if (out.size() + work.size() > kMost)
            return {};
        const std::string text = work.back();
        work.pop_back();
        const std::size_t close = text.find('}');
        const std::size_t open = close == std::string::npos ? std::string::npos : text.rfind('{', close);
        if (open == std::string::npos) {
            out.push_back(text);
            continue;
        }
        const std::string head = text.substr(0, open), body = text.substr(open + 1, close - open - 1),
                          tail = text.substr(close + 1);
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = std::min(body.find(',', start), body.size());
            work.push_back(head + body.substr(start, comma - start) + tail);
            if (comma == body.size())
                break;
            start = comma + 1;
        }
    }
    return out;
}

// ------------------------------------------------------------------ what is known to stay harmless
//
// Auto-allow lets a line through only when every part of it is understood and known to stay
// harmless: each program is one of the table below, its arguments pass that row's rule, every
// file it reads holds no secret, every file it writes lies in the project (or a temporary
// folder). Anything else waits for the person.

using Words = std::vector<std::string>;

bool anyOf(const std::string& word, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// A short option cluster or a long option.
bool option(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// A word the shell may expand to other names: bash's patterns and brace lists, zsh's ^ and x~y.
bool patterned(const std::string& text) {
    return text.find_first_of("*?[{}^") != std::string::npos || text.find('~', 1) != std::string::npos;
}

// "--name=value": the value; none for other words.
std::optional<std::string> longValue(const std::string& word) {
    if (!word.starts_with("--") || word.find('=') == std::string::npos)
        return std::nullopt;
    return word.substr(word.find('=') + 1);
}

// The value an option carries in the same word: "--out=x", "-o=x" and, for a place, "-I/usr/include".
std::optional<std::string> attachedValue(const std::string& word) {
    if (!option(word))
        return std::nullopt;
    if (const std::size_t equals = word.find('='); equals != std::string::npos)
        return word.substr(equals + 1);
    if (!word.starts_with("--"))
        if (const std::size_t place = word.find_first_of("/~"); place != std::string::npos)
            return word.substr(place);
    return std::nullopt;
}

// A word that names a place rather than a plain value.
bool pathLike(const std::string& word) {
    return word.starts_with('/') || word.starts_with('~') || word.starts_with("..") ||
           word.find("/..") != std::string::npos || word.starts_with("./") || word == ".";
}

const std::vector<std::string_view> kKeyParts = {"TOKEN", "SECRET", "PASSWORD", "PASSWD", "CREDENTIAL",
                                                 "AUTH",  "COOKIE", "PRIVATE",  "APIKEY", "PASSPHRASE"};

// A variable whose name says it holds a key or a password.
bool keyName(const std::string& name) {
    const std::string upper = [&] {
        std::string out = name;
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return out;
    }();
    if (std::any_of(kKeyParts.begin(), kKeyParts.end(), [&](std::string_view part) { return upper.find(part) != std::string::npos; }))
        return true;
    for (std::size_t start = 0; start <= upper.size();) {
        const std::size_t end = std::min(upper.find('_', start), upper.size());
        const std::string part = upper.substr(start, end - start);
        if (part == "KEY" || part == "KEYS" || part == "PASS")
            return true;
        start = end + 1;
    }
    return false;
}

// Variables that only change a program's language, colours, verbosity or parallelism.
bool harmlessVariable(const std::string& name, const std::string& value) {
    // A value that a later expansion could run or index with.
    if (value.find_first_of("$`[]()\\'\"") != std::string::npos)
        return false;
    static const std::vector<std::string_view> names = {
        "LANG", "LANGUAGE", "TZ", "TERM", "NO_COLOR", "FORCE_COLOR", "CLICOLOR", "CLICOLOR_FORCE", "COLUMNS", "LINES",
        "CI", "DEBUG", "VERBOSE", "NODE_ENV", "RUST_BACKTRACE", "RUST_LOG", "CARGO_TERM_COLOR", "PYTHONUNBUFFERED",
        "PYTHONDONTWRITEBYTECODE", "PYTHONHASHSEED", "CTEST_OUTPUT_ON_FAILURE", "CTEST_PARALLEL_LEVEL",
        "CMAKE_BUILD_PARALLEL_LEVEL", "CMAKE_BUILD_TYPE", "GTEST_FILTER", "GTEST_COLOR", "GTEST_BRIEF",
        "QT_QPA_PLATFORM", "QT_LOGGING_RULES", "CGO_ENABLED", "GOOS", "GOARCH", "JOBS"};
    if (name.starts_with("LC_") || std::find(names.begin(), names.end(), name) != names.end())
        return true;
    // A compiler named plainly, not a program put somewhere.
    if (anyOf(name, {"CC", "CXX"})) {
        static const std::vector<std::string_view> compilers = {"gcc", "g++", "cc", "c++", "clang", "clang++"};
        const std::string base = value.substr(0, value.find('-'));
        return value.find_first_of("/ ;|&$`") == std::string::npos &&
               std::find(compilers.begin(), compilers.end(), base) != compilers.end();
    }
    return false;
}

struct Judge;
struct Call;
using Rule = bool (*)(Judge&, const Call&);

// One row of the table: the programs it covers, what it lets them do, and its check.
struct KnownProgram {
    std::string_view programs;
    std::string_view rule;
    Rule check;
    // Any word may stand here, a variable too (the program only prints or compares).
    bool anyWords = false;
    // Safe to be handed file names by xargs (it only reads or shows them).
    bool takesNames = false;
};

const KnownProgram* knownProgram(const std::string& name);

// A command as a row of the table sees it.
struct Call {
    std::string program;
    Words args;
    // Its input: the output of `previous`, a file, a here-document or here-string.
    bool input = false;
    const ShellLine::Command* previous = nullptr;
    // Some word holds $(cat <<'EOF' …): only a commit message may.
    std::vector<bool> substituted;
};

bool npxRule(Judge& judge, const Call& call);

struct Judge {
    std::string project;
    std::string home;
    // Where the command being judged may run, so where its relative paths may land.
    std::vector<std::string> bases;
    // Every folder the line may have run in so far.
    std::vector<std::string> seen;
    // Where a cd being judged leads, once it succeeds.
    std::optional<std::vector<std::string>> moved;
    // Files brought (downloaded, copied, written from the line's text) and folders filled
    // (extracted into, cloned into, downloaded into) on the line.
    std::vector<std::string> written;
    std::vector<std::string> filled;
    // Scripts and programs of the project the line runs.
    std::vector<std::string> ran;

    std::vector<std::string> places(const std::string& word) const {
        std::string path = homeExpanded(word);
        if (path.starts_with('~'))
            path = home + path.substr(1);
        std::vector<std::string> out;
        if (path.starts_with('/')) {
            out.push_back(resolved(path, {}));
            return out;
        }
        for (const std::string& base : bases)
            out.push_back(resolved(path, base));
        return out;
    }

    bool inside(const std::string& word) const {
        const std::vector<std::string> all = places(word);
        return std::all_of(all.begin(), all.end(), [&](const std::string& place) { return within(place, project); });
    }

    // A home folder, this user's or another's, that `place` lies in.
    std::string homeOf(const std::string& place) const {
        if (!home.empty() && within(place, home))
            return home;
        if (within(place, "/root"))
            return "/root";
        if (place.starts_with("/home/")) {
            const std::size_t slash = place.find('/', 6);
            return slash == std::string::npos ? place : place.substr(0, slash);
        }
        return {};
    }

    // Where keys, passwords, browsers' profiles, this program's data or another process's
    // environment may be read.
    bool secretPlace(const std::string& place) const {
        if (containsAny(place, kSensitive) || containsAny(place + "/", kSensitive) || sensitiveName(nameOf(place)) ||
            containsAny(place, kKeyNames))
            return true;
        const std::string folder = homeOf(place);
        const bool project = within(place, this->project) && !within(folder, this->project) && this->project != folder;
        if (!folder.empty() && !project) {
            const std::vector<std::string> parts = components(place.substr(folder.size()));
            if (!parts.empty() && parts.front() == "snap")
                return true;
            if (std::any_of(parts.begin(), parts.end(), [](const std::string& part) { return part.starts_with('.'); }))
                return true;
        }
        for (const char* variable : {"PELMORA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            if (const char* value = std::getenv(variable); value && *value == '/') {
                const std::string own = resolved(std::string(value) + (std::string_view(variable) == "PELMORA_HOME" ? "" : "/PELMORA"), {});
                if (within(place, own))
                    return true;
            }
        // The system's own passwords and keys, readable where the agent runs as root.
        for (const char* system : {"/etc/shadow", "/etc/shadow-", "/etc/gshadow", "/etc/gshadow-", "/etc/sudoers",
                                   "/etc/sudoers.d", "/etc/ssl/private", "/etc/security/opasswd"})
            if (within(place, system))
                return true;
        if (within(place, "/etc/ssh") && nameOf(place).starts_with("ssh_host_"))
            return true;
        if (within(place, "/proc"))
            return !anyOf(place, {"/proc/cpuinfo", "/proc/meminfo", "/proc/loadavg", "/proc/uptime", "/proc/version",
                                  "/proc/stat", "/proc/mounts", "/proc/filesystems"});
        if (within(place, "/dev"))
            return !anyOf(place, {"/dev/null", "/dev/zero", "/dev/urandom", "/dev/random", "/dev/stdin", "/dev/fd/0"});
        return false;
    }

    // A file or folder read; `whole`: its folders are read through.
    bool read(const std::string& word, bool whole = false) const {
        if (word == "-")
            return true;
        if (namesSecret(word))
            return false;
        for (const std::string& place : places(word)) {
            if (patterned(word) && (!within(place, project) || globReachesSecret(place)))
                return false;
            if (secretPlace(place))
                return false;
            // A folder read through outside the project may hold anything.
            if (whole && !within(place, project))
                return false;
        }
        return true;
    }

    // A file written, moved, deleted, extracted into or linked.
    bool write(const std::string& word) {
        if (anyOf(word, {"/dev/null", "/dev/stdout", "/dev/stderr", "-"}))
            return true;
        const std::string expanded = homeExpanded(word).starts_with('~') ? home + homeExpanded(word).substr(1) : homeExpanded(word);
        if (writtenFileRisky(expanded))
            return false;
        for (const std::string& place : places(word)) {
            Scope scope;
            scope.project = project;
            scope.base = place;
            if (landsOutside(place, scope) || writtenFileRisky(place) || runsOnOpen(place, true))
                return false;
        }
        return true;
    }

    // A file written with what comes from elsewhere: a download, a copy, the line's own text.
    bool bring(const std::string& word) {
        if (!write(word))
            return false;
        const std::vector<std::string> all = places(word);
        written.insert(written.end(), all.begin(), all.end());
        return true;
    }

    bool fill(const std::string& folder) {
        if (!bring(folder))
            return false;
        const std::vector<std::string> all = places(folder);
        filled.insert(filled.end(), all.begin(), all.end());
        return true;
    }

    // A script or program of the project, run.
    bool run(const std::string& word) {
        if (word == "-" || patterned(word) || !inside(word))
            return false;
        const std::vector<std::string> all = places(word);
        ran.insert(ran.end(), all.begin(), all.end());
        return true;
    }

    // The words of a build, test or lint tool, or a script's arguments: any may be a place the
    // tool writes or whose code (a configuration, a plugin, a test) it loads, so every place lies
    // in the project, not under .git/ or in a file that runs on opening the folder.
    bool projectWords(const Words& words) {
        for (const std::string& word : words) {
            std::optional<std::string> value = attachedValue(word);
            if (!value && !option(word) && word.find('=') != std::string::npos)
                value = word.substr(word.find('=') + 1);
            const std::string* places[] = {value ? &*value : nullptr, option(word) ? nullptr : &word};
            for (const std::string* named : places) {
                if (!named)
                    continue;
                if ((pathLike(*named) && !inside(*named)) || !write(*named) || !read(*named))
                    return false;
            }
            // Places inside a longer text, such as a configuration given inline as JSON.
            for (std::size_t at = 1; at < word.size(); ++at) {
                if (std::string_view(" \"'=:,([{<").find(word[at - 1]) == std::string_view::npos ||
                    (word[at] != '/' && word[at] != '~' && !std::string_view(word).substr(at).starts_with("..")))
                    continue;
                const std::size_t end = std::min(word.find_first_of(" \"',)]}>", at), word.size());
                // An address ("https://…") names another machine.
                if (word[at - 1] == ':' && word.substr(at, 2) == "//") {
                    at = end;
                    continue;
                }
                const std::string place = word.substr(at, end - at);
                if (!inside(place) || !read(place))
                    return false;
            }
        }
        return true;
    }

    bool call(const Call& call);
};

// The words after the options, "--" ending them; `valued` options take the next word.
Words operandsOf(const Words& args, std::initializer_list<std::string_view> valued = {}) {
    Words out;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (options && args[i] == "--") {
            options = false;
            continue;
        }
        if (options && option(args[i])) {
            if (std::find(valued.begin(), valued.end(), args[i]) != valued.end())
                ++i;
            continue;
        }
        out.push_back(args[i]);
    }
    return out;
}

// A long option that names `full`, or abbreviates it as getopt_long, git and npm allow ("--ev"
// for "--eval"): any such reading counts.
bool abbreviates(const std::string& arg, std::string_view full) {
    if (!arg.starts_with("--") || !full.starts_with("--"))
        return arg == full;
    const std::string name = arg.substr(0, arg.find('='));
    return name.size() > 2 && full.starts_with(name);
}

bool abbreviatesAny(const std::string& arg, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view full) { return abbreviates(arg, full); });
}

// Whether any option (before "--") is one of `names`, or a short cluster holds one of `letters`.
bool hasOption(const Words& args, std::initializer_list<std::string_view> names, std::string_view letters = {}) {
    for (const std::string& arg : args) {
        if (arg == "--")
            return false;
        if (!option(arg))
            continue;
        const std::string name = arg.substr(0, arg.find('='));
        if (std::find(names.begin(), names.end(), name) != names.end() || abbreviatesAny(arg, names))
            return true;
        if (!letters.empty() && arg[1] != '-' && arg.find_first_of(letters, 1) != std::string::npos)
            return true;
    }
    return false;
}

// The value of an option given as "-o x", "-ox", "--out x" or "--out=x".
std::vector<std::string> optionValues(const Words& args, std::string_view shortName, std::string_view longName) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--")
            break;
        if ((arg == shortName || arg == longName) && i + 1 < args.size())
            out.push_back(args[++i]);
        else if (!longName.empty() && arg.starts_with(std::string(longName) + "="))
            out.push_back(arg.substr(longName.size() + 1));
        else if (shortName.size() == 2 && arg.size() > 2 && arg.starts_with(shortName) && arg[1] != '-')
            out.push_back(arg.substr(arg[2] == '=' ? 3 : 2));
    }
    return out;
}

bool allRead(Judge& judge, const Words& words, bool whole = false) {
    return std::all_of(words.begin(), words.end(), [&](const std::string& word) { return judge.read(word, whole); });
}

bool allWritten(Judge& judge, const Words& words) {
    return std::all_of(words.begin(), words.end(), [&](const std::string& word) { return judge.write(word); });
}

bool allBrought(Judge& judge, const Words& words) {
    return std::all_of(words.begin(), words.end(), [&](const std::string& word) { return judge.bring(word); });
}

// Options and their values, short clusters taken apart: "-sLo x" is -s, -L and -o x.
struct Flag {
    std::string name;
    std::string value;
    bool operand = false;
};

std::vector<Flag> flagsOf(const Words& args, std::string_view valuedLetters, std::initializer_list<std::string_view> valuedNames) {
    std::vector<Flag> out;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!options || !option(arg)) {
            out.push_back({{}, arg, true});
            continue;
        }
        if (arg == "--") {
            options = false;
            continue;
        }
        if (arg.starts_with("--")) {
            const std::size_t equals = arg.find('=');
            std::string name = arg.substr(0, equals);
            // An abbreviation stands for the option it may abbreviate.
            if (std::find(valuedNames.begin(), valuedNames.end(), name) == valuedNames.end())
                for (std::string_view full : valuedNames)
                    if (abbreviates(name, full)) {
                        name = std::string(full);
                        break;
                    }
            const bool valued = std::find(valuedNames.begin(), valuedNames.end(), name) != valuedNames.end();
            if (equals != std::string::npos)
                out.push_back({name, arg.substr(equals + 1)});
            else if (valued)
                out.push_back({name, i + 1 < args.size() ? args[++i] : std::string()});
            else
                out.push_back({name, {}});
            continue;
        }
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const std::string name = std::string("-") + arg[k];
            if (valuedLetters.find(arg[k]) == std::string_view::npos) {
                out.push_back({name, {}});
                continue;
            }
            out.push_back({name, k + 1 < arg.size() ? arg.substr(k + 1) : (i + 1 < args.size() ? args[++i] : std::string())});
            break;
        }
    }
    return out;
}


// The values of the options named in `flags`, and their operands.
Words valuesOf(const std::vector<Flag>& flags, std::initializer_list<std::string_view> names) {
    Words out;
    for (const Flag& flag : flags)
        if (!flag.operand && std::find(names.begin(), names.end(), flag.name) != names.end())
            out.push_back(flag.value);
    return out;
}

Words operandsIn(const std::vector<Flag>& flags) {
    Words out;
    for (const Flag& flag : flags)
        if (flag.operand)
            out.push_back(flag.value);
    return out;
}

bool named(const std::vector<Flag>& flags, std::initializer_list<std::string_view> names) {
    return !valuesOf(flags, names).empty();
}

// ---- the rules of the table

// Programs that show names, sizes, the time or the text they are given.
bool showsOnly(Judge&, const Call&) { return true; }

// They show names and sizes, but names read from a file are shown back, whatever it holds.
bool showsNames(Judge&, const Call& call) {
    return std::none_of(call.args.begin(), call.args.end(), [](const std::string& arg) {
        return arg.find("files0-from") != std::string::npos || arg.starts_with("--fromfile");
    });
}

bool dateRule(Judge& judge, const Call& call) {
    const std::vector<Flag> flags = flagsOf(call.args, "dfrs", {"--date", "--file", "--reference", "--set"});
    return !named(flags, {"-s", "--set"}) && allRead(judge, valuesOf(flags, {"-f", "--file", "-r", "--reference"}));
}

bool hostnameRule(Judge&, const Call& call) { return operandsOf(call.args).empty() && !hasOption(call.args, {"--file"}, "F"); }

bool treeRule(Judge& judge, const Call& call) {
    const std::vector<Flag> flags = flagsOf(call.args, "LPIoHT", {"--charset", "--filelimit", "--timefmt"});
    return showsNames(judge, call) && allWritten(judge, valuesOf(flags, {"-o"}));
}

// BSD-style "ps e" shows every process's environment.
bool psRule(Judge&, const Call& call) {
    return std::none_of(call.args.begin(), call.args.end(), [](const std::string& arg) {
        return !arg.starts_with('-') && arg.find('e') != std::string::npos;
    });
}

bool mktempRule(Judge& judge, const Call& call) {
    Words places = optionValues(call.args, "-p", "--tmpdir");
    for (const std::string& operand : operandsOf(call.args, {"-p", "--suffix"}))
        if (operand.find('/') != std::string::npos)
            places.push_back(operand);
    return allWritten(judge, places);
}

// Every word after the options is a file read.
bool readsFiles(Judge& judge, const Call& call) {
    for (const std::string& arg : call.args) {
        const std::optional<std::string> value = attachedValue(arg);
        if ((value && !judge.read(*value)) || (!option(arg) && !judge.read(arg)))
            return false;
    }
    return true;
}

bool readsFolders(Judge& judge, const Call& call, bool whole) {
    for (const std::string& arg : call.args) {
        const std::optional<std::string> value = attachedValue(arg);
        if ((value && !judge.read(*value)) || (!option(arg) && !judge.read(arg, whole)))
            return false;
    }
    return true;
}

bool grepRule(Judge& judge, const Call& call) {
    return readsFolders(judge, call, hasOption(call.args, {"--recursive", "--dereference-recursive", "--directories"}, "rRd"));
}

// ripgrep reads whole folders, and --pre runs a program on every file.
bool rgRule(Judge& judge, const Call& call) {
    return !hasOption(call.args, {"--pre"}) && readsFolders(judge, call, true);
}

bool diffRule(Judge& judge, const Call& call) {
    return readsFolders(judge, call, hasOption(call.args, {"--recursive"}, "r"));
}

bool sortRule(Judge& judge, const Call& call) {
    const std::vector<Flag> flags =
        flagsOf(call.args, "oTSkt", {"--output", "--temporary-directory", "--buffer-size", "--key", "--field-separator",
                                     "--compress-program", "--files0-from", "--random-source", "--parallel", "--sort"});
    return !named(flags, {"--compress-program"}) && allRead(judge, operandsIn(flags)) &&
           allRead(judge, valuesOf(flags, {"--files0-from", "--random-source"})) &&
           allWritten(judge, valuesOf(flags, {"-o", "--output", "-T", "--temporary-directory"}));
}

// Option values are not told apart here: every word after the first is taken as the output too.
bool secondOperandWritten(Judge& judge, const Call& call) {
    const Words named = operandsOf(call.args);
    return allRead(judge, named) && (named.empty() || allWritten(judge, Words(named.begin() + 1, named.end())));
}

// jq reads files; its env builtin and $ENV show the environment.
bool jqRule(Judge& judge, const Call& call) {
    for (const std::string& arg : call.args)
        if (lowered(arg).find("env") != std::string::npos || arg.find("$__") != std::string::npos)
            return false;
    return readsFiles(judge, call);
}

// A sed script without the commands that run programs (e, s///e) or read and write other files
// (r, R, w, W, s///w).
bool sedScriptHarmless(std::string_view script) {
    std::size_t at = 0;
    const auto more = [&] { return at < script.size(); };
    const auto skipBlanks = [&] {
        while (more() && (script[at] == ' ' || script[at] == '\t'))
            ++at;
    };
    // A /regex/ or \cregexc, escapes included.
    const auto delimited = [&](char delimiter) {
        while (more() && script[at] != delimiter) {
            if (script[at] == '\\')
                ++at;
            if (more() && script[at] == '\n')
                return false;
            ++at;
        }
        if (!more())
            return false;
        ++at;
        return true;
    };
    const auto address = [&] {
        if (more() && script[at] == '$') {
            ++at;
        } else if (more() && std::isdigit(static_cast<unsigned char>(script[at]))) {
            while (more() && (std::isdigit(static_cast<unsigned char>(script[at])) || script[at] == '~'))
                ++at;
        } else if (more() && script[at] == '/') {
            ++at;
            if (!delimited('/'))
                return false;
            while (more() && (script[at] == 'I' || script[at] == 'M'))
                ++at;
        } else if (more() && script[at] == '\\' && at + 1 < script.size()) {
            const char delimiter = script[at + 1];
            at += 2;
            if (!delimited(delimiter))
                return false;
        }
        return true;
    };
    while (more()) {
        skipBlanks();
        if (!more())
            break;
        if (script[at] == ';' || script[at] == '\n' || script[at] == '}') {
            ++at;
            continue;
        }
        if (!address())
            return false;
        skipBlanks();
        if (more() && script[at] == ',') {
            ++at;
            skipBlanks();
            if (more() && (script[at] == '+' || script[at] == '~'))
                ++at;
            if (!address())
                return false;
            skipBlanks();
        }
        if (more() && script[at] == '!') {
            ++at;
            skipBlanks();
        }
        if (!more())
            return false;
        const char command = script[at++];
        if (std::string_view("pdqQ=nNPDhHgGxlz{F").find(command) != std::string_view::npos) {
            while (more() && std::isdigit(static_cast<unsigned char>(script[at])))
                ++at;
            continue;
        }
        if (command == 's' || command == 'y') {
            if (!more() || script[at] == '\n' || script[at] == '\\')
                return false;
            const char delimiter = script[at++];
            if (!delimited(delimiter) || !delimited(delimiter))
                return false;
            if (command == 's')
                while (more() && std::string_view("gpiImM0123456789").find(script[at]) != std::string_view::npos)
                    ++at;
            skipBlanks();
            if (more() && std::string_view(";\n}").find(script[at]) == std::string_view::npos)
                return false;
            continue;
        }
        if (command == 'a' || command == 'i' || command == 'c') {
            // The text to the end of the line is printed.
            while (more() && script[at] != '\n') {
                if (script[at] == '\\')
                    ++at;
                ++at;
            }
            continue;
        }
        if (command == ':' || command == 'b' || command == 't' || command == 'T') {
            while (more() && script[at] != ';' && script[at] != '\n')
                ++at;
            continue;
        }
        return false;
    }
    return true;
}

bool sedRule(Judge& judge, const Call& call) {
    const Words& args = call.args;
    bool inPlace = false, scriptGiven = false;
    Words files;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (options && option(arg)) {
            if (arg == "-e" || arg == "--expression") {
                if (i + 1 >= args.size() || !sedScriptHarmless(args[++i]))
                    return false;
                scriptGiven = true;
            } else if (arg.starts_with("--") && !arg.starts_with("--expression=") && abbreviates(arg, "--expression")) {
                const std::optional<std::string> value = longValue(arg);
                if (!value ? (i + 1 >= args.size() || !sedScriptHarmless(args[++i])) : !sedScriptHarmless(*value))
                    return false;
                scriptGiven = true;
            } else if (arg.starts_with("--expression=")) {
                if (!sedScriptHarmless(*longValue(arg)))
                    return false;
                scriptGiven = true;
            } else if (arg == "-f" || abbreviates(arg, "--file")) {
                const std::string file = longValue(arg) ? *longValue(arg) : (i + 1 < args.size() ? args[++i] : "-");
                // A script from the input, or from a file only the line knows.
                if (file == "-" || !judge.inside(file) || !judge.read(file))
                    return false;
                scriptGiven = true;
            } else if (arg == "-l" || (abbreviates(arg, "--line-length") && !longValue(arg))) {
                ++i;
            } else if (abbreviates(arg, "--in-place") || (arg[1] != '-' && arg.find('i') != std::string::npos)) {
                // "-i" takes the rest of its cluster as a suffix; "-e" or "-f" in it would be read so.
                if (arg[1] != '-' && arg.find_first_of("ef", arg.find('i')) != std::string::npos)
                    return false;
                inPlace = true;
            } else if (arg[1] != '-' && arg.find_first_of("ef", 1) != std::string::npos) {
                return false;
            }
            continue;
        }
        if (!scriptGiven) {
            if (!sedScriptHarmless(arg))
                return false;
            scriptGiven = true;
            continue;
        }
        files.push_back(arg);
    }
    if (!scriptGiven)
        return false;
    return inPlace ? allWritten(judge, files) && allRead(judge, files) : allRead(judge, files);
}

// An awk program that runs nothing, reads no other file and writes nothing: no system(), no
// getline, no pipes, no print into a file, no gawk directives, no environment.
bool awkProgramHarmless(const std::string& program) {
    for (std::string_view word : {"system", "getline", "ENVIRON", "PROCINFO", "@"})
        if (program.find(word) != std::string::npos)
            return false;
    if (program.find('|') != std::string::npos)
        return false;
    for (std::size_t at = program.find("print"); at != std::string::npos; at = program.find("print", at + 1)) {
        const std::size_t end = std::min(program.find_first_of(";}\n", at), program.size());
        if (program.find('>', at) < end)
            return false;
    }
    return true;
}

bool awkRule(Judge& judge, const Call& call) {
    const Words& args = call.args;
    bool programGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!programGiven && option(arg) && arg != "--") {
            if (arg == "-f") {
                if (i + 1 >= args.size() || args[i + 1] == "-" || !judge.inside(args[i + 1]) || !judge.read(args[i + 1]))
                    return false;
                ++i;
                programGiven = true;
            } else if (arg == "-v" || arg == "-F") {
                ++i;
            } else if (!(arg.starts_with("-v") || arg.starts_with("-F") || anyOf(arg, {"-S", "-b", "-c", "-n", "-P", "-r", "-t"}))) {
                // The rest load extensions, take code as text or write files (-o, -p, -d).
                return false;
            }
            continue;
        }
        if (arg == "--")
            continue;
        if (!programGiven) {
            if (!awkProgramHarmless(arg))
                return false;
            programGiven = true;
            continue;
        }
        // Operands: files, or assignments awk makes before reading on.
        if (!shellAssignment(arg) && !judge.read(arg))
            return false;
    }
    return programGiven;
}

// find with none of the actions that run, delete or write.
bool findRule(Judge&, const Call& call) {
    return std::none_of(call.args.begin(), call.args.end(), [](const std::string& arg) {
        return anyOf(arg, {"-exec", "-execdir", "-ok", "-okdir", "-delete", "-fprint", "-fprint0", "-fprintf", "-fls",
                           "-files0-from"});
    });
}

// A find whose output is paths of the project, each beginning with its starting point, so no
// name of a file can turn into an option for xargs' program.
bool namesOfTheProject(Judge& judge, const ShellLine::Command& command) {
    if (command.words.empty() || command.words.front().text != "find")
        return false;
    bool starts = true;
    for (std::size_t i = 1; i < command.words.size(); ++i) {
        const std::string& arg = command.words[i].text;
        if (option(arg) || arg == "!" || arg == "(")
            starts = false;
        if (starts && (arg.empty() || !judge.inside(arg)))
            return false;
        if (anyOf(arg, {"-printf", "-fprintf", "-ls", "-fls", "-files0-from"}))
            return false;
    }
    return true;
}

// xargs hands names of the project to a program that only reads or shows them.
bool xargsRule(Judge& judge, const Call& call) {
    const Words& args = call.args;
    std::size_t at = 0;
    for (; at < args.size() && option(args[at]); ++at) {
        const std::string& arg = args[at];
        if (anyOf(arg, {"-a", "-p", "-o"}) || abbreviatesAny(arg, {"--arg-file", "--interactive", "--open-tty"}) ||
            (arg[1] != '-' && arg.find_first_of("apo", 1) != std::string::npos))
            return false;
        if (anyOf(arg, {"-n", "-L", "-P", "-s", "-d", "-E", "-I", "--max-args", "--max-procs", "--delimiter",
                        "--max-chars", "--process-slot-var"}))
            ++at;
    }
    if (at >= args.size() || !call.previous || !namesOfTheProject(judge, *call.previous))
        return false;
    const KnownProgram* row = knownProgram(args[at]);
    if (!row || !row->takesNames)
        return false;
    Call inner{args[at], Words(args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end()), false, nullptr, {}};
    return row->check(judge, inner);
}

// timeout, nice and time run the command that follows, judged as itself.
bool wrapperRule(Judge& judge, const Call& call) {
    std::size_t at = 0;
    const Words& args = call.args;
    while (at < args.size() && option(args[at])) {
        if (anyOf(args[at], {"-n", "-s", "-k", "--signal", "--kill-after", "--adjustment"}))
            ++at;
        ++at;
    }
    if (call.program == "timeout")
        ++at;
    if (at >= args.size())
        return call.program != "timeout";
    Call inner{args[at], Words(args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end()), call.input, call.previous,
               {}};
    return judge.call(inner);
}

// cd inside the project.
bool cdRule(Judge& judge, const Call& call) {
    const Words named = operandsOf(call.args);
    if (named.size() != 1 || named[0] == "-" || patterned(named[0]) || !judge.inside(named[0]))
        return false;
    judge.moved = judge.places(named[0]);
    return true;
}

// popd goes back to one of the folders the line was in.
bool popdRule(Judge& judge, const Call& call) {
    judge.moved = judge.seen;
    return operandsOf(call.args).empty();
}

// set with options only: alone it prints every variable.
bool setRule(Judge&, const Call& call) {
    return !call.args.empty() && (call.args[0].starts_with('-') || call.args[0].starts_with('+')) &&
           call.args[0] != "-";
}

bool exportRule(Judge&, const Call& call) {
    const Words named = operandsOf(call.args);
    if (named.empty() || hasOption(call.args, {}, "p"))
        return false;
    return std::all_of(named.begin(), named.end(), [](const std::string& word) {
        const std::size_t equals = word.find('=');
        return harmlessVariable(word.substr(0, equals), equals == std::string::npos ? "" : word.substr(equals + 1));
    });
}

bool commandRule(Judge&, const Call& call) { return !call.args.empty() && (call.args[0] == "-v" || call.args[0] == "-V"); }

// kill of single processes; -1 and process groups end everything.
bool killRule(Judge&, const Call& call) {
    const Words& args = call.args;
    std::size_t at = 0;
    if (at < args.size() && (args[at] == "-l" || args[at] == "-L" || args[at] == "--list"))
        return true;
    if (at < args.size() && (args[at] == "-s" || args[at] == "-n"))
        at += 2;
    else if (at < args.size() && args[at].starts_with('-') && args[at] != "--")
        ++at;
    if (at < args.size() && args[at] == "--")
        ++at;
    if (at >= args.size())
        return false;
    for (; at < args.size(); ++at) {
        const std::string& pid = args[at];
        const bool job = pid.size() > 1 && pid[0] == '%';
        const bool number = !pid.empty() && std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!job && !(number && pid.size() < 10 && std::stol(pid) > 1))
            return false;
    }
    return true;
}

bool loginctlRule(Judge&, const Call& call) {
    const Words named = operandsOf(call.args);
    return named.empty() || anyOf(named[0], {"list-sessions", "list-users", "list-seats", "show-session", "show-user",
                                             "show-seat", "session-status", "user-status", "seat-status"});
}

bool systemctlRule(Judge&, const Call& call) {
    const Words named = operandsOf(call.args);
    return !systemctlRisky(ShellArguments(call.args)) && (named.empty() || named[0] != "show-environment");
}

bool crontabRule(Judge&, const Call& call) { return call.args == Words{"-l"}; }

bool kubectlRule(Judge&, const Call& call) {
    const Words named = operandsOf(call.args, {"-n", "--namespace", "--context", "-l", "--selector", "-o", "--output",
                                               "-c", "--container", "--kubeconfig"});
    if (named.empty() || !anyOf(named[0], {"get", "describe", "logs", "top", "version", "explain", "api-resources",
                                           "api-versions", "cluster-info"}))
        return false;
    return std::none_of(call.args.begin(), call.args.end(),
                        [](const std::string& arg) { return lowered(arg).find("secret") != std::string::npos; });
}

bool dockerRule(Judge&, const Call& call) {
    const Words named = operandsOf(call.args);
    return !named.empty() && anyOf(named[0], {"ps", "images", "version"}) && named.size() == 1;
}

// gh: looking at pull requests, issues, runs, releases and the repository; never creating,
// commenting, editing, merging, closing, publishing or deleting.
bool ghRule(Judge&, const Call& call) {
    // The area and the verb come first, so no option before them can hide one.
    if (call.args.empty() || option(call.args[0]) || (call.args.size() > 1 && option(call.args[1]) && call.args[0] != "search"))
        return false;
    const Words& words = call.args;
    const std::string& area = words[0];
    const std::string verb = words.size() > 1 ? words[1] : "";
    if (anyOf(area, {"pr", "issue"}))
        return anyOf(verb, {"view", "list", "diff", "checks", "status"});
    if (area == "run")
        return anyOf(verb, {"view", "list", "watch"});
    if (anyOf(area, {"repo", "release", "workflow", "cache"}))
        return anyOf(verb, {"view", "list"});
    if (area == "search")
        return true;
    if (area == "api") {
        // Fields and input make a request that writes; so does any method but GET.
        const std::vector<Flag> flags =
            flagsOf(Words(words.begin() + 1, words.end()), "XfFHqtp",
                    {"--method", "--field", "--raw-field", "--input", "--header", "--jq", "--template", "--preview",
                     "--hostname", "--cache"});
        const Words methods = valuesOf(flags, {"-X", "--method"});
        return !named(flags, {"-f", "-F", "--field", "--raw-field", "--input"}) &&
               std::all_of(methods.begin(), methods.end(), [](const std::string& method) { return lowered(method) == "get"; });
    }
    return false;
}

// git: its read subcommands and its local writes inside the project.
bool gitRule(Judge& judge, const Call& call) {
    const Words& args = call.args;
    std::size_t at = 0;
    for (; at < args.size() && option(args[at]); ++at) {
        const std::string& arg = args[at];
        if (anyOf(arg, {"--no-pager", "-P", "--paginate", "-p", "--no-replace-objects", "--literal-pathspecs",
                        "--no-optional-locks", "--version", "--help", "-h", "--bare"}))
            continue;
        std::optional<std::string> folder;
        const bool changes = arg == "-C";
        if (anyOf(arg, {"-C", "--git-dir", "--work-tree"}) && at + 1 < args.size())
            folder = args[++at];
        else if (arg.starts_with("--git-dir=") || arg.starts_with("--work-tree="))
            folder = longValue(arg);
        // Another repository's configuration may name programs to run.
        if (!folder || !judge.inside(*folder))
            return false;
        if (changes) {
            const std::vector<std::string> places = judge.places(*folder);
            judge.bases.insert(judge.bases.end(), places.begin(), places.end());
        }
    }
    if (at >= args.size())
        return true;
    const std::string sub = args[at];
    const Words rest(args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
    // Options that run a program, write elsewhere or bring another repository's hooks.
    for (const std::string& arg : rest) {
        if (arg == "--")
            break;
        const std::string name = arg.substr(0, arg.find('='));
        if (anyOf(name, {"-c"}) ||
            abbreviatesAny(arg, {"--upload-pack", "--receive-pack", "--exec", "--template", "--config",
                                 "--open-files-in-pager", "--remote", "--git-dir", "--work-tree", "--separate-git-dir"}) ||
            arg.starts_with("-O") || (sub == "rebase" && (arg == "-x" || arg.starts_with("--exec"))) ||
            ((sub == "clone" || sub == "fetch" || sub == "pull") && arg == "-u"))
            return false;
    }
    for (const std::string& arg : rest) {
        if (arg == "--")
            break;
        // A cluster may hide an output folder or a message file ("-ko dir", "-aF file").
        if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-' && !std::isdigit(static_cast<unsigned char>(arg[1])) &&
            arg.find_first_of("oOF") != std::string::npos && !arg.starts_with("-o") && !arg.starts_with("-F"))
            return false;
        if (const std::optional<std::string> value = attachedValue(arg); value && !judge.read(*value))
            return false;
    }
    static const std::vector<std::string_view> reads = {
        "status", "diff", "log", "show", "blame", "annotate", "shortlog", "describe", "rev-parse", "rev-list",
        "ls-files", "ls-tree", "ls-remote", "cat-file", "show-ref", "for-each-ref", "name-rev", "merge-base",
        "grep", "whatchanged", "count-objects", "help", "version", "diff-tree", "diff-files", "diff-index",
        "check-ignore", "check-attr", "cherry", "range-diff", "fsck", "verify-commit", "verify-tag", "show-branch"};
    static const std::vector<std::string_view> local = {
        "add", "commit", "checkout", "switch", "restore", "reset", "merge", "rebase", "cherry-pick", "revert",
        "stash", "branch", "tag", "init", "mv", "rm", "fetch", "pull", "clone", "config", "remote", "apply",
        "bisect", "worktree", "submodule", "reflog", "notes", "format-patch", "archive", "clean"};
    const bool known = std::find(reads.begin(), reads.end(), sub) != reads.end() ||
                       std::find(local.begin(), local.end(), sub) != local.end();
    if (!known)
        return false;
    const auto flag = [&](std::initializer_list<std::string_view> names, std::string_view letters = {}) {
        return hasOption(rest, names, letters);
    };
    Words named = operandsOf(rest, {"-m", "--message", "-F", "--file", "-C", "-c", "-b", "-B", "--branch", "-o",
                                    "--origin", "--depth", "-n", "--max-count", "--author", "--since", "--until",
                                    "--format", "--pretty", "-S", "-G", "-L", "-U", "-e", "--output-directory",
                                    "--output", "-s", "--strategy", "-X", "--strategy-option", "--onto", "-t",
                                    "--track", "-u", "--prefix", "--date", "--grep", "--squash"});
    if (sub == "checkout" && (flag({"--force", "--overwrite-ignore", "--ours", "--theirs"}, "f")))
        return false;
    if (sub == "switch" && flag({"--force", "--discard-changes"}, "f"))
        return false;
    if (sub == "reset") {
        if (flag({"--hard", "--keep", "--merge", "--soft"}))
            return false;
        // Unstaging only: no commit other than HEAD; after HEAD or "--", paths.
        bool paths = false;
        for (const std::string& arg : rest) {
            if (arg == "--" || (!paths && arg == "HEAD"))
                paths = true;
            else if (!option(arg) && !paths)
                return false;
        }
    }
    if (sub == "stash" && !named.empty() && !anyOf(named[0], {"list", "show", "push", "save", "pop", "apply", "create"}))
        return false;
    if (sub == "branch" && flag({"--delete", "--force", "--move", "--copy", "--set-upstream-to", "--edit-description"}, "dDfmMcC"))
        return false;
    if (sub == "tag" && flag({"--delete", "--force"}, "df"))
        return false;
    if (sub == "clean" && !flag({"--dry-run"}, "n"))
        return false;
    if ((sub == "remote" && !named.empty() && !anyOf(named[0], {"show", "get-url"})) ||
        (sub == "submodule" && (named.empty() || named[0] != "status")) ||
        (sub == "worktree" && (named.empty() || !anyOf(named[0], {"list", "add"}))) ||
        (sub == "reflog" && !named.empty() && named[0] != "show") ||
        (sub == "notes" && !named.empty() && !anyOf(named[0], {"list", "show"})) ||
        (sub == "bisect" && !named.empty() && named[0] == "run"))
        return false;
    if (sub == "config" && gitRisky(ShellArguments(args)))
        return false;
    if (sub == "config" && flag({"--global", "--system", "--file", "-f", "--blob"}))
        return false;
    if ((sub == "checkout" || sub == "restore") && gitRisky(ShellArguments(args)))
        return false;
    // What git itself writes beyond its own folder.
    Words written = optionValues(rest, "-o", "--output-directory");
    const Words outputs = optionValues(rest, "", "--output");
    written.insert(written.end(), outputs.begin(), outputs.end());
    if (sub == "clone" && named.size() > 1)
        written.push_back(named[1]);
    if (sub == "clone" && named.size() == 1) {
        std::string name = named[0];
        while (name.ends_with('/'))
            name.pop_back();
        name = name.substr(name.find_last_of("/:") == std::string::npos ? 0 : name.find_last_of("/:") + 1);
        if (name.ends_with(".git"))
            name.resize(name.size() - 4);
        written.push_back(name.empty() ? "." : name);
    }
    if ((sub == "init" || (sub == "worktree" && named.size() > 1)) && !named.empty())
        written.push_back(named.back());
    for (const std::string& folder : written)
        if (!judge.fill(folder))
            return false;
    // A repository of this computer copied in is read through.
    if (sub == "clone" && !named.empty()) {
        std::string source = named[0];
        if (lowered(source).starts_with("file://"))
            source = source.substr(7);
        if (source.find("://") == std::string::npos &&
            (source.find(':') == std::string::npos || source.find('/') < source.find(':')) && !judge.read(source, true))
            return false;
    }
    // Files named as operands are read: revisions and remote addresses (with a ":") are not files.
    for (const std::string& operand : named)
        if (operand.find(':') == std::string::npos && sub != "clone" && !judge.read(operand))
            return false;
    for (const std::string& file : optionValues(rest, "-F", "--file"))
        if (!judge.read(file))
            return false;
    // A commit message may be given as $(cat <<'EOF' … EOF).
    for (std::size_t i = 0; i < call.substituted.size(); ++i)
        if (call.substituted[i] && !(i > at + 1 && anyOf(args[i - 1], {"-m", "--message"}) && (sub == "commit" || sub == "tag")))
            return false;
    return true;
}

// A value handed to a build that names a program: plainly, or a program of the system or the project.
bool programValue(Judge& judge, const std::string& value) {
    if (value.find_first_of(" ;|&$`()<>'\"\\") != std::string::npos)
        return false;
    if (value.find('/') == std::string::npos)
        return true;
    for (std::string_view folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
        if (value.starts_with(folder) && value.find("..") == std::string::npos)
            return true;
    return judge.inside(value);
}

bool makeRule(Judge& judge, const Call& call) {
    const Words& args = call.args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (abbreviatesAny(arg, {"--eval", "--print-data-base"}) || arg == "-p")
            return false;
        // A cluster may hide a folder, a makefile or the database ("-sC dir", "-kf file", "-pn").
        if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-' && arg.find_first_of("CfIpE", 2) != std::string::npos &&
            !arg.starts_with("-C") && !arg.starts_with("-f") && !arg.starts_with("-I"))
            return false;
        if (anyOf(arg, {"-C", "-f", "-I"}) || abbreviatesAny(arg, {"--directory", "--file", "--makefile", "--include-dir"}) ||
            (arg.size() > 2 && arg[1] != '-' && (arg.starts_with("-C") || arg.starts_with("-f") || arg.starts_with("-I")))) {
            std::string value = longValue(arg) ? *longValue(arg)
                                : arg.size() > 2 && arg[1] != '-' ? arg.substr(2)
                                : i + 1 < args.size() ? args[++i] : "-";
            // A makefile from the input, or from outside the project, is a program of its own.
            if (value == "-" || !judge.inside(value) || !judge.read(value))
                return false;
            if (arg.starts_with("-C") || abbreviates(arg, "--directory")) {
                const std::vector<std::string> places = judge.places(value);
                judge.bases.insert(judge.bases.end(), places.begin(), places.end());
            }
            continue;
        }
        if (option(arg))
            continue;
        if (shellAssignment(arg)) {
            const std::string name = arg.substr(0, arg.find('='));
            const std::string value = arg.substr(arg.find('=') + 1);
            if (anyOf(name, {"SHELL", "MAKESHELL", ".SHELLFLAGS", "MAKEFLAGS", "MFLAGS", "MAKEFILES", "MAKEOVERRIDES"}) ||
                !programValue(judge, value))
                return false;
            if (pathLike(value) && !judge.write(value))
                return false;
        }
    }
    return true;
}

bool cmakeRule(Judge& judge, const Call& call) {
    const Words& args = call.args;
    bool install = false;
    Words prefix;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // What follows "--" goes to make or ninja as it is: only their plain options.
        if (arg == "--") {
            return std::all_of(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end(), [](const std::string& word) {
                       return word.find_first_not_of("0123456789") == std::string::npos ||
                              (word.size() >= 2 && word[0] == '-' && std::string_view("jklvsn").find(word[1]) != std::string_view::npos &&
                               word.find_first_not_of("0123456789", 2) == std::string::npos);
                   }) &&
                   (!install || !prefix.empty());
        }
        if (arg == "-E" || arg == "-P" || arg.starts_with("--install") || arg == "--build-and-test") {
            if (arg == "-P") {
                if (i + 1 >= args.size() || !judge.run(args[++i]))
                    return false;
                continue;
            }
            if (arg.starts_with("--install")) {
                install = true;
                if (i + 1 < args.size() && (!judge.inside(args[i + 1]) || !judge.read(args[i + 1])))
                    return false;
                ++i;
                continue;
            }
            return false;
        }
        if (arg.starts_with("-D")) {
            const std::string definition = arg.size() > 2 ? arg.substr(2) : (i + 1 < args.size() ? args[++i] : "");
            const std::string value = definition.substr(definition.find('=') == std::string::npos ? definition.size()
                                                                                                    : definition.find('=') + 1);
            if (!programValue(judge, value) && value.find_first_of(";|&$`<>") != std::string::npos)
                return false;
            if (pathLike(value) && !programValue(judge, value) && !judge.inside(value))
                return false;
            continue;
        }
        // The source, build and install folders, caches and toolchains: each runs or is the
        // project's own code.
        if (anyOf(arg, {"-B", "--build", "--prefix", "-S", "-C", "--toolchain", "--install", "--test-dir"}) ||
            arg.starts_with("-B") || arg.starts_with("-S") || arg.starts_with("-C") || arg.starts_with("--prefix=") ||
            arg.starts_with("--toolchain=")) {
            const std::string value = longValue(arg) ? *longValue(arg)
                                    : arg.size() > 2 && arg[1] != '-' ? arg.substr(2)
                                    : i + 1 < args.size() ? args[++i] : "";
            if (arg.starts_with("--prefix"))
                prefix.push_back(value);
            if (value.empty() || !judge.inside(value) || !judge.write(value) || !judge.read(value))
                return false;
            continue;
        }
        if (anyOf(arg, {"-G", "-T", "-A", "--target", "-t", "--config", "--preset", "--parallel", "-j", "--workflow"})) {
            if (i + 1 < args.size() && !judge.read(args[++i]))
                return false;
            continue;
        }
        if (!option(arg) && (!judge.inside(arg) || !judge.read(arg)))
            return false;
    }
    return !install || !prefix.empty();
}

// ctest, ninja, pytest and the linters and formatters: every place they are given lies in the
// project or a temporary folder.
bool projectTool(Judge& judge, const Call& call) {
    // ctest's scripts and dashboards send results away and run what they hold.
    if (call.program == "ctest" && hasOption(call.args, {"-S", "-SP", "--script", "--script-new-process", "--build-and-test",
                                                          "-D", "--dashboard", "-M", "-T", "--test-action"}))
        return false;
    // pylint runs the code of --init-hook.
    if (std::any_of(call.args.begin(), call.args.end(), [](const std::string& arg) { return abbreviates(arg, "--init-hook"); }))
        return false;
    return judge.projectWords(call.args);
}

// npm, pnpm and yarn: the project's scripts and its packages, not publishing, not installing
// for the whole system, not their login and keys.
bool packageRule(Judge& judge, const Call& call) {
    const Words named = operandsOf(call.args, {"-w", "--workspace", "--filter", "-C", "--prefix", "--dir"});
    if (hasOption(call.args, {"-g", "--global", "--location", "--userconfig", "--globalconfig", "--prefix", "-C",
                              "--dir", "--cwd"}))
        return false;
    static const std::vector<std::string_view> verbs = {
        "test", "t", "run", "run-script", "start", "stop", "restart", "install", "i", "ci", "add", "remove", "rm",
        "uninstall", "update", "up", "upgrade", "ls", "list", "outdated", "view", "info", "show", "why", "explain",
        "audit", "init", "create", "pack", "build", "lint", "dev", "typecheck", "format", "check", "exec", "dlx",
        "prune", "dedupe", "rebuild", "help", "version", "--version", "-v"};
    if (named.empty())
        return call.program == "yarn" || hasOption(call.args, {"--version"}, "v");
    const std::string& verb = named[0];
    if (std::find(verbs.begin(), verbs.end(), verb) == verbs.end())
        return false;
    // "npm version" commits and tags; "exec" and "dlx" run a package of the registry.
    if (verb == "version" && named.size() > 1)
        return false;
    if (verb == "exec" || verb == "dlx") {
        Call inner{"npx", Words(named.begin() + 1, named.end()), false, nullptr, {}};
        return verb == "exec" && call.program != "yarn" ? npxRule(judge, inner) : false;
    }
    if (verb == "create" || verb == "init")
        return named.size() == 1;
    // A package new to the project runs its own install scripts.
    if (anyOf(verb, {"install", "i", "add"}) && named.size() > 1)
        return false;
    for (std::size_t i = 1; i < named.size(); ++i)
        if (pathLike(named[i]) && !judge.inside(named[i]))
            return false;
    return true;
}

// npx runs only the build, test and lint tools of a project.
bool npxRule(Judge& judge, const Call& call) {
    static const std::vector<std::string_view> tools = {
        "tsc", "jest", "vitest", "eslint", "prettier", "mocha", "playwright", "vite", "webpack", "biome", "next",
        "nuxt", "astro", "svelte-check", "turbo", "rollup", "esbuild", "stylelint", "ava"};
    std::size_t at = 0;
    while (at < call.args.size() && option(call.args[at])) {
        if (anyOf(call.args[at], {"-p", "--package", "-c", "--call"}) || call.args[at].starts_with("--package"))
            return false;
        ++at;
    }
    if (at >= call.args.size() || std::find(tools.begin(), tools.end(), call.args[at]) == tools.end())
        return false;
    return judge.projectWords(Words(call.args.begin() + static_cast<std::ptrdiff_t>(at) + 1, call.args.end()));
}

bool cargoRule(Judge& judge, const Call& call) {
    static const std::vector<std::string_view> verbs = {
        "build", "b", "test", "t", "check", "c", "run", "r", "clippy", "fmt", "doc", "bench", "clean", "tree",
        "metadata", "update", "fetch", "add", "remove", "new", "init", "nextest", "version", "--version", "-V"};
    const Words& args = call.args;
    std::size_t at = 0;
    while (at < args.size() && (option(args[at]) || args[at].starts_with('+'))) {
        if (args[at] == "--config" || args[at].starts_with("--config=") || args[at] == "-Z")
            return false;
        ++at;
    }
    if (at >= args.size())
        return true;
    if (std::find(verbs.begin(), verbs.end(), args[at]) == verbs.end())
        return false;
    if (hasOption(args, {"--config"}))
        return false;
    const Words named = operandsOf(Words(args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end()));
    if ((args[at] == "new" || args[at] == "init") && !allWritten(judge, named))
        return false;
    return judge.projectWords(Words(args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end()));
}

bool goRule(Judge& judge, const Call& call) {
    static const std::vector<std::string_view> verbs = {"build", "test", "run", "vet", "fmt", "mod", "list", "version",
                                                        "doc", "generate", "get", "clean", "work", "help", "env"};
    const Words& args = call.args;
    if (args.empty() || std::find(verbs.begin(), verbs.end(), args[0]) == verbs.end())
        return false;
    const Words rest(args.begin() + 1, args.end());
    if (hasOption(rest, {"-exec", "-toolexec", "--exec", "--toolexec", "-vettool", "--vettool", "-modcache", "-cache",
                         "-fuzzcache", "-w", "-overlay", "-pgo"}) ||
        std::any_of(rest.begin(), rest.end(), [](const std::string& arg) { return arg.find("extld") != std::string::npos; }))
        return false;
    if (args[0] == "env")
        return rest.size() == 1 && !option(rest[0]) && !keyName(rest[0]);
    // A module of the registry, downloaded and run.
    if (args[0] == "run" && std::any_of(rest.begin(), rest.end(), [](const std::string& arg) { return arg.find('@') != std::string::npos; }))
        return false;
    return allWritten(judge, optionValues(rest, "-o", "")) && judge.projectWords(rest);
}

// An interpreter runs a script of the project, never code from its input or its command line.
bool scriptRule(Judge& judge, const Call& call, std::initializer_list<std::string_view> flags,
                std::initializer_list<std::string_view> valued) {
    const Words& args = call.args;
    std::size_t at = 0;
    for (; at < args.size() && option(args[at]); ++at) {
        const std::string& arg = args[at];
        if (arg == "--") {
            ++at;
            break;
        }
        if (std::find(valued.begin(), valued.end(), arg) != valued.end()) {
            ++at;
            if (at >= args.size() || args[at].find(':') != std::string::npos ||
                args[at].find_first_of("'\" ;|&") != std::string::npos || (pathLike(args[at]) && !judge.inside(args[at])))
                return false;
            continue;
        }
        if (std::find(flags.begin(), flags.end(), arg.substr(0, arg.find('='))) == flags.end())
            return false;
    }
    if (at >= args.size())
        return false;
    return judge.run(args[at]) && judge.projectWords(Words(args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end()));
}

bool pythonRule(Judge& judge, const Call& call) {
    const Words& args = call.args;
    if (args.size() == 1 && anyOf(args[0], {"-V", "--version", "-h", "--help"}))
        return true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "-m")
            continue;
        if (i + 1 >= args.size())
            return false;
        const std::string& module = args[i + 1];
        const Words rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 2, args.end());
        if (module == "pip")
            return !rest.empty() && anyOf(rest[0], {"list", "show", "freeze", "check", "--version"});
        if (module == "venv")
            return allWritten(judge, operandsOf(rest));
        if (!anyOf(module, {"pytest", "unittest", "mypy", "black", "ruff", "flake8", "pylint", "isort", "build",
                            "tox", "json.tool", "doctest", "compileall", "py_compile", "pyflakes", "coverage"}))
            return false;
        const Words before(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(i));
        return std::all_of(before.begin(), before.end(), [](const std::string& arg) {
                   return anyOf(arg, {"-u", "-B", "-O", "-OO", "-E", "-s", "-S", "-I", "-q", "-b", "-bb", "-P"});
               }) &&
               judge.projectWords(rest);
    }
    return scriptRule(judge, call, {"-u", "-B", "-O", "-OO", "-E", "-s", "-S", "-I", "-q", "-b", "-bb", "-P"}, {"-W", "-X"});
}

bool nodeRule(Judge& judge, const Call& call) {
    if (call.args.size() == 1 && anyOf(call.args[0], {"-v", "--version", "-h", "--help"}))
        return true;
    if (!call.args.empty() && call.args[0] == "--test")
        return judge.projectWords(Words(call.args.begin() + 1, call.args.end()));
    return scriptRule(judge, call, {"--enable-source-maps", "--no-warnings", "--trace-warnings", "--max-old-space-size",
                                    "--experimental-vm-modules", "--test", "--watch", "--stack-size"},
                      {"-r", "--require", "--import"});
}

bool shellRule(Judge& judge, const Call& call) {
    // "-euo pipefail": letters that only make the script stricter or louder.
    Words args = call.args;
    std::size_t at = 0;
    for (; at < args.size() && (args[at].starts_with('-') || args[at].starts_with('+')) && args[at].size() > 1; ++at) {
        const std::string& arg = args[at];
        if (arg == "--") {
            ++at;
            break;
        }
        if (anyOf(arg, {"--norc", "--noprofile", "--posix"}))
            continue;
        if (arg[1] == '-' || arg.find_first_not_of("euxvnoE", 1) != std::string::npos)
            return false;
        if (arg.back() == 'o')
            ++at;
    }
    if (at >= args.size())
        return false;
    Call script{call.program, Words(args.begin() + static_cast<std::ptrdiff_t>(at), args.end()), false, nullptr, {}};
    return judge.run(script.args[0]) && judge.projectWords(Words(script.args.begin() + 1, script.args.end()));
}

bool sourceRule(Judge& judge, const Call& call) {
    return !call.args.empty() && judge.run(call.args[0]) &&
           judge.projectWords(Words(call.args.begin() + 1, call.args.end()));
}

bool compilerRule(Judge& judge, const Call& call) {
    const Words& args = call.args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-wrapper" || arg.starts_with("-B") || arg.starts_with("-fplugin") || arg.starts_with("-specs") ||
            arg.starts_with("--specs") || arg.starts_with('@') || arg.starts_with("-Xclang") || arg == "-load" ||
            arg.find("plugin") != std::string::npos || arg.starts_with("--ld-path") || arg.starts_with("-fuse-ld=/") ||
            arg.starts_with("-fuse-ld=.") || arg.starts_with("-fuse-ld=~"))
            return false;
        if (const std::optional<std::string> value = attachedValue(arg); value && !arg.starts_with("-o") && !judge.read(*value))
            return false;
        if (arg == "-o" || arg == "-MF") {
            if (i + 1 >= args.size() || !judge.write(args[++i]))
                return false;
        } else if (arg.starts_with("-o") && arg.size() > 2) {
            if (!judge.write(arg.substr(2)))
                return false;
        } else if (anyOf(arg, {"-x", "-MT", "-MQ", "-include", "-I", "-L", "-D", "-U", "-isystem", "-iquote"})) {
            if (i + 1 < args.size() && !judge.read(args[++i]))
                return false;
        } else if (!option(arg) && !judge.read(arg)) {
            return false;
        }
    }
    return true;
}

// ---- files

bool writesOperands(Judge& judge, const Call& call, std::initializer_list<std::string_view> valued) {
    return allWritten(judge, operandsOf(call.args, valued));
}

bool rmRule(Judge& judge, const Call& call) { return writesOperands(judge, call, {}); }
bool mkdirRule(Judge& judge, const Call& call) { return writesOperands(judge, call, {"-m", "--mode"}); }
bool truncateRule(Judge& judge, const Call& call) {
    return writesOperands(judge, call, {"-s", "--size", "-r", "--reference"}) &&
           allRead(judge, optionValues(call.args, "-r", "--reference"));
}
bool touchRule(Judge& judge, const Call& call) {
    return writesOperands(judge, call, {"-r", "--reference", "-d", "--date", "-t"}) &&
           allRead(judge, optionValues(call.args, "-r", "--reference"));
}
bool teeRule(Judge& judge, const Call& call) { return allBrought(judge, operandsOf(call.args)); }

bool chmodRule(Judge& judge, const Call& call) {
    Words named = operandsOf(call.args, {"--reference"});
    if (!hasOption(call.args, {"--reference"}) && !named.empty())
        named.erase(named.begin());
    return !named.empty() && allWritten(judge, named);
}

// cp, mv and ln: the target given with -t, or the last operand.
struct Copy {
    Words sources;
    std::string target;
    bool valid = false;
};

Copy copyOf(const std::vector<Flag>& flags) {
    Copy copy;
    copy.sources = operandsIn(flags);
    const Words targets = valuesOf(flags, {"-t", "--target-directory"});
    if (targets.size() > 1)
        return copy;
    if (targets.empty()) {
        if (copy.sources.size() < 2)
            return copy;
        copy.target = copy.sources.back();
        copy.sources.pop_back();
    } else {
        copy.target = targets.front();
    }
    copy.valid = !copy.sources.empty();
    return copy;
}

// cp reads its sources (whole folders with -r) and writes the target.
bool cpRule(Judge& judge, const Call& call) {
    const std::vector<Flag> flags = flagsOf(call.args, "tS", {"--target-directory", "--suffix"});
    const Copy copy = copyOf(flags);
    const bool whole = named(flags, {"-r", "-R", "-a", "--recursive", "--archive"});
    return copy.valid && allRead(judge, copy.sources, whole) && judge.fill(copy.target);
}

// mv changes the sources' place as much as the target's.
bool mvRule(Judge& judge, const Call& call) {
    const Copy copy = copyOf(flagsOf(call.args, "tS", {"--target-directory", "--suffix"}));
    return copy.valid && allWritten(judge, copy.sources) && allRead(judge, copy.sources) && judge.fill(copy.target);
}

// ln: the link and what it points to both lie in the project.
bool lnRule(Judge& judge, const Call& call) {
    const std::vector<Flag> flags = flagsOf(call.args, "tS", {"--target-directory", "--suffix"});
    const Words operands = operandsIn(flags);
    const Words targets = valuesOf(flags, {"-t", "--target-directory"});
    if (operands.empty() || !allBrought(judge, operands) || !allWritten(judge, targets))
        return false;
    if (operands.size() > 1 && named(flags, {"-s", "--symbolic"})) {
        // A relative target is taken from the link's folder.
        const std::string& link = targets.empty() ? operands.back() : targets.front() + "/";
        const std::string folder = link.find('/') == std::string::npos ? "." : link.substr(0, link.rfind('/') + 1);
        for (std::size_t i = 0; i + (targets.empty() ? 1 : 0) < operands.size(); ++i)
            if (!operands[i].starts_with('/') && !operands[i].starts_with('~') && !judge.inside(folder + "/" + operands[i]))
                return false;
    }
    return true;
}

// rsync between folders of this computer: no remote shell, no other machine.
bool rsyncRule(Judge& judge, const Call& call) {
    const std::vector<Flag> flags =
        flagsOf(call.args, "efBMT", {"--rsh", "--rsync-path", "--files-from", "--password-file", "--write-batch",
                                     "--read-batch", "--log-file", "--exclude", "--include", "--filter", "--chmod",
                                     "--backup-dir", "--temp-dir", "--partial-dir", "--compare-dest", "--copy-dest",
                                     "--link-dest", "--exclude-from", "--include-from", "--config"});
    if (named(flags, {"-e", "--rsh", "--rsync-path", "--files-from", "--password-file", "--write-batch", "--read-batch",
                      "--log-file", "--daemon", "--config", "-M", "--remote-option"}))
        return false;
    Words operands = operandsIn(flags);
    if (operands.size() < 2 || std::any_of(operands.begin(), operands.end(), [](const std::string& operand) {
            return operand.find(':') != std::string::npos && !operand.starts_with('/') && !operand.starts_with('.');
        }))
        return false;
    const std::string target = operands.back();
    operands.pop_back();
    return allRead(judge, operands, true) && judge.fill(target) &&
           allWritten(judge, valuesOf(flags, {"-T", "--temp-dir", "--backup-dir", "--partial-dir"})) &&
           allRead(judge, valuesOf(flags, {"--compare-dest", "--copy-dest", "--link-dest", "--exclude-from",
                                           "--include-from"}), true);
}

// ---- archives

bool tarRule(Judge& judge, const Call& call) {
    const Words& args = call.args;
    for (const std::string& arg : args) {
        // Long options only as tar spells them whole, and only those whose effect is known.
        static const std::vector<std::string_view> known = {
            "--extract", "--get", "--list", "--create", "--append", "--update", "--concatenate", "--file",
            "--directory", "--exclude", "--exclude-from", "--gzip", "--gunzip", "--bzip2", "--xz", "--zstd", "--lzma",
            "--verbose", "--strip-components", "--overwrite", "--keep-old-files", "--skip-old-files",
            "--no-same-owner", "--no-same-permissions", "--preserve-permissions", "--wildcards", "--anchored",
            "--to-stdout", "--auto-compress", "--one-file-system", "--totals", "--warning", "--null", "--no-recursion",
            "--recursion", "--sort", "--owner", "--group", "--mode", "--mtime", "--numeric-owner", "--format",
            "--exclude-vcs", "--exclude-vcs-ignores", "--ignore-failed-read", "--keep-newer-files", "--force-local"};
        if (arg.starts_with("--") && arg.size() > 2 &&
            std::find(known.begin(), known.end(), arg.substr(0, arg.find('='))) == known.end())
            return false;
        if (abbreviatesAny(arg, {"--absolute-names", "--to-command", "--use-compress-program", "--checkpoint-action",
                                 "--files-from", "--remove-files", "--info-script", "--new-volume-script",
                                 "--rsh-command", "--rmt-command", "--index-file", "--volno-file", "--dereference",
                                 "--listed-incremental", "--transform", "--xform", "--incremental"}))
            return false;
        const bool cluster = (arg.size() > 1 && arg[0] == '-' && arg[1] != '-') || (&arg == &args.front() && !arg.starts_with('-'));
        if (cluster && arg.find_first_of("PIFThg", arg[0] == '-' ? 1 : 0) != std::string::npos)
            return false;
    }
    bool extract = false, create = false;
    Words members;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool cluster = (arg.size() > 1 && arg[0] == '-' && arg[1] != '-') || (i == 0 && !arg.starts_with('-'));
        if (cluster) {
            const std::string_view letters = std::string_view(arg).substr(arg[0] == '-' ? 1 : 0);
            extract = extract || letters.find_first_of("xt") != std::string_view::npos;
            create = create || letters.find_first_of("cruA") != std::string_view::npos;
            for (std::size_t k = 0; k < letters.size(); ++k)
                if (std::string_view("fCXgKNbHVL").find(letters[k]) != std::string_view::npos) {
                    if (k + 1 == letters.size() || arg[0] != '-')
                        ++i;
                    if (k + 1 < letters.size() && arg[0] == '-')
                        break;
                }
            continue;
        }
        if (arg.starts_with("--")) {
            extract = extract || anyOf(arg, {"--extract", "--get", "--list"});
            create = create || anyOf(arg, {"--create", "--append", "--update", "--concatenate"});
            if (anyOf(arg, {"--file", "--directory", "--exclude-from", "--listed-incremental"}))
                ++i;
            continue;
        }
        if (!option(arg))
            members.push_back(arg);
    }
    const std::vector<std::string> places = tarWrites(ShellArguments(args));
    for (const std::string& place : places) {
        if (place.find(':') != std::string::npos && !place.starts_with('/'))
            return false;
        if (!(place == "-" || (extract && !create ? judge.fill(place) : judge.write(place))))
            return false;
    }
    // An archive on another machine is reached through a remote shell.
    Words archives;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool cluster = (arg.size() > 1 && arg[0] == '-' && arg[1] != '-') || (i == 0 && !arg.starts_with('-'));
        const std::size_t f = cluster ? arg.find('f', arg[0] == '-' ? 1 : 0) : std::string::npos;
        if (f != std::string::npos)
            archives.push_back(f + 1 < arg.size() && arg[0] == '-' ? arg.substr(f + 1) : (i + 1 < args.size() ? args[i + 1] : ""));
        else if (arg == "--file" && i + 1 < args.size())
            archives.push_back(args[i + 1]);
        else if (arg.starts_with("--file="))
            archives.push_back(arg.substr(7));
    }
    if (std::any_of(archives.begin(), archives.end(), [](const std::string& archive) {
            return archive.find(':') != std::string::npos && !archive.starts_with('/') && !archive.starts_with('.');
        }))
        return false;
    for (const std::string& archive : tarWrites(ShellArguments(args)))
        if (archive.find(':') != std::string::npos && !archive.starts_with('/'))
            return false;
    // The archive read when extracting.
    for (std::size_t i = 0; i < args.size(); ++i)
        if (auto value = optionValue(ShellArguments(args), i, "-f", "--file"); value && extract && !judge.read(*value))
            return false;
    return !create || allRead(judge, members, true);
}

bool unzipRule(Judge& judge, const Call& call) {
    const Words& args = call.args;
    if (std::any_of(args.begin(), args.end(), [](const std::string& arg) { return arg.starts_with('-') && arg.find(':') != std::string::npos; }))
        return false;
    const std::vector<Flag> flags = flagsOf(args, "dP", {});
    const Words operands = operandsIn(flags);
    if (operands.empty() || !judge.read(operands[0]))
        return false;
    const Words folders = valuesOf(flags, {"-d"});
    if (named(flags, {"-p", "-c", "-l", "-t", "-z", "-v"}) && folders.empty())
        return true;
    return folders.empty() ? judge.fill(".") : std::all_of(folders.begin(), folders.end(), [&](const std::string& f) { return judge.fill(f); });
}

bool zipRule(Judge& judge, const Call& call) {
    const Words& args = call.args;
    if (std::any_of(args.begin(), args.end(), [](const std::string& arg) {
            return arg == "-@" || arg.starts_with("-TT") || abbreviatesAny(arg, {"--unzip-command", "--names-stdin"}) ||
                   (arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg.find('@') != std::string::npos);
        }))
        return false;
    const std::vector<Flag> flags = flagsOf(args, "ObnxiPt", {"--output-file", "--temp-path", "--suffixes", "--exclude",
                                                             "--include", "--password"});
    const Words operands = operandsIn(flags);
    if (operands.empty() || !judge.write(operands[0]) ||
        !allWritten(judge, valuesOf(flags, {"-O", "--output-file", "-b", "--temp-path"})))
        return false;
    const Words members(operands.begin() + 1, operands.end());
    const bool moves = named(flags, {"-m", "--move"});
    return allRead(judge, members, named(flags, {"-r", "-R", "--recurse-paths"})) && (!moves || allWritten(judge, members));
}

bool compressRule(Judge& judge, const Call& call) {
    const Words named = operandsOf(call.args, {"-S", "--suffix"});
    if (hasOption(call.args, {"--stdout", "--to-stdout", "--list", "--test"}, "clt"))
        return allRead(judge, named);
    for (const std::string& file : named)
        if (file.find('.') != std::string::npos && !judge.bring(file.substr(0, file.rfind('.'))))
            return false;
    return allRead(judge, named) && allWritten(judge, named);
}

// ---- the network

bool localAddress(const std::string& url) {
    std::string host = url.substr(url.find("://") == std::string::npos ? 0 : url.find("://") + 3);
    host = host.substr(0, host.find_first_of("/?#"));
    host = host.substr(host.find('@') == std::string::npos ? 0 : host.find('@') + 1);
    const std::string name = host.starts_with('[') ? host.substr(0, host.find(']') + 1) : host.substr(0, host.find(':'));
    return anyOf(lowered(name), {"localhost", "127.0.0.1", "[::1]"});
}

// Addresses curl and wget only fetch from: no local files, no other protocols.
bool fetchedAddress(const std::string& word) {
    const std::size_t scheme = word.find("://");
    if (scheme == std::string::npos)
        return word.find(':') == std::string::npos || word.find(':') > word.find('/') ||
               std::isdigit(static_cast<unsigned char>(word[word.find(':') + 1 < word.size() ? word.find(':') + 1 : 0]));
    return anyOf(lowered(word.substr(0, scheme)), {"http", "https", "ftp"});
}

// The name curl -O and wget give a download: the address's last part.
std::string downloadName(const std::string& url) {
    std::string path = url.substr(url.find("://") == std::string::npos ? 0 : url.find("://") + 3);
    path = path.substr(0, path.find_first_of("?#"));
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    return name.empty() ? "index.html" : name;
}

bool curlRule(Judge& judge, const Call& call) {
    const std::vector<Flag> flags =
        flagsOf(call.args, "AbcCdDeEFHKmoPQrtTuUwxXYyz",
                {"--output", "--dump-header", "--cookie-jar", "--output-dir", "--libcurl", "--trace", "--trace-ascii",
                 "--stderr", "--etag-save", "--hsts", "--alt-svc", "--data", "--data-binary", "--data-raw",
                 "--data-ascii", "--data-urlencode", "--form", "--form-string", "--json", "--request", "--cookie",
                 "--header", "--user-agent", "--user", "--referer", "--write-out", "--max-time", "--connect-timeout",
                 "--proxy", "--range", "--retry", "--limit-rate", "--continue-at", "--cacert", "--resolve", "--config",
                 "--upload-file", "--cert", "--key", "--netrc-file", "--url", "--max-filesize", "--retry-delay",
                 "--unix-socket", "--abstract-unix-socket", "--proto-default", "--variable", "--engine"});
    bool sends = false, remoteName = false;
    Words urls, written;
    for (const Flag& flag : flags) {
        const std::string& name = flag.name;
        const std::string& value = flag.value;
        if (flag.operand || name == "--url") {
            if (!fetchedAddress(value))
                return false;
            urls.push_back(value);
        } else if (abbreviatesAny(name, {"-K", "--config", "-n", "--netrc", "--netrc-optional", "--netrc-file", "-T",
                                "--upload-file", "-E", "--cert", "--key", "--engine", "--unix-socket",
                                "--abstract-unix-socket", "--proto-default", "--variable"}) ||
                   name.starts_with("--expand")) {
            return false;
        } else if (abbreviatesAny(name, {"-o", "--output", "-D", "--dump-header", "-c", "--cookie-jar", "--libcurl", "--trace",
                                "--trace-ascii", "--stderr", "--etag-save", "--hsts", "--alt-svc"})) {
            written.push_back(value);
        } else if (name == "--output-dir") {
            if (!judge.fill(value))
                return false;
        } else if (abbreviatesAny(name, {"-d", "--data", "--data-binary", "--data-raw", "--data-ascii", "--data-urlencode", "-F",
                                "--form", "--form-string", "--json", "-G", "--get"})) {
            sends = sends || (name != "-G" && name != "--get");
            // Data from a file is that file read.
            const std::size_t at = value.find('@');
            if (at != std::string::npos && name != "--data-raw" && name != "--form-string" && !judge.read(value.substr(at + 1)))
                return false;
            if (value.find('<') != std::string::npos && !judge.read(value.substr(value.find('<') + 1)))
                return false;
        } else if (abbreviatesAny(name, {"-X", "--request"})) {
            sends = sends || !anyOf(lowered(value), {"get", "head"});
        } else if (abbreviatesAny(name, {"-b", "--cookie"})) {
            if (value.find('=') == std::string::npos && !judge.read(value))
                return false;
        } else if (abbreviatesAny(name, {"-O", "--remote-name", "--remote-name-all"})) {
            remoteName = true;
        } else if (value.starts_with('@') && !judge.read(value.substr(1))) {
            return false;
        }
    }
    if (sends && !std::all_of(urls.begin(), urls.end(), localAddress))
        return false;
    if (remoteName)
        for (const std::string& url : urls)
            written.push_back(downloadName(url));
    return allBrought(judge, written);
}

bool wgetRule(Judge& judge, const Call& call) {
    const std::vector<Flag> flags =
        flagsOf(call.args, "OoaPeitTUwlARDIXQB",
                {"--output-document", "--output-file", "--append-output", "--directory-prefix", "--execute",
                 "--input-file", "--tries", "--timeout", "--user-agent", "--wait", "--level", "--accept", "--reject",
                 "--header", "--user", "--limit-rate", "--post-data", "--post-file", "--method", "--body-data",
                 "--body-file", "--config", "--save-cookies", "--load-cookies", "--certificate", "--private-key",
                 "--password", "--use-askpass"});
    Words urls, documents;
    std::string folder = ".";
    bool recursive = false;
    for (const Flag& flag : flags) {
        const std::string& name = flag.name;
        if (flag.operand) {
            if (!fetchedAddress(flag.value))
                return false;
            urls.push_back(flag.value);
        } else if (abbreviatesAny(name, {"-e", "--execute", "--config", "--post-data", "--post-file", "--method", "--body-data",
                                "--body-file", "--use-askpass", "--load-cookies", "--certificate", "--private-key",
                                "--password", "--ask-password"})) {
            return false;
        } else if (abbreviatesAny(name, {"-O", "--output-document", "-o", "--output-file", "-a", "--append-output", "--save-cookies"})) {
            documents.push_back(flag.value);
        } else if (abbreviatesAny(name, {"-P", "--directory-prefix"})) {
            folder = flag.value;
        } else if (abbreviatesAny(name, {"-i", "--input-file"})) {
            if (!judge.read(flag.value))
                return false;
        } else if (abbreviatesAny(name, {"-r", "--recursive", "-m", "--mirror", "-x", "--force-directories"})) {
            recursive = true;
        }
    }
    if (!allBrought(judge, documents) || !judge.write(folder))
        return false;
    if (recursive)
        return judge.fill(folder);
    if (std::none_of(flags.begin(), flags.end(), [](const Flag& flag) { return flag.name == "-O" || flag.name == "--output-document"; }))
        for (const std::string& url : urls)
            if (!judge.bring(folder + "/" + downloadName(url)))
                return false;
    return true;
}


// The programs auto-allow knows, and what each may be given. A line passes on its own only when
// every command in it is one of these and keeps to its row; docs/agents.md shows the same table.
const KnownProgram kKnownPrograms[] = {
    {"echo, printf, true, false, :, exit, sleep, test, [, seq, basename, dirname, wait, unset",
     "anything: they print, compare or wait", showsOnly, true, true},
    {"ls, stat, du, df, realpath, readlink, pwd, which, type, nproc, uname, whoami, id, uptime, free, tty",
     "any place: they show names, sizes and the system, not what files hold; no names read from a file",
     showsNames, false, true},
    {"tree", "any place; a file written with -o lies in the project", treeRule, false, true},
    {"date", "not -s/--set", dateRule},
    {"hostname", "no new name", hostnameRule},
    {"ps", "not the BSD e option, which shows every process's environment", psRule},
    {"mktemp", "its folder (-p, --tmpdir, a template with a folder) lies in the project or a temporary folder", mktempRule},
    {"cat, head, tail, wc, nl, tac, rev, fold, fmt, expand, unexpand, strings, od, hexdump, base64, base32, "
     "md5sum, sha1sum, sha224sum, sha256sum, sha384sum, sha512sum, b2sum, cksum, cut, paste, column, comm, cmp, tr, "
     "file",
     "every file read holds no secret", readsFiles, false, true},
    {"grep, egrep, fgrep", "every file read holds no secret; with -r no folder holding the home folder", grepRule, false, true},
    {"rg", "no --pre; no folder read holds a secret or the home folder", rgRule, false, true},
    {"diff", "every file read holds no secret; with -r no folder holding the home folder", diffRule, false, true},
    {"sort", "no --compress-program; -o and -T lie in the project", sortRule, false, true},
    {"uniq, xxd", "the output file, if any, lies in the project", secondOperandWritten, false, true},
    {"jq", "no env or $ENV; every file read holds no secret", jqRule, false, true},
    {"sed",
     "a script of p, d, q, =, n, N, s///, y///, a, i, c, labels and branches only (no e, r, R, w, W, no s///e or s///w), "
     "not read from the input; -i only on files of the project",
     sedRule, false, true},
    {"awk, gawk, mawk",
     "a program without system, getline, pipes, print into a file, @-directives or ENVIRON; -f only a file of the "
     "project",
     awkRule, false, true},
    {"find", "no -exec, -execdir, -ok, -okdir, -delete, -fprint, -fprint0, -fprintf or -fls", findRule, false, true},
    {"xargs",
     "fed the paths a find of the project prints, and running cat, head, wc, grep, sed or another program that only "
     "reads or shows files",
     xargsRule},
    {"timeout, nice, time", "the command they run passes on its own", wrapperRule},
    {"cd, pushd", "a folder inside the project", cdRule},
    {"popd", "nothing more", popdRule},
    {"set", "options only (alone it shows every variable)", setRule},
    {"export", "only variables that change language, colours, verbosity or parallelism, or CC/CXX naming a compiler",
     exportRule},
    {"command", "only -v or -V", commandRule},
    {"git",
     "its read subcommands and its local writes (add, commit, checkout, switch, restore, stash, branch, tag, merge, "
     "rebase, cherry-pick, revert, fetch, pull, clone into the project …); not push, not -c, not -C, --git-dir or "
     "--work-tree outside the project, not checkout/switch -f, not reset --hard/--keep/--merge/--soft or to another "
     "commit, not branch/tag deletion, not clean without -n, not rebase --exec; $(cat <<'EOF' …) only as a commit "
     "message",
     gitRule},
    {"make", "no --eval, no makefile from the input or outside the project, no SHELL or MAKEFLAGS, a program named "
             "plainly or in the project",
     makeRule},
    {"cmake", "not -E, not --install without --prefix in the project, -P only a script of the project; -B and "
              "--prefix in the project",
     cmakeRule},
    {"ctest, ninja, pytest, ruff, black, isort, mypy, flake8, pylint, eslint, prettier, tsc, jest, vitest, "
     "clang-format, clang-tidy, shellcheck, gofmt, rustfmt",
     "every place given lies in the project (what they load runs); ctest without scripts and dashboards",
     projectTool},
    {"npm, pnpm, yarn",
     "the project's scripts, installing and listing its packages; not global, not publishing or logging in",
     packageRule},
    {"npx", "a build, test or lint tool (tsc, jest, vitest, eslint, prettier, vite …), places in the project", npxRule},
    {"cargo", "build, test, check, run, clippy, fmt, doc, bench, clean, tree, update, fetch, add, remove, new, init; no "
              "--config; places in the project",
     cargoRule},
    {"go", "build, test, run (not of a module@version), vet, fmt, mod, list, doc, generate, get, clean, work; no -exec "
           "or -toolexec; places in the project",
     goRule},
    {"python, python3",
     "a script of the project, or -m pytest, unittest, mypy, black, ruff, flake8, pylint, isort, build, tox, venv, "
     "pip list/show/freeze …; never -c, -i or code from the input",
     pythonRule},
    {"node", "a script of the project or --test; never -e, -p or code from the input", nodeRule},
    {"bash, sh, dash, zsh", "a script of the project with -e, -u, -x, -o …; never -c, -s, -i or code from the input",
     shellRule},
    {"source, .", "a script of the project", sourceRule},
    {"gcc, g++, cc, c++, clang, clang++", "no -wrapper, -B, plugins, specs or @files; outputs in the project",
     compilerRule},
    {"rm, rmdir, unlink", "every operand inside the project (or a temporary folder)", rmRule},
    {"mkdir", "every operand inside the project (or a temporary folder)", mkdirRule},
    {"touch", "every operand inside the project (or a temporary folder)", touchRule},
    {"truncate", "every operand inside the project (or a temporary folder)", truncateRule},
    {"tee", "every file inside the project (or a temporary folder)", teeRule},
    {"chmod", "every file inside the project (or a temporary folder)", chmodRule},
    {"cp", "the target inside the project (or a temporary folder); no source holds a secret", cpRule},
    {"mv", "every operand inside the project (or a temporary folder)", mvRule},
    {"ln", "the link and what it points to inside the project", lnRule},
    {"rsync", "between folders of this computer, the target inside the project (or a temporary folder); no -e, "
              "no --delete", rsyncRule},
    {"tar", "no -P/--absolute-names, --to-command, -I, -T, --checkpoint-action or remote archives; extracts into and "
            "writes archives in the project; no member holds a secret",
     tarRule},
    {"unzip", "not -:; extracts into the project", unzipRule},
    {"zip", "no -TT/--unzip-command, no -@; the archive in the project, no member holds a secret", zipRule},
    {"gzip, gunzip, bzip2, bunzip2, xz, unxz, zstd, unzstd", "files of the project, or -c to the output", compressRule},
    {"curl",
     "http, https or ftp addresses; the output, -O names and --output-dir in the project; no -K, --netrc, -T or "
     "client keys; sending data (-d, -F, -X POST …) only to this computer",
     curlRule},
    {"wget", "http, https or ftp addresses; -O and -P in the project; no -e, --config or posting", wgetRule},
    {"kill", "single processes by number or job; never -1 or a process group", killRule},
    {"loginctl", "list-* and show-* and *-status only", loginctlRule},
    {"systemctl", "status, show, cat, list-*, is-* and the like; not show-environment", systemctlRule},
    {"crontab", "-l only", crontabRule},
    {"kubectl", "get, describe, logs, top, explain …, never of secrets", kubectlRule},
    {"docker", "ps, images, version", dockerRule},
    {"gh", "pr/issue view, list, diff, checks, status; run view, list, watch; repo and release view, list; search; "
           "api reads",
     ghRule},
};

const KnownProgram* knownProgram(const std::string& name) {
    static const auto index = [] {
        std::vector<std::pair<std::string, const KnownProgram*>> out;
        for (const KnownProgram& row : kKnownPrograms) {
            std::size_t start = 0;
            const std::string_view names = row.programs;
            while (start < names.size()) {
                const std::size_t end = std::min(names.find(',', start), names.size());
                out.emplace_back(std::string(names.substr(start, end - start)), &row);
                start = end + 2;
            }
        }
        return out;
    }();
    for (const auto& [program, row] : index)
        if (program == name)
            return row;
    return nullptr;
}

bool Judge::call(const Call& call) {
    std::string program = call.program;
    if (program.find('/') != std::string::npos) {
        const std::string folder = program.substr(0, program.rfind('/'));
        // A program of the system is judged as itself; one of the project is run.
        if (!anyOf(folder, {"/bin", "/usr/bin", "/usr/local/bin"}))
            return run(program) && projectWords(call.args);
        program = program.substr(program.rfind('/') + 1);
    }
    const KnownProgram* row = knownProgram(program);
    if (!row)
        return false;
    Call named = call;
    named.program = program;
    return row->check(*this, named);
}

bool digitsOrDash(const std::string& word) {
    return word == "-" || (!word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

bool commandHarmless(Judge& judge, const ShellLine& line, std::size_t index) {
    using Kind = ShellLine::Redirect::Kind;
    const ShellLine::Command& command = line.commands[index];
    bool input = command.piped;
    for (const ShellLine::Redirect& redirect : command.redirects) {
        const ShellLine::Word& target = redirect.target;
        if (target.variables || target.substituted || target.glob || target.braces)
            return false;
        switch (redirect.kind) {
        case Kind::read:
            if (!judge.read(target.text))
                return false;
            input = true;
            break;
        case Kind::write:
        case Kind::append:
            if (!judge.bring(target.text))
                return false;
            break;
        case Kind::duplicate:
            if (!digitsOrDash(target.text) && (redirect.descriptor == 0 || !judge.write(target.text)))
                return false;
            break;
        case Kind::hereDocument:
        case Kind::hereString: input = true; break;
        }
    }
    const std::vector<ShellLine::Word>& words = command.words;
    std::size_t at = 0;
    for (; at < words.size() && shellAssignment(words[at].text); ++at) {
        const ShellLine::Word& word = words[at];
        const std::size_t equals = word.text.find('=');
        if (word.variables || word.substituted || !harmlessVariable(word.text.substr(0, equals), word.text.substr(equals + 1)))
            return false;
    }
    if (at == words.size())
        return true;
    const ShellLine::Word& first = words[at];
    if (first.variables || first.substituted || first.braces || (first.glob && first.text != "["))
        return false;
    Call call;
    call.program = first.text;
    call.input = input;
    call.previous = command.piped && index > 0 ? &line.commands[index - 1] : nullptr;
    bool variables = false, substituted = false;
    for (std::size_t i = at + 1; i < words.size(); ++i) {
        // A brace list is as many words: "{-rf,/}" is "-rf" and "/".
        const std::vector<std::string> spelled =
            words[i].braces ? alternatives(words[i].text) : std::vector<std::string>{words[i].text};
        if (spelled.empty())
            return false;
        for (const std::string& text : spelled) {
            call.args.push_back(text);
            call.substituted.push_back(words[i].substituted);
        }
        variables = variables || words[i].variables;
        substituted = substituted || words[i].substituted;
    }
    const std::string base = first.text.substr(first.text.rfind('/') == std::string::npos ? 0 : first.text.rfind('/') + 1);
    const KnownProgram* row = knownProgram(base);
    // What a variable holds is known only when the line runs.
    if (variables && !(row && row->anyWords))
        return false;
    if (substituted && base != "git")
        return false;
    // Builtins that take a variable's name evaluate a subscript in it, and what that holds, so
    // neither a subscript nor a variable may stand there.
    if (anyOf(base, {"printf", "test", "[", "unset", "wait"}) &&
        (variables ||
         std::any_of(call.args.begin(), call.args.end(), [](const std::string& arg) { return arg.find('[') != std::string::npos; })))
        return false;
    return judge.call(call);
}

// Whether every part of a command line is understood and known to stay harmless.
bool knownHarmless(const std::string& command, const std::string& project) {
    if (project.empty())
        return false;
    const std::optional<ShellLine> line = ShellLine::parse(command);
    if (!line)
        return false;
    std::vector<std::string> names = line->names;
    for (const ShellLine::Command& each : line->commands) {
        for (const ShellLine::Word& word : each.words)
            names.insert(names.end(), word.names.begin(), word.names.end());
        for (const ShellLine::Redirect& redirect : each.redirects)
            names.insert(names.end(), redirect.target.names.begin(), redirect.target.names.end());
    }
    if (std::any_of(names.begin(), names.end(), keyName))
        return false;
    Judge judge;
    judge.project = project;
    judge.home = homeFolder().empty() ? std::string() : resolved(homeFolder(), {});
    judge.bases = judge.seen = {project};
    // Where the next command runs when the one before succeeded: after "a && b" that is all
    // b may see; after anything else, any folder the line has been in.
    std::vector<std::string> succeeded = judge.bases;
    const auto add = [](std::vector<std::string>& to, const std::vector<std::string>& more) {
        for (const std::string& folder : more)
            if (std::find(to.begin(), to.end(), folder) == to.end())
                to.push_back(folder);
    };
    for (std::size_t i = 0; i < line->commands.size(); ++i) {
        const ShellLine::Command& command = line->commands[i];
        if (i > 0)
            judge.bases = command.afterAnd ? succeeded : judge.seen;
        judge.moved.reset();
        if (!commandHarmless(judge, *line, i))
            return false;
        // A cd in a pipeline runs in a shell of its own; "! cd x" succeeds where cd failed.
        const bool piped = command.piped || (i + 1 < line->commands.size() && line->commands[i + 1].piped);
        succeeded = judge.moved && !piped && !command.negated ? *judge.moved : judge.bases;
        add(judge.seen, judge.bases);
        if (judge.moved)
            add(judge.seen, *judge.moved);
    }
    // A file written or fetched on the line is not run on it.
    return std::none_of(judge.ran.begin(), judge.ran.end(), [&](const std::string& script) {
        return std::find(judge.written.begin(), judge.written.end(), script) != judge.written.end() ||
               std::any_of(judge.filled.begin(), judge.filled.end(), [&](const std::string& folder) { return within(script, folder); });
    });
}

bool fileRisky(std::string_view tool, const std::string& file, std::string_view cwd) {
    const std::string folder = expandTilde(cwd);
    const std::string expanded = expandTilde(file);
    const std::string real = resolved(expanded, folder);
    // Judged both as written and where it leads, so neither a link nor a ".." hides a place.
    for (const std::string& path : {expanded, real}) {
        if (containsAny(path, kSensitive) || containsAny(path + "/", kSensitive))
            return true;
        if (sensitiveName(nameOf(path)))
            return true;
        if (beginsWithAny(path, kSystemFolders) || beginsWithAny(path + "/", kSystemFolders))
            return true;
    }
    // Beyond the lists above, where secrets may lie as a command's reading is judged, and the
    // names a pattern may stand for; a search of the home folder, or above it, reads them all.
    Judge judge;
    judge.project = !folder.empty() && fs::path(folder).is_absolute() ? resolved(folder, {}) : std::string();
    judge.home = homeFolder().empty() ? std::string() : resolved(homeFolder(), {});
    const std::vector<std::string> patterns = alternatives(expanded);
    if (patterns.empty())
        return true;
    for (const std::string& pattern : patterns) {
        const std::string place = resolved(pattern, folder);
        if (judge.secretPlace(place) || sensitiveName(nameOf(pattern)) ||
            (patterned(pattern) && (globReachesSecret(place) || globReachesSecret(pattern))))
            return true;
        if (tool == "Grep" && (place == "/" || (!judge.home.empty() && within(judge.home, place))))
            return true;
    }
    if (std::find(kWriters.begin(), kWriters.end(), tool) == kWriters.end())
        return false;
    if (cwd.empty())
        return true;
    if (runsOnOpen(expanded, true) || runsOnOpen(real, true))
        return true;
    // Judged as written: a relative path says nothing of where it lands.
    if (!fs::path(expanded).is_absolute())
        return true;
    const std::string inside = real + "/";
    const std::string root = resolved(folder, {}) + "/";
    return !(fs::path(real).is_absolute() && inside.starts_with(root == "//" ? std::string("/") : root));
}

bool toolRisky(std::string_view tool) {
    if (!tool.starts_with("mcp__"))
        return false;
    std::string lower(tool);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = lower.find("__", start);
        parts.push_back(lower.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    std::string action;
    for (std::size_t i = 2; i < parts.size(); ++i) {
        if (i > 2)
            action += '_';
        action += parts[i];
    }
    return containsAny(action, kServiceVerbs);
}

} // namespace

bool AgentRisk::isRisky(std::string_view tool, const std::optional<std::string>& command,
                        const std::optional<std::string>& file, std::string_view cwd) {
    if (command) {
        const std::string folder = expandTilde(cwd);
        Scope scope;
        if (!folder.empty() && fs::path(folder).is_absolute()) {
            scope.project = resolved(folder, {});
            scope.base = scope.project;
        }
        if (lineRisky(*command, scope) || !knownHarmless(*command, scope.project))
            return true;
    }
    if (file && fileRisky(tool, *file, cwd))
        return true;
    return toolRisky(tool);
}

const std::vector<std::string_view>& AgentRisk::commandPatterns() { return kCommandPatterns; }
const std::vector<std::string_view>& AgentRisk::sensitive() { return kSensitive; }
const std::vector<std::string_view>& AgentRisk::sensitiveNames() { return kSensitiveNames; }
const std::vector<std::string_view>& AgentRisk::systemFolders() { return kSystemFolders; }
const std::vector<std::string_view>& AgentRisk::writers() { return kWriters; }
const std::vector<std::string_view>& AgentRisk::serviceVerbs() { return kServiceVerbs; }

} // namespace pelmora
