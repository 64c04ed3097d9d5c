// SPDX-License-Identifier: MIT
#pragma once

#include "host/LaunchHost.h"

#include <string>
#include <utility>
#include <vector>

namespace pelmora {

// The launcher's desktop on Linux: the X11 clipboard through Qt, the person's terminal
// (x-terminal-emulator, else the first known terminal found), applications found by their
// executable names on the search path, and Qt's folder chooser. Needs a Qt application.
class DesktopLaunch final : public LaunchHost {
public:
    // Each terminal with the option after which it takes the program to run, in the order tried.
    static std::vector<std::pair<std::string, std::string>> terminals();
    // Executable names that stand for an application identifier on Linux.
    static std::vector<std::string> executables(std::string_view identifier);

    void setClipboard(const std::string& text) override;
    bool openInTerminal(const std::filesystem::path& script) override;
    std::optional<std::filesystem::path> application(std::string_view identifier) override;
    void open(const std::filesystem::path& application, const std::optional<std::filesystem::path>& folder) override;
    void chooseFolder(const std::optional<std::filesystem::path>& start, const std::string& button,
                      const std::string& message,
                      std::function<void(std::optional<std::filesystem::path>)> done) override;
};

} // namespace pelmora
