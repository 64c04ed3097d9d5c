// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentStatus.h"

#include "host/AppListHost.h"

#include <Base/SystemReader.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// Brings the window in which an agent's chat runs to the front: the terminal of a
// command-line agent, the editor of an extension, or the agent's own application. Goes
// through the windows layer (EWMH on X11). Main thread only; does nothing when no host
// application is found.
namespace AgentWindows {

// The application identifiers tried when the chat's process leads nowhere, in order.
std::vector<std::string> identifiers(const AgentChat& chat, AgentKind kind);
// The executable names that stand for an application identifier on this system.
std::vector<std::string> executables(std::string_view identifier);

// The regular application that is the process or one of its (at most 11) ancestors.
std::optional<RunningApp> hostApp(std::int32_t pid, const base::SystemReader& system = base::SystemReader());

void focus(const AgentChat& chat, AgentKind kind, const base::SystemReader& system = base::SystemReader());

// Whether `title` contains `project`, without regard to case; an empty project matches nothing.
bool titleNames(std::string_view title, std::string_view project);

} // namespace AgentWindows

} // namespace pelmora
