// SPDX-License-Identifier: MIT
#pragma once

// An automation: WHEN a trigger fires, IF its conditions hold, DO its steps. The value types, their
// kinds, what a trigger hands to a run and one finished run; the file is AutomationFile.h.

#include "spine/Phrase.h"

#include <QUuid>

#include <chrono>
#include <filesystem>
#include <map>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

struct AutomationTrigger {
    enum class Kind {
        deviceConnected, deviceDisconnected, fileAdded, appLaunched, appQuit, agentFinished, batteryBelow,
        powerConnected, powerDisconnected, schedule
    };
    static std::span<const Kind> allKinds();
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindNamed(std::string_view raw);
    static Phrase title(Kind kind);
    // The icon's name in the symbol set the kit maps to the desktop's icons.
    static std::string_view symbol(Kind kind);

    Kind kind = Kind::schedule;
    std::string text;
    std::string label;
    std::string extensions;
    std::int64_t number = 20;
    std::vector<std::int64_t> weekdays;

    bool operator==(const AutomationTrigger&) const = default;
};

struct AutomationCondition {
    enum class Kind { batteryBelow, batteryAbove, onPower, onBattery, appRunning, appNotRunning, timeBetween, weekdays, outputIs };
    static std::span<const Kind> allKinds();
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindNamed(std::string_view raw);
    static Phrase title(Kind kind);
    static std::string_view symbol(Kind kind);

    QUuid id = QUuid::createUuid();
    Kind kind = Kind::onPower;
    std::string text;
    std::string label;
    std::int64_t number = 20;
    std::int64_t number2 = 1080;
    std::vector<std::int64_t> weekdays;

    bool operator==(const AutomationCondition&) const = default;
};

struct AutomationStep {
    enum class Kind {
        notice, sound, setVolume, switchOutput, muteMics, unmuteMics, openApp, quitApp, openURL, shortcut, feature,
        action, renameFile, moveFile, shelf, wait
    };
    static std::span<const Kind> allKinds();
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindNamed(std::string_view raw);
    static Phrase title(Kind kind);
    static std::string_view symbol(Kind kind);

    QUuid id = QUuid::createUuid();
    Kind kind = Kind::notice;
    std::string text;
    std::string label;
    std::int64_t number = 35;
    bool flag = false;

    bool operator==(const AutomationStep&) const = default;
};

struct Automation {
    QUuid id = QUuid::createUuid();
    std::string name;
    bool enabled = true;
    AutomationTrigger trigger;
    std::vector<AutomationCondition> conditions;
    std::vector<AutomationStep> steps;
    bool showInIsland = true;
    std::optional<std::chrono::system_clock::time_point> lastRun;
    std::int64_t runs = 0;

    bool operator==(const Automation&) const = default;
};

// What a trigger hands to a run. Never stored.
struct AutomationEvent {
    std::string title;                           // the event in a few words; a successful run's record shows it
    std::vector<std::filesystem::path> files;    // the files it brings; rename and move steps replace them
    std::optional<std::string> text;             // a text it brings (a finished agent's task)
    std::map<std::string, std::string> values;   // placeholder values by name: "file", "agent", "app", …

    // A run started by hand: nothing at all. One shared value.
    static const AutomationEvent& manual();
};

// One finished run in the engine's history; kept in memory only.
struct AutomationRecord {
    using Date = std::chrono::system_clock::time_point;

    AutomationRecord(std::string name, Date date, bool ok, std::optional<std::string> detail);

    QUuid id;
    std::string name;                  // the automation's name at the time of the run
    Date date;                         // when the run ended
    bool ok = false;                   // every step succeeded
    std::optional<std::string> detail; // the failing step's message, or on success the event's title
};

} // namespace pelmora
