// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace pelmora {

// What the hook process and the running application say to each other. Each is a call to the
// holder of the application's bus name; only a permission request waits for its answer.
//
// permission: "tool", "summary", "project", "session", "cwd", and when present "command",
//             "file", "change", "detail"; answered with "decision" ("allow", "deny" or "ask")
//             and, only when not empty, "message".
// attention:  "message", "project".
// prompt:     "session", "cwd", "prompt".
// stop:       "session", "cwd", "message".
struct AgentHookNote {
    static constexpr std::string_view permission = "com.pelmora.agent.permission";
    static constexpr std::string_view attention = "com.pelmora.agent.attention";
    static constexpr std::string_view prompt = "com.pelmora.agent.prompt";
    static constexpr std::string_view stop = "com.pelmora.agent.stop";
};

} // namespace pelmora
