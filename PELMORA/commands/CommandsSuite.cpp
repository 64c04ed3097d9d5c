// SPDX-License-Identifier: MIT
#include "commands/CommandsSuite.h"

#include "platform/HotKeyCenter.h"
#include "spine/SuiteSettings.h"

namespace pelmora {

namespace {
CommandsSuite* g_sharedCommands = nullptr;
} // namespace

CommandsSuite::CommandsSuite(HotKeyCenter& keys, std::unique_ptr<CommandBar> bar) : m_keys(keys), m_bar(std::move(bar)) {
    g_sharedCommands = this;
}

CommandsSuite::~CommandsSuite() {
    m_keys.unregister(barKey);
    if (g_sharedCommands == this)
        g_sharedCommands = nullptr;
}

CommandsSuite* CommandsSuite::shared() { return g_sharedCommands; }

void CommandsSuite::apply(const SuiteSettings& settings) {
    if (settings.commandBar.get()) {
        if (m_keys.isRegistered(barKey))
            return;
        // Looked up at the press, so it reaches whatever bar the suite holds then.
        const auto press = [] {
            if (CommandsSuite* suite = shared())
                suite->bar().toggle();
        };
        m_barCombo = KeyCombo::option(kSpaceKey);
        if (!m_keys.registerHotKey(barKey, m_barCombo, press)) {
            // Window managers often hold Alt+Space for their window menu.
            m_barCombo = KeyCombo::control(kSpaceKey, true);
            m_keys.registerHotKey(barKey, m_barCombo, press);
        }
    } else {
        m_keys.unregister(barKey);
        m_bar->close();
    }
}

} // namespace pelmora
