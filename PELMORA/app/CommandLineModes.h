// SPDX-License-Identifier: MIT
#pragma once

#include "app/AppMain.h"

namespace pelmora {

// The modes the program runs without its desktop part: the agent report and watch, the hook
// Claude Code starts for every tool call, and the answers to --help, --version and an unknown option. They need plain C++ and the session bus only, so the
// program's front runs them without loading Qt or any desktop library.
namespace CommandLineModes {

bool runsAlone(LaunchMode mode);
// Runs one of those modes; the exit status.
int run(const LaunchDecision& decision);

} // namespace CommandLineModes

} // namespace pelmora
