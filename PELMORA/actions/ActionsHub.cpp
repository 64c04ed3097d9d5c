// SPDX-License-Identifier: MIT
#include "actions/ActionsHub.h"

#include "actions/ActionEngine.h"
#include "actions/ContextCatalog.h"
#include "actions/PinWindow.h"

#include "platform/kit/Palette.h"
#include "spine/Phrases.h"

#include "spine/Suite.h"

namespace pelmora {

ActionsHub::ActionsHub(Suite& hub, RunLoop& loop, DefaultsStore& defaults, std::shared_ptr<KeychainHost> keychain)
    : m_ai(std::make_unique<AIService>(AIService::Hosts{loop, defaults, std::move(keychain)})) {
    AIService::setShared(m_ai.get());
    ActionEngine::setEnvironment({&loop, &hub.live()});
    ActionRegistry::setCatalog([] { return ContextCatalog::all(); });
    ContextCatalog::setServices(ContextCatalog::desktopServices());
    PinWindow::onCopied() = [&hub] {
        IslandNotice notice("doc.on.doc.fill", Palette::accent(), std::string(Phrases::copy.text()));
        notice.duration = 1.4;
        hub.notify(std::move(notice));
    };
}

ActionsHub::~ActionsHub() {
    PinWindow::onCopied() = nullptr;
    ContextCatalog::setServices({});
    ActionRegistry::setCatalog(nullptr);
    ActionEngine::setEnvironment({});
    if (AIService::shared() == m_ai.get())
        AIService::setShared(nullptr);
}

} // namespace pelmora
