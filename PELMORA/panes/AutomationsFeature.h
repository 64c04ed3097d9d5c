// SPDX-License-Identifier: MIT
#pragma once

class QWidget;

namespace pelmora {

class AppModel;

// Brings the main panel's automations tab on the hub's engine, its header line, and its pictures
// (an engine in memory stands in where the hub never started). Installed once by the program's
// entry, after the engine.
struct AutomationsFeature {
    static void install();
    // The tab's view for the model: the hub's engine, or one in memory owned by the view.
    static QWidget* makePane(AppModel& model);
};

} // namespace pelmora
