// SPDX-License-Identifier: MIT
#include "agents/AgentRisk.h"

#include "OstrelCore/JSONSchema.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>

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
    // Read at every login.
    ".bash_login", ".xprofile", ".xsessionrc", ".pam_environment",
};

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
    if (command && commandRisky(*command))
        return true;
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
