// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentReader.h"

#include <OstrelCore/JSONValue.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelmora {

// Reads OpenCode's message store (one JSON file per chat message) into one status, one chat per
// session and a finished run per completed assistant reply. Parses only files whose date moved
// and keeps every message in memory. Not thread-safe: one owner thread.
class OpenCodeReader final : public AgentReader {
public:
    struct Options {
        std::string home = agentHome();
    };

    struct Message {
        std::string session;
        std::string role;
        AgentDate created = kDistantPast;
        std::optional<AgentDate> completed;
        std::int64_t tokens = 0;
        double cost = 0;
        std::optional<std::string> model;
        std::optional<std::string> cwd;

        AgentDate last() const { return completed.value_or(created); }
    };

    OpenCodeReader();
    explicit OpenCodeReader(Options options);

    AgentKind kind() const override { return AgentKind::opencode; }
    ScanResult scan(AgentDate now, bool initial) override;

    // One message file's JSON object; date stands in for a missing creation time.
    static Message message(const ostrel::JSONValue& object, AgentDate date);

private:
    // What a file looked like when it was last parsed; any difference means it was rewritten.
    struct Stamp {
        AgentDate date = kDistantPast;
        std::uint64_t size = 0;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const Stamp&) const = default;
    };

    void read(const std::string& path, AgentDate now, bool initial, std::vector<AgentFinish>& finishes);
    void fillStatus(AgentStatus& status, AgentDate now) const;
    std::vector<AgentChat> chats(AgentDate now) const;

    Options m_options;
    std::string m_root;
    std::map<std::string, Message> m_messages;
    std::map<std::string, Stamp> m_stamps;
    std::set<std::string> m_reported;
};

} // namespace pelmora
