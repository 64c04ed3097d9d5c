// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Pane.h"

#include <functional>
#include <optional>

class QWidget;

namespace pelmora {

class AppModel;

// Which panes of the main panel exist in this program, and how each one's view is made. A
// feature that brings a pane registers it once at start-up; a pane nobody registered has no
// tab, no button and no picture in the dump. Main thread only.
struct PaneViews {
    using Factory = std::function<QWidget*(AppModel& model)>;

    static void add(Pane pane, Factory factory);
    static bool has(Pane pane);
    // A fresh view of the pane; nullptr when the pane does not exist.
    static QWidget* make(Pane pane, AppModel& model);
    // The pane the panel shows for the model's current one: itself when it exists, else the
    // first existing pane in tab order; none when no pane exists at all.
    static std::optional<Pane> shown(Pane current);
    // The panes this part of the program brings (the features pane); once.
    static void addOwn();

    // The About window, when a part of the program brings one: the menus offer it then.
    static void setAbout(std::function<void()> show);
    static bool hasAbout();
    static void showAbout();
};

} // namespace pelmora
