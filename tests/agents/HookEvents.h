// SPDX-License-Identifier: MIT
#pragma once

// The hook events recorded from the real Claude Code (tests/data/claude-code).

#include "OstrelCore/JSONValue.h"

#include <fstream>
#include <string>
#include <vector>

namespace pelmora::test {

inline std::vector<std::string> recordedHookEvents() {
    std::ifstream in(std::string(PELMORA_TEST_DATA) + "/claude-code/hook-events.jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// The first recorded event of that name (and tool, when given).
inline std::string recordedHookEvent(const std::string& name, const std::string& tool = {},
                                     const std::string& type = {}) {
    for (const std::string& line : recordedHookEvents()) {
        auto event = ostrel::JSONValue::parse(line);
        if (!event || (*event)["hook_event_name"].stringOr("") != name)
            continue;
        if (!tool.empty() && (*event)["tool_name"].stringOr("") != tool)
            continue;
        if (!type.empty() && (*event)["notification_type"].stringOr("") != type)
            continue;
        return line;
    }
    return {};
}

} // namespace pelmora::test
