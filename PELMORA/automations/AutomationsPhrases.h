// SPDX-License-Identifier: MIT
#pragma once

// The texts of the automations tab, the automation editor and its fields.

#include "automations/Automation.h"
#include "spine/Phrase.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace pelmora::AutomationsPhrases {

extern const Phrase lead;
extern const Phrase leadDetail;
extern const Phrase paused;
extern const Phrase turnOn;
extern const Phrase newAutomation;
extern const Phrase untitled;
extern const Phrase templates;
extern const Phrase recent;
extern const Phrase runNow;
extern const Phrase duplicate;
extern const Phrase deleteAutomation;
extern const Phrase namePrompt;
extern const Phrase enabled;
extern const Phrase island;
extern const Phrase when;
extern const Phrase ifTitle;
extern const Phrase doTitle;
extern const Phrase optional;
extern const Phrase addCondition;
extern const Phrase addStep;
extern const Phrase placeholders;
extern const Phrase anyDevice;
extern const Phrase extensions;
extern const Phrase deviceName;
extern const Phrase noticePrompt;
extern const Phrase needsFileTrigger;
extern const Phrase leadingDots;
extern const Phrase chooseFolder;
extern const Phrase change;
extern const Phrase chooseApp;
extern const Phrase otherApp;
extern const Phrase anyAgent;
extern const Phrase chooseFeature;
extern const Phrase on;
extern const Phrase off;
extern const Phrase chooseAction;
extern const Phrase quickActions;
extern const Phrase fileActions;
extern const Phrase everyDay;
extern const Phrase shortcutPrompt;
extern const Phrase noShortcuts;

// "2 of 3 on · 5 min. ago": how many are switched on and when the latest of any ran; an empty
// list invites a template instead.
std::string subtitle(std::span<const Automation> automations);
// The trigger's title with its detail, "→" and the number of steps.
std::string summary(const Automation& automation);
// "Last run " and the relative time given.
std::string lastRun(std::string_view when);
// The label of a wait step.
std::string seconds(std::int64_t count);
// The two-letter day names of the current language, Monday first.
std::array<std::string_view, 7> weekdays();

} // namespace pelmora::AutomationsPhrases
