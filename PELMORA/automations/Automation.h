// SPDX-License-Identifier: MIT
#pragma once

// An automation: WHEN a trigger fires, IF its conditions hold, DO its steps. The value types and
// their kinds only; the engine that stores and runs automations is the automations feature's.

#include "spine/Phrase.h"

#include <QUuid>

#include <chrono>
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

} // namespace pelmora
