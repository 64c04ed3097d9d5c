// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentReader.h"

namespace pelmora {

// An agent with nothing on the machine: always "not installed". Lets report tests choose readers.
class AbsentReader final : public AgentReader {
public:
    explicit AbsentReader(AgentKind kind) : m_kind(kind) {}
    AgentKind kind() const override { return m_kind; }
    ScanResult scan(AgentDate, bool) override { return {AgentStatus(m_kind), {}}; }

private:
    AgentKind m_kind;
};

} // namespace pelmora
