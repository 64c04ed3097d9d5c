// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// What the agent launcher asks of the desktop: the clipboard, a terminal for a launch script,
// installed applications by identifier, and a folder chooser. Main thread only.
class LaunchHost {
public:
    virtual ~LaunchHost() = default;

    // Replaces the clipboard's content with plain text.
    virtual void setClipboard(const std::string& text) = 0;
    // Opens the executable script in a new terminal window; false when no terminal could be
    // started. Does not wait for the script.
    virtual bool openInTerminal(const std::filesystem::path& script) = 0;
    // The installed application with that identifier ("com.todesktop.230313mzl4w4u92", ...).
    virtual std::optional<std::filesystem::path> application(std::string_view identifier) = 0;
    // Starts the application, on the folder when one is given. Does not wait.
    virtual void open(const std::filesystem::path& application, const std::optional<std::filesystem::path>& folder) = 0;
    // Shows a folder chooser that starts in `start`; calls done once with the chosen folder,
    // or none when cancelled.
    virtual void chooseFolder(const std::optional<std::filesystem::path>& start, const std::string& button,
                              const std::string& message,
                              std::function<void(std::optional<std::filesystem::path>)> done) = 0;
};

} // namespace pelmora
