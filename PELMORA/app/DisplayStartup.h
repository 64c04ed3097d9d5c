// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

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

private:
    bool m_active = true;
};

} // namespace pelmora
