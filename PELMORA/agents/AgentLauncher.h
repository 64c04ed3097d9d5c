// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentKind.h"

#include "host/DefaultsStore.h"
#include "host/LaunchHost.h"
#include "host/RunLoop.h"

#include <OstrelCore/SerialExecutor.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

class AgentMonitor;

// Starts coding-agent tasks: finds which agents are installed in a form it can start and which
// folders are recent projects, writes a launch script and opens it in a terminal, and holds
// the task composer's state (the chosen agent, folder and task) for the island and the phone.
// The search for agents runs on a worker of its own; everything else on the main thread.
class AgentLauncher {
public:
    struct Target {
        struct Style {
            enum class Kind { flag, argument, clipboard, app };
            Kind kind = Kind::argument;
            std::string option; // for flag
            bool operator==(const Style&) const = default;
        };
        AgentKind kind = AgentKind::claude;
        std::filesystem::path executable;
        Style style;
        bool operator==(const Target&) const = default;
    };

    struct Outcome {
        enum class Kind { started, pasteReady, failed };
        Kind kind = Kind::failed;
        AgentKind agent = AgentKind::claude;
        std::string folder; // the project folder's name; empty for failed
        bool operator==(const Outcome&) const = default;
    };

    struct Options {
        // The person's home folder.
        std::string home;
        // Where launch scripts go (the data folder's "Agent Runs").
        std::filesystem::path scripts;
        // The person's login shell: zsh when present, else $SHELL, else /bin/sh.
        std::string shell;
        // Folders searched for tools the login shell does not find; empty: the usual ones.
        std::vector<std::filesystem::path> fallbacks;
        double shellTimeout = 6;
        double probeTimeout = 4;
    };

    static constexpr std::size_t kProjects = 8;
    static constexpr std::size_t kStored = 12;
    static constexpr double kRefreshAge = 60;
    static constexpr std::int64_t kHistoryBytes = 200'000;
    static constexpr const char* kProjectsKey = "agentLauncherProjects";
    static constexpr const char* kKindKey = "agentLauncherKind";
    static constexpr const char* kProjectKey = "agentLauncherProject";
    static constexpr const char* kStudioApp = "com.ostrelworks.studio";
    static constexpr const char* kCodexApp = "com.openai.codex";
    static constexpr const char* kCursorApp = "com.todesktop.230313mzl4w4u92";

    // The options for this person: home from $HOME, zsh or $SHELL, the folder given.
    static Options defaultOptions(const std::filesystem::path& applicationSupport);
    static std::vector<std::filesystem::path> fallbackFolders(const std::string& home);
    // Command names per kind, in search order.
    static const std::vector<std::pair<AgentKind, std::vector<std::string>>>& tools();

    AgentLauncher(RunLoop& loop, DefaultsStore* defaults, LaunchHost* desktop, Options options);
    ~AgentLauncher();
    AgentLauncher(const AgentLauncher&) = delete;
    AgentLauncher& operator=(const AgentLauncher&) = delete;

    // --- state (observable: observers hear of every change)
    const std::vector<Target>& targets() const { return m_targets; }
    const std::vector<std::filesystem::path>& projects() const { return m_projects; }
    bool composing() const { return m_composing; }
    const std::string& draft() const { return m_draft; }
    void setDraft(std::string draft);
    std::optional<AgentKind> selected() const { return m_selected; }
    void select(std::optional<AgentKind> kind);
    const std::optional<std::filesystem::path>& project() const { return m_project; }
    bool resolving() const { return m_resolving; }
    int observe(std::function<void()> observer);
    void unobserve(int id);

    std::optional<Target> target() const;
    bool canSend() const;
    bool projectExists() const;

    // --- finding agents and projects
    void refresh(bool force);
    // The search itself; any thread.
    std::vector<Target> resolve(const std::map<AgentKind, std::filesystem::path>& apps) const;
    std::map<std::string, std::string> shellPaths(const std::vector<std::string>& names) const;
    void collectProjects(const AgentMonitor* monitor);
    std::vector<std::string> claudeHistoryProjects() const;
    bool isProject(const std::string& path) const;
    void remember(const std::filesystem::path& folder);

    // --- starting
    std::optional<Outcome> start(const Target& target, const std::string& prompt, const std::filesystem::path& folder,
                                 const std::optional<std::string>& resume);
    bool runInTerminal(const Target& target, const std::optional<std::string>& prompt,
                       const std::filesystem::path& folder, const std::optional<std::string>& resume);
    static std::vector<std::string> resuming(AgentKind kind, const std::optional<std::string>& session);
    static void prune(const std::filesystem::path& folder, std::filesystem::file_time_type now);
    void openStudio(const std::optional<std::string>& folder);
    // One single-quoted shell word.
    static std::string quoted(std::string_view value);
    // The launch script's text.
    std::string script(const Target& target, const std::optional<std::string>& prompt,
                       const std::filesystem::path& folder, const std::optional<std::string>& resume) const;

    // --- the composer and the phone
    void begin(std::optional<AgentKind> kind, const AgentMonitor* monitor);
    void pick(const std::filesystem::path& folder);
    void chooseFolder(std::function<void()> done);
    std::optional<Outcome> send();
    void cancel();
    std::pair<std::vector<AgentKind>, std::vector<std::filesystem::path>> offer(const AgentMonitor* monitor);
    bool offers(const std::string& path) const;
    std::optional<std::filesystem::path> preferredProject(const AgentMonitor* monitor) const;

    // The person's home folder, as the project rules see it.
    const std::string& home() const { return m_options.home; }

    // Waits for a search under way; its result is then posted. Tests.
    void drain();

private:
    void changed();
    std::vector<std::string> storedProjects() const;

    RunLoop& m_loop;
    DefaultsStore* m_defaults;
    LaunchHost* m_desktop;
    Options m_options;
    std::vector<Target> m_targets;
    std::vector<std::filesystem::path> m_projects;
    bool m_composing = false;
    std::string m_draft;
    std::optional<AgentKind> m_selected;
    std::optional<std::filesystem::path> m_project;
    bool m_resolving = false;
    std::optional<base::WallTime> m_resolvedAt;
    std::map<int, std::function<void()>> m_observers;
    int m_nextObserver = 1;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::unique_ptr<ostrel::SerialExecutor> m_worker;
};

} // namespace pelmora
