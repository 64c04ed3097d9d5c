// SPDX-License-Identifier: MIT
#include "agents/ClaudeHooks.h"

#include "Base/Files.h"
#include "OstrelCore/SerialExecutor.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

namespace fs = std::filesystem;
using ostrel::JSONArray;
using ostrel::JSONObject;
using ostrel::JSONValue;

constexpr std::array<std::string_view, 4> kEvents = {"PermissionRequest", "Notification", "UserPromptSubmit", "Stop"};
// Where the program is installed when the running executable cannot be named.
constexpr std::string_view kFallbackExecutable = "/usr/bin/PELMORA";

bool followsResults(std::string_view event) { return event == "UserPromptSubmit" || event == "Stop"; }

// Only the line this program writes: its own, or the same line for a copy of the same name
// elsewhere (this one before it moved). A person's hook that merely mentions the argument is theirs.
bool isOwn(const JSONValue& hook, const std::string& ours) {
    const JSONValue* command = hook.find("command");
    if (!command || !command->isString())
        return false;
    const std::string& line = *command->asString();
    if (line == ours)
        return true;
    const std::string path = ClaudeHooks::executable(line);
    if (!path.starts_with('/') || ClaudeHooks::commandFor(path) != line)
        return false;
    const std::string name = fs::path(path).filename().string();
    return !name.empty() && name == fs::path(ClaudeHooks::executable(ours)).filename().string();
}

bool objectsOnly(const JSONArray& list) {
    for (const JSONValue& item : list)
        if (!item.isObject())
            return false;
    return true;
}

// The hook objects of a group, when it has a list of objects.
JSONArray* hooksOf(JSONValue& group) {
    JSONValue* hooks = group.find("hooks");
    if (!hooks || !hooks->isArray() || !objectsOnly(*hooks->asArray()))
        return nullptr;
    return hooks->asArray();
}

bool executableExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error);
}

std::optional<std::string> readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

// A copy of the person's file as it was before our first change, readable by them alone and
// never overwriting an earlier copy.
void backUp(const fs::path& backup, std::string_view contents) {
    const int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const bool whole = written == contents.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!whole)
        ::unlink(backup.c_str());
}

ostrel::SerialExecutor& worker() {
    static ostrel::SerialExecutor executor("agent-hooks");
    return executor;
}

} // namespace

int ClaudeHooks::timeout(std::string_view event) { return event == "PermissionRequest" ? 600 : 10; }

std::optional<JSONObject> ClaudeHooks::merged(const JSONObject& settings, bool enabled, bool results,
                                              const std::string& command) {
    JSONObject out = settings;
    JSONObject hooks;
    if (const JSONValue* existing = settings.find("hooks"); existing && existing->isObject())
        hooks = *existing->asObject();
    bool changed = false;

    for (std::string_view event : kEvents) {
        const bool wanted = followsResults(event) ? results : enabled;
        const int seconds = timeout(event);
        JSONArray groups;
        if (const JSONValue* list = hooks.find(event); list && list->isArray() && objectsOnly(*list->asArray()))
            groups = *list->asArray();

        bool found = false;
        for (JSONValue& group : groups)
            if (JSONArray* list = hooksOf(group))
                for (const JSONValue& hook : *list)
                    found = found || isOwn(hook, command);

        if (wanted && !found) {
            JSONObject hook{{"type", JSONValue("command")}, {"command", JSONValue(command)}, {"timeout", JSONValue(seconds)}};
            JSONObject group{{"hooks", JSONValue(JSONArray{JSONValue(std::move(hook))})}};
            if (event == "PermissionRequest")
                group.set("matcher", JSONValue("*"));
            groups.emplace_back(std::move(group));
            changed = true;
        } else if (wanted) {
            for (JSONValue& group : groups) {
                JSONArray* list = hooksOf(group);
                if (!list) {
                    group.asObject()->set("hooks", JSONValue(JSONArray{}));
                    continue;
                }
                for (JSONValue& hook : *list) {
                    if (!isOwn(hook, command))
                        continue;
                    const std::string current = *hook.find("command")->asString();
                    const bool exists = executableExists(executable(current));
                    const JSONValue* limit = hook.find("timeout");
                    const bool rightTime = limit && limit->isNumber() && *limit->asNumber() == seconds;
                    if (rightTime && (exists || current == command))
                        continue;
                    hook.asObject()->set("timeout", JSONValue(seconds));
                    if (!exists)
                        hook.asObject()->set("command", JSONValue(command));
                    changed = true;
                }
            }
        } else if (found) {
            JSONArray kept;
            for (JSONValue& group : groups) {
                JSONArray* list = hooksOf(group);
                if (!list)
                    continue;
                JSONArray others;
                for (JSONValue& hook : *list)
                    if (!isOwn(hook, command))
                        others.push_back(std::move(hook));
                if (others.empty())
                    continue;
                group.asObject()->set("hooks", JSONValue(std::move(others)));
                kept.push_back(std::move(group));
            }
            groups = std::move(kept);
            changed = true;
        }

        if (!groups.empty())
            hooks.set(std::string(event), JSONValue(std::move(groups)));
        else
            hooks.erase(event);
    }

    if (!changed)
        return std::nullopt;
    if (!hooks.empty())
        out.set("hooks", JSONValue(std::move(hooks)));
    else
        out.erase("hooks");
    return out;
}

std::string ClaudeHooks::executable(std::string_view commandLine) {
    const std::string marker = " " + std::string(kMarker);
    std::string_view part = commandLine.substr(0, std::min(commandLine.find(marker), commandLine.size()));
    if (part.size() > 1 && part.front() == '\'' && part.back() == '\'') {
        part = part.substr(1, part.size() - 2);
        std::string path;
        for (std::size_t at = 0; at < part.size();) {
            if (part.substr(at, 4) == "'\\''") {
                path += '\'';
                at += 4;
            } else {
                path += part[at++];
            }
        }
        return path;
    }
    return std::string(part);
}

std::string ClaudeHooks::commandFor(const std::string& executablePath) {
    std::string quoted = "'";
    for (char c : executablePath) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "' " + std::string(kMarker);
}

std::string ClaudeHooks::command() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return commandFor(error || self.empty() ? std::string(kFallbackExecutable) : self.string());
}

fs::path ClaudeHooks::folder() {
    if (const char* named = std::getenv("CLAUDE_CONFIG_DIR"); named && *named)
        return fs::path(named);
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".claude";
}

fs::path ClaudeHooks::file() { return folder() / "settings.json"; }

std::future<void> ClaudeHooks::sync(bool enabled, bool results) {
    const std::string line = command();
    const fs::path path = file();
    return worker().submit([path, enabled, results, line] { syncFile(path, enabled, results, line); });
}

void ClaudeHooks::syncFile(const fs::path& file, bool enabled, bool results, const std::string& command,
                           const std::function<void()>& meanwhile) {
    std::error_code error;
    // Claude Code makes its folder when it first runs; without it there is nobody to tell, and a
    // folder made here would pass for Claude Code being installed.
    if (!fs::is_directory(file.parent_path(), error))
        return;
    const bool existed = fs::exists(fs::symlink_status(file, error));
    std::optional<std::string> before;
    JSONObject settings;
    if (existed) {
        before = readWhole(file);
        if (!before)
            return;
        auto parsed = JSONValue::parse(*before);
        if (!parsed || !parsed->isObject())
            return;
        settings = *parsed->asObject();
    } else if (!enabled && !results) {
        return;
    }
    auto next = merged(settings, enabled, results, command);
    if (!next)
        return;
    std::string data = JSONValue(std::move(*next)).serialized(true);
    if (data.empty())
        return;

    // A link stays a link: the file it leads to is the one rewritten, with its own mode.
    fs::path target = file;
    mode_t mode = 0644;
    if (existed) {
        const fs::path real = fs::canonical(file, error);
        if (error)
            return;
        target = real;
        struct stat info{};
        if (::stat(real.c_str(), &info) == 0)
            mode = info.st_mode & 07777;
        fs::path backup = file;
        backup += kBackupExtension;
        backUp(backup, *before);
        if (meanwhile)
            meanwhile();
        // Claude Code may have rewritten the file meanwhile; its version wins.
        if (readWhole(real) != before)
            return;
    }
    (void)base::writeFileAtomically(target, data, mode);
}

} // namespace pelmora
