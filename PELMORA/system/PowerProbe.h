// SPDX-License-Identifier: MIT
#pragma once

#include "system/SystemSnapshot.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora::PowerProbe {

// The power-management settings, read afresh below `root`: whether system sleep is switched
// off (the sleep targets masked), the idle sleep timer (logind's idle action and delay) and
// who holds sleep off (logind's blocking sleep inhibitors). Nothing when the system does not
// run systemd. Files only: no child process, so reading every 10 s costs next to nothing.
// Any thread.
std::optional<PowerReading> read(const std::filesystem::path& root = "/");

// The text of the power-management tool's settings listing ("pmset -g") read into a reading.
PowerReading parsePmset(std::string_view text);

// logind's idle action once its configuration files have been read in order (each file's
// settings override the earlier ones): nothing when the files name no idle action.
struct IdleSetting {
    std::string action = "ignore";
    double seconds = 30 * 60;
};
void parseLogindConfig(std::string_view text, IdleSetting& setting);
// A systemd time span ("30min", "1h 30min", "90", "2.5s") in seconds; nothing when malformed.
std::optional<double> parseTimeSpan(std::string_view text);
// The idle minutes an idle setting means: 0 when the action never sleeps.
int idleMinutes(const IdleSetting& setting);
// One inhibitor's state file: who holds sleep off, when it blocks sleep.
std::optional<std::string> parseInhibitor(std::string_view text);
// One inhibitor's state file: the process that keeps the display on (it blocks "idle"); none
// for any other inhibitor or one that names no process.
std::optional<long> parseIdleInhibitor(std::string_view text);
// Whether a process other than `self` holds logind's idle inhibitor below `root`.
bool displayHeldByOthers(long self, const std::filesystem::path& root = "/");

} // namespace pelmora::PowerProbe
