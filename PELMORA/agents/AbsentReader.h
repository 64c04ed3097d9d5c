// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentReader.h"

namespace pelmora {

// Stands in for an agent whose files this build does not read yet: always "not installed".
class AbsentReader final : public AgentReader {
public:
    explicit AbsentReader(AgentKind kind) : m_kind(kind) {}
    AgentKind kind() const override { return m_kind; }
    ScanResult scan(AgentDate, bool) override { return {AgentStatus(m_kind), {}}; }

private:
    AgentKind m_kind;
};

} // namespace pelmora
