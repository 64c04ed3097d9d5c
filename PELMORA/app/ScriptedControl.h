// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace pelmora {

class Suite;

// Scripted control, the run mode of "--qa": commands on the application's bus, words joined by
// ".", that show the main panel at a tab (scrolled to its end with "end") or hide it, expand or
// collapse the island, post a sample notice, start a five-minute timer, or reach the context
// actions.
namespace ScriptedControl {
// Makes every hub started with "--qa" among its arguments hear the commands on its bus until it
// goes. Once, before the hub starts; a second call does nothing.
void install();
// Runs one command on the hub; nothing before the hub has started.
void run(Suite& hub, std::string_view command);
} // namespace ScriptedControl

} // namespace pelmora
