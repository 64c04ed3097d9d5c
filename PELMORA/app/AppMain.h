// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// The roles one executable is started in, in the order they are tested.
enum class LaunchMode {
    BrowserHost,          // an argument after the first begins with "chrome-extension://", or exactly
                          // an absolute "….json" path and an add-on id (Firefox's call)
    ProbeScreen,          // "--probe-screen"
    SelfCheck,            // "--self-check"
    AgentHook,            // "--agent-hook"
    AgentReport,          // "--agent-report"
    FormatCheck,          // "--format-check" FOLDER
    AgentWatch,           // "--agent-watch" [SECONDS]
    RenderIcon,           // "--render-icon" FOLDER
    RenderExtensionIcons, // "--render-extension-icons" FOLDER
    Help,                 // "--help" or "-h"
    Version,              // "--version"
    UnknownOption,        // an option the program does not know, or a mode without its folder
    Application,          // none of the above
};

struct LaunchDecision {
    LaunchMode mode = LaunchMode::Application;
    // The folder of the format check and the render modes, absolute.
    std::filesystem::path folder;
    // How long "--agent-watch" watches.
    double watchSeconds = 300;
    // Application only.
    std::optional<std::filesystem::path> dumpFolder;
    bool background = false;
    // The files it was started on (plain paths and file: URIs, as the desktop entry's %U hands
    // them), absolute, in order.
    std::vector<std::filesystem::path> files;
    // UnknownOption only: the first option that was not known (or the mode that lacks its folder),
    // and what to say of it.
    std::string unknownOption;
    std::string optionError;
};

// Decides the role from the whole argument vector (the executable path first).
// Relative folders are taken against cwd. Pure: reads nothing else.
LaunchDecision decideLaunch(const std::vector<std::string>& arguments, const std::filesystem::path& cwd);

// The flag whose mode was chosen ("--self-check", ...); empty for the application
// and "chrome-extension://" for the browser host.
const char* launchFlag(LaunchMode mode);

// The process entry: decides and runs one mode. Returns the exit status.
int runMain(int argc, char** argv);

} // namespace pelmora
