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
            inPlaceEditor(program, args) || fileOperationRisky(program, args) || deletingSync(program, args) ||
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
        if (lineRisky(*command, scope))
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
