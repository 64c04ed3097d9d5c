// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// Whether a Claude Code request is too dangerous to be allowed without the person: the shell
// command, the file the tool touches and the tool's name are judged; in doubt, it is risky.
class AgentRisk {
public:
    static bool isRisky(std::string_view tool, const std::optional<std::string>& command,
                        const std::optional<std::string>& file, std::string_view cwd);

    // The tables, in the order they are tried. Each list holds the original entries first,
    // then the Linux counterparts.
    static const std::vector<std::string_view>& commandPatterns();
    static const std::vector<std::string_view>& sensitive();
    static const std::vector<std::string_view>& sensitiveNames();
    static const std::vector<std::string_view>& systemFolders();
    static const std::vector<std::string_view>& writers();
    static const std::vector<std::string_view>& serviceVerbs();
};

} // namespace pelmora
