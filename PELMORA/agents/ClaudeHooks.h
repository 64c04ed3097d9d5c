// SPDX-License-Identifier: MIT
#pragma once

#include "OstrelCore/JSONValue.h"

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// Keeps this program's own hook entries in Claude Code's user settings (~/.claude/settings.json,
// or settings.json in $CLAUDE_CONFIG_DIR) in line with the features that are on: adds them when
// wanted, repairs stale ones, removes them when no longer wanted, and leaves everything else in
// the file as it is. Only where Claude Code's folder already exists: its folder is never made here.
class ClaudeHooks {
public:
    // The argument of the hook command.
    static constexpr std::string_view kMarker = "--agent-hook";
    static constexpr std::string_view kBackupExtension = ".pelmora-backup";

    // Seconds Claude Code allows the hook for each event.
    static int timeout(std::string_view event);

    // Starts the sync in the background and returns at once; reports nothing. The future is
    // ready once it has run.
    static std::future<void> sync(bool enabled, bool results);
    // The whole sync, on the caller's thread; nothing when the file's folder does not exist.
    // `meanwhile` runs just before the last look at the file (tests play Claude Code there).
    static void syncFile(const std::filesystem::path& file, bool enabled, bool results, const std::string& command,
                         const std::function<void()>& meanwhile = {});

    // The new settings, or none when nothing needs to change.
    static std::optional<ostrel::JSONObject> merged(const ostrel::JSONObject& settings, bool enabled, bool results,
                                                    const std::string& command);
    // The program a hook command line runs.
    static std::string executable(std::string_view commandLine);
    // The command line that runs this executable as the hook: its path as one single-quoted
    // shell word, then the marker.
    static std::string commandFor(const std::string& executablePath);
    // The command line of this running program.
    static std::string command();
    // Claude Code's configuration folder: $CLAUDE_CONFIG_DIR when set, else ~/.claude.
    static std::filesystem::path folder();
    // settings.json in that folder.
    static std::filesystem::path file();
};

} // namespace pelmora
