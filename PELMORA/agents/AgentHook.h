// SPDX-License-Identifier: MIT
#pragma once

#include "OstrelCore/JSONValue.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// The hook that Claude Code runs for its events ("PELMORA --agent-hook"), and the short texts
// that describe a tool request to the person.
//
// The hook is a thin relay: it reads one event, hands it to the running application and, for
// a permission request only, waits for the application's decision and prints it in the form
// Claude Code reads. With no application running it says nothing at all.
class AgentHook {
public:
    using Fields = std::map<std::string, std::string>;
    // Hands one note to the running application and waits up to the limit for its answer;
    // none when no copy of this user runs, it refused, went away or took too long.
    using Link = std::function<std::optional<Fields>(std::string_view name, const Fields& fields,
                                                     std::chrono::milliseconds limit)>;

    // How long a permission request waits for the person (Claude Code allows the hook 600 s).
    static constexpr std::chrono::seconds kPermissionWait{590};
    // How long the other notes may take to be taken.
    static constexpr std::chrono::seconds kNoteWait{5};
    static constexpr std::string_view kDeclined = "Declined in the PELMORA island.";
    // Characters of a command passed on; a longer one is cut to this.
    static constexpr std::size_t kCommandLimit = 4000;

    // Reads the event and relays it; the text to print (empty: print nothing).
    static std::string run(std::string_view input, const Link& link);

    // Tools whose questions Claude Code asks in place.
    static bool answeredInPlace(std::string_view tool);

    // --- describing a request; pure, never fail
    // One line the person can judge at a glance.
    static std::string describe(std::string_view tool, const ostrel::JSONObject& input);
    // Any of "command", "file", "change", "detail".
    static Fields particulars(std::string_view tool, const ostrel::JSONObject& input);
    // A diff snippet of one replacement, with at most two lines of context each side.
    static std::string change(std::string_view oldText, std::string_view newText);
    // The display title of a tool name ("mcp__github__create_issue" → "github: create issue").
    static std::string title(std::string_view tool);
};

} // namespace pelmora
