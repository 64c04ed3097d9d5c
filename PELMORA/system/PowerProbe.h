// SPDX-License-Identifier: MIT
#pragma once

#include "system/SystemSnapshot.h"

#include <optional>
#include <string>
#include <string_view>

namespace pelmora::PowerProbe {

// The power-management settings, asked afresh: whether system sleep is switched off, the idle
// sleep timer and who holds sleep off. On Linux these are the sleep target's mask, logind's
// idle action and its blocking sleep inhibitors, asked through `busctl` (each run limited to
// `timeoutSeconds`). Nothing when the tool cannot run or does not succeed. Blocks; any thread.
std::optional<PowerReading> read(const std::string& busctl = "/usr/bin/busctl", double timeoutSeconds = 5.0);

// The text of the power-management tool's settings listing ("pmset -g") read into a reading.
PowerReading parsePmset(std::string_view text);

// The three answers of `busctl --json=short`: the sleep target's load state, logind's
// inhibitors, and its idle action with the idle time (two lines). Nothing when the first two
// are not what busctl writes.
std::optional<PowerReading> parseLogind(std::string_view loadState, std::string_view inhibitors,
                                        std::string_view idle);

} // namespace pelmora::PowerProbe
