// SPDX-License-Identifier: MIT
#pragma once

#include "actions/AIService.h"

#include "host/KeychainHost.h"

#include <memory>

namespace pelmora {

class Suite;

// Brings the actions into the running program: the AI client for actions (its settings in the
// program's defaults, its keys in the keychain) and what the action engine reaches of it (the
// main loop, the island's live activities). One per program, made after the hub and gone before
// it. Main thread.
class ActionsHub {
public:
    ActionsHub(Suite& hub, RunLoop& loop, DefaultsStore& defaults, std::shared_ptr<KeychainHost> keychain);
    ~ActionsHub();
    ActionsHub(const ActionsHub&) = delete;
    ActionsHub& operator=(const ActionsHub&) = delete;

    AIService& ai() { return *m_ai; }

private:
    std::unique_ptr<AIService> m_ai;
};

} // namespace pelmora
