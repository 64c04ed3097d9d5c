// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMac/MCPClient.h>

#include <OstrelCore/Tool.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {

// Turns the tools one MCP server listed into engine tools named "<namespace>.<server>.<name>",
// every one sensitive (read, write and network) whatever the server claims, so the person is
// asked before each call. A listed tool whose name cannot be made valid is left out.
class MCPTools {
public:
    MCPTools() = delete;

    static constexpr std::chrono::seconds callLimit{120};
    static constexpr std::chrono::seconds toolTimeout{150};

    static std::vector<std::shared_ptr<Tool>> make(std::shared_ptr<MCPClient> client, const std::string& nameSpace,
                                                   const std::string& server, const std::string& title,
                                                   const std::vector<MCPClient::ToolInfo>& tools,
                                                   const std::string& warning);

    // The cleaned local part of a listed name: lower case, runs of other characters as one
    // underscore, no underscore at either end, a "t" in front of one that does not begin with a
    // letter.
    static std::string localName(const std::string& listed);
};

} // namespace ostrel
