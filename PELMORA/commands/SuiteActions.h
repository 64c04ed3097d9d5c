// SPDX-License-Identifier: MIT
#pragma once

#include "actions/ActionModel.h"
#include "island/IslandNotice.h"
#include "island/IslandTab.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

class FeatureHub;

// The suite's own 33 commands (screenshots, sound, the display, the suite's panels, music, the
// island, timers and window layouts) as instant actions, run by id from the command bar, the
// context actions' registry, the automations and the assistant. Main thread.
namespace SuiteActions {

// The current output device as the sound feature reports it.
struct OutputDevice {
    std::string name;
    std::optional<bool> muted; // none while its state is not known
};

// What the actions reach. A missing hook is a feature that is not there: its actions do nothing.
struct Effects {
    std::function<void(IslandNotice)> notify;
    std::function<void(double minutes)> addTimer;
    std::function<void(IslandTab)> openIsland;
    std::function<void()> openSettings;
    std::function<void()> openClipboard;
    std::function<void()> openCommandBar;
    std::function<void()> toggleIsland;
    std::function<void()> musicToggle;
    std::function<void()> musicNext;
    // Runs each program (an argument vector, the program by name) in turn, off the main thread
    // and with a time limit, until one succeeds; the outcome is not reported.
    std::function<void(std::vector<std::vector<std::string>>)> runPrograms;
    std::function<void()> toggleDarkMode;
    std::function<void(const std::string& mode)> capture; // "selection", "window", "screen"
    std::function<void()> toggleRecording;
    std::function<void()> toggleShelf;
    std::function<std::optional<OutputDevice>()> currentOutput;
    std::function<void(bool muted)> setOutputMuted;
    std::function<void()> cycleOutput;
    std::function<void()> toggleMics;
    std::function<void()> openContext;
    std::function<void()> openAutomations;
    std::function<void()> toggleQuickPanel;
    std::function<void()> toggleLid;
    std::function<void(const std::string& layout)> snap; // "left", "right", "maximize", "center", "nextDisplay", "restore"
};

// The effects in the running program: each action looks the hub up when it runs.
Effects programEffects();
// Called by the program's effects for the action "command.open"; set by the command bar's owner.
void setCommandBarOpener(std::function<void()> open);
// Called by the program's effects for the action "quick.panel"; set by the quick panel's owner.
void setQuickPanelToggle(std::function<void()> toggle);

// The 33 actions in their fixed order, built afresh at each call.
std::vector<ActionDefinition> all();
std::vector<ActionDefinition> all(const Effects& effects);
// The first action with the id, or none.
std::optional<ActionDefinition> action(const std::string& id);
// Runs the action with the id; an unknown id does nothing.
void run(const std::string& id);
// The title in the current language; a "timer.N" action's with its minutes filled in.
std::string title(const ActionDefinition& action);

} // namespace SuiteActions

} // namespace pelmora
