// SPDX-License-Identifier: MIT
#include "actions/ActionsHub.h"

#include "actions/ActionEngine.h"

#include "spine/Suite.h"

namespace pelmora {

ActionsHub::ActionsHub(Suite& hub, RunLoop& loop, DefaultsStore& defaults, std::shared_ptr<KeychainHost> keychain)
    : m_ai(std::make_unique<AIService>(AIService::Hosts{loop, defaults, std::move(keychain)})) {
    AIService::setShared(m_ai.get());
    ActionEngine::setEnvironment({&loop, &hub.live()});
}

ActionsHub::~ActionsHub() {
    ActionEngine::setEnvironment({});
    if (AIService::shared() == m_ai.get())
        AIService::setShared(nullptr);
}

} // namespace pelmora
