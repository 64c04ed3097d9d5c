// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMac/MacSystem.h>

#include <OstrelCore/URL.h>
#include <OstrelMind/LocalModel.h>
#include <OstrelMind/MindRequest.h>
#include <OstrelRuntime/SecurityPolicy.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Everything the engine is started from. Made with its storage folder and every other field at
// its default (evaluated when the value is made); the caller then overwrites what it cares about.
//
// Under the storage folder (0700) the services keep "journal/", "undo.json", "checkpoints/",
// "memory.sqlite", "router.json", "flows.json", "sessions/" (only when transcripts are kept) and
// "models/" (only with a llama server). Without a storage folder nothing is written: everything
// lives in memory, plans have no checkpoints, and the local model runtime works in a fresh
// "ostrel-<UUID>/models" folder of the system's temporary folder.
struct EngineConfiguration {
    explicit EngineConfiguration(std::optional<URL> storage);

    std::optional<URL> storage;
    SecurityPolicy policy = SecurityPolicy::standard();
    MindConfiguration mind;
    int maxParallelSteps = 4;
    URL home;                             // the person's home folder
    std::vector<std::string> systemRoots; // refused to every tool
    std::vector<URL> forbidden;           // refused too, after the storage folder
    std::vector<LocalModel> localModels;
    std::optional<URL> llamaServer; // absent: no local model runtime
    bool macAdapters = true;        // the file and system tools and the machine's context sources
    bool keepSessions = false;      // chat transcripts on disk
    double sessionLifetime = 7200;  // seconds

    // What the machine tools and sources read: the kernel's figures below "/", and the running
    // applications as the host reports them (none when it reports nothing).
    std::shared_ptr<const MacSystem> system;
    std::shared_ptr<Workspace> workspace;
};

// One Model Context Protocol server the engine may start as a child process.
struct MCPServerConfiguration {
    std::string id;    // its key in the engine and the middle word of its tools' names
    std::string title; // shown with its tools
    URL program;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment; // over a small base; nothing else is inherited
    URL folder;                                      // working folder, where "server.log" goes

    MCPServerConfiguration(std::string id, std::string title, URL program, std::vector<std::string> arguments,
                           std::map<std::string, std::string> environment, URL folder)
        : id(std::move(id)), title(std::move(title)), program(std::move(program)), arguments(std::move(arguments)),
          environment(std::move(environment)), folder(std::move(folder))
    {
    }

    bool operator==(const MCPServerConfiguration&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::MCPServerConfiguration> {
    std::size_t operator()(const ostrel::MCPServerConfiguration& c) const noexcept { return c.hash(); }
};
