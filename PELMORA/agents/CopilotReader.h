// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentReader.h"
#include "agents/LogTail.h"

#include <unicode/regex.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace pelmora {

// Reads Copilot's session files without parsing them: three patterns over each new line give
// the tokens, the model and the working folder; a file written in the last minute is a running
// session, and one quiet for more than 75 s has finished. Not thread-safe: one owner thread.
class CopilotReader final : public AgentReader {
public:
    struct Options {
        std::string home = agentHome();
    };

    // The most a scan reads of one file's backlog.
    static constexpr std::int64_t kReadLimit = 4'194'304;

    CopilotReader();
    explicit CopilotReader(Options options);
    ~CopilotReader() override;

    AgentKind kind() const override { return AgentKind::copilot; }
    ScanResult scan(AgentDate now, bool initial) override;

private:
    void read(std::string_view line, AgentDate stamp);

    Options m_options;
    std::vector<std::string> m_folders;
    std::map<std::string, std::unique_ptr<LogTail>> m_tails;
    std::map<std::string, AgentDate> m_activeSince;
    std::map<std::string, AgentDate> m_lastWrite;
    std::optional<std::string> m_model;
    std::optional<std::string> m_project;
    std::map<std::int64_t, std::int64_t> m_tokens;
    std::unique_ptr<icu::RegexPattern> m_tokenPattern;
    std::unique_ptr<icu::RegexPattern> m_modelPattern;
    std::unique_ptr<icu::RegexPattern> m_cwdPattern;
    bool m_compiled = false;
};

} // namespace pelmora
