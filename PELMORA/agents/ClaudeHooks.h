// SPDX-License-Identifier: MIT
#pragma once

#include "OstrelCore/JSONValue.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// Keeps this program's own hook entries in Claude Code's user settings (~/.claude/settings.json)
// in line with the features that are on: adds them when wanted, repairs stale ones, removes
// them when no longer wanted, and leaves everything else in the file as it is.
class ClaudeHooks {
public:
    // The argument of the hook command, and the mark of an entry of ours.
    static constexpr std::string_view kMarker = "--agent-hook";
    static constexpr std::string_view kBackupExtension = ".pelmora-backup";

    // Seconds Claude Code allows the hook for each event.
    static int timeout(std::string_view event);

    // Starts the sync in the background and returns at once; reports nothing.
    static void sync(bool enabled, bool results);
    // The whole sync, on the caller's thread. `meanwhile` runs just before the last look at
    // the file (tests play Claude Code there).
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
    // ~/.claude/settings.json of the current user.
    static std::filesystem::path file();
};

} // namespace pelmora
