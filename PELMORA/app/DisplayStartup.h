// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

#include <filesystem>
#include <string>
#include <vector>

namespace pelmora {

// The start of Qt's GUI for the process entry. Qt ends the process with an abort when no
// platform can start (no display to connect to); held around the application's construction,
// this says so in one line on standard error and exits with status 1 instead. The platform's
// own messages of that moment are held back and passed on once the start went well.
class DisplayStartup {
public:
    DisplayStartup();
    ~DisplayStartup();
    DisplayStartup(const DisplayStartup&) = delete;
    DisplayStartup& operator=(const DisplayStartup&) = delete;

    // The application exists: Qt's messages go where they went before.
    void done();

    // Modes that only render draw offscreen whatever the environment names.
    static void renderOffscreen();

    static constexpr const char* kNoDisplay =
        "PELMORA: no display to show the application on (DISPLAY or WAYLAND_DISPLAY is unset or cannot be reached)";
    static constexpr const char* kNoWayland =
        "PELMORA: Qt's Wayland platform is not installed (the package qt6-wayland); install it, or start with "
        "QT_QPA_PLATFORM=xcb to show the application through X11";

    // What the start says when no platform starts: kNoWayland when the platform asked for first
    // (as QT_QPA_PLATFORM lists them) is Wayland and none of the folders Qt loads plugins from
    // holds its platform plugin, else kNoDisplay.
    static std::string failureLine(const std::string& platforms, const std::vector<std::filesystem::path>& pluginFolders);

private:
    bool m_active = true;
};

} // namespace pelmora
