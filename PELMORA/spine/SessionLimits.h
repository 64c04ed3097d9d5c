// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"

#include "host/DesktopSession.h"

#include <optional>
#include <string>
#include <string_view>

// What a Wayland session keeps from the program, told to the person in their language: the
// program is an X11 client there and runs on XWayland.
namespace pelmora::SessionLimits {

// Why the catalogue group `group` works only in part in this session; none where it works as
// in an X11 session (and in every X11 session). keysThroughDesktop: the desktop binds the
// program's shortcuts, which then work whichever window has the keyboard.
std::optional<Phrase> forGroup(std::string_view group, const DesktopSession& session, bool keysThroughDesktop = false);
// The features pane's note about the session, in the current language; empty in an X11
// session.
std::string overview(const DesktopSession& session);
// How the person gets an X11 session on this desktop.
const Phrase& howToGetX11(const DesktopSession& session);
// The panel in a Wayland session: an X11 window on XWayland, with what that keeps from it.
extern const Phrase panelWindow;
// A recording in a Wayland session with no screen-cast portal or no stream recorder.
extern const Phrase noScreenCast;
// The portal refused a recording, or the person said no in its dialog.
extern const Phrase recordingRefused;
// The portal refused a screenshot, or the person said no in its dialog.
extern const Phrase screenshotRefused;
// No screenshot portal answers in a Wayland session.
extern const Phrase noScreenshotPortal;
// The desktop's shortcut portal refused the program's shortcuts or took them back.
extern const Phrase shortcutsRefused;
// The desktop's shortcut portal did not answer.
extern const Phrase shortcutsUnanswered;

} // namespace pelmora::SessionLimits
