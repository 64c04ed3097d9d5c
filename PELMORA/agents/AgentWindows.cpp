// SPDX-License-Identifier: MIT
#include "agents/AgentWindows.h"

#include "platform/AX.h"
#include "platform/PlatformHosts.h"
#include "platform/RunningApps.h"

#include <unicode/unistr.h>

#include <filesystem>

namespace pelmora::AgentWindows {

namespace {

constexpr int kMostProcesses = 12;

std::optional<RunningApp> regularApp(std::int32_t pid) {
    for (RunningApp& app : RunningApps::regular())
        if (app.pid == pid)
            return std::move(app);
    return std::nullopt;
}

} // namespace

std::vector<std::string> identifiers(const AgentChat& chat, AgentKind kind) {
    if (chat.surface == AgentSurface::vscode)
        return {"com.microsoft.VSCode", "com.microsoft.VSCodeInsiders", "com.vscodium"};
    if (chat.surface == AgentSurface::cursor || kind == AgentKind::cursor)
        return {"com.todesktop.230313mzl4w4u92"};
    if (kind == AgentKind::codex)
        return {"com.openai.codex"};
    if (kind == AgentKind::ostrel)
        return {"com.ostrelworks.studio"};
    return {};
}

std::vector<std::string> executables(std::string_view identifier) {
    if (identifier == "com.microsoft.VSCode")
        return {"code"};
    if (identifier == "com.microsoft.VSCodeInsiders")
        return {"code-insiders"};
    if (identifier == "com.vscodium")
        return {"codium"};
    if (identifier == "com.todesktop.230313mzl4w4u92")
        return {"cursor", "Cursor"};
    if (identifier == "com.openai.codex")
        return {"codex", "Codex"};
    if (identifier == "com.ostrelworks.studio")
        return {"ostrel-studio", "Ostrel Engine Studio"};
    return {};
}

std::optional<RunningApp> hostApp(std::int32_t pid, const base::SystemReader& system) {
    for (int examined = 1; examined <= kMostProcesses; ++examined) {
        if (auto app = regularApp(pid))
            return app;
        const auto info = system.process(pid);
        if (!info)
            return std::nullopt;
        const std::int32_t parent = info->parentPid;
        if (examined == kMostProcesses || parent < 2 || parent == pid)
            return std::nullopt;
        pid = parent;
    }
    return std::nullopt;
}

bool titleNames(std::string_view title, std::string_view project) {
    if (project.empty())
        return false;
    icu::UnicodeString haystack = icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), std::int32_t(title.size())));
    icu::UnicodeString needle = icu::UnicodeString::fromUTF8(icu::StringPiece(project.data(), std::int32_t(project.size())));
    haystack.foldCase();
    needle.foldCase();
    return haystack.indexOf(needle) >= 0;
}

void focus(const AgentChat& chat, AgentKind kind, const base::SystemReader& system) {
    std::optional<RunningApp> app;
    if (chat.pid)
        app = hostApp(*chat.pid, system);
    if (!app) {
        const auto running = RunningApps::regular();
        for (const std::string& identifier : identifiers(chat, kind)) {
            const auto names = executables(identifier);
            for (const RunningApp& candidate : running) {
                const std::string file = std::filesystem::path(candidate.executablePath).filename().string();
                if (std::find(names.begin(), names.end(), file) != names.end() ||
                    std::find(names.begin(), names.end(), candidate.name) != names.end()) {
                    app = candidate;
                    break;
                }
            }
            if (app)
                break;
        }
    }
    if (!app)
        return;
    if (chat.project && AX::trusted()) {
        for (const AXElement& window : AX::windows(app->pid)) {
            if (titleNames(AX::title(window).value_or(""), *chat.project)) {
                AX::focus(window, app->pid);
                return;
            }
        }
    }
    if (auto* accessibility = platformHosts().accessibility)
        accessibility->activate(app->pid);
}

} // namespace pelmora::AgentWindows
