// SPDX-License-Identifier: MIT
#pragma once

#include <QEvent>

class QWidget;

namespace pelmora {

// The two flags a container sets for every view inside it; false unless an ancestor sets them.
// A change is announced to every descendant with an event of type changeEvent().
struct Environment {
    // Set where the live wallpaper shows: cards darken.
    static void setWallpaperBehind(QWidget* container, bool on);
    static bool wallpaperBehind(const QWidget* view);
    // Set while the panel is hidden: spinners stand still.
    static void setMotionPaused(QWidget* container, bool on);
    static bool motionPaused(const QWidget* view);

    static QEvent::Type changeEvent();
    // The desktop asks for less motion: GNOME's "enable-animations" is off. Read once per run
    // (gsettings, at most 2 s); false when it cannot be read.
    static bool reduceMotion();
};

} // namespace pelmora
