// SPDX-License-Identifier: MIT
#include "clipboard/ClipboardPanel.h"

#include "clipboard/ClipboardHistory.h"

namespace pelmora {

ClipboardPanel::ClipboardPanel(ClipboardHistory& history, Hooks hooks)
    : m_history(history), m_hooks(std::move(hooks)), m_browser(history) {
    m_observer = m_history.observe([this] {
        if (!m_open)
            return;
        // A new copy or a pin reorders the list: the highlight stays on its entry.
        m_browser.keepChosen();
        if (m_hooks.changed)
            m_hooks.changed();
    });
}

ClipboardPanel::~ClipboardPanel() { m_history.unobserve(m_observer); }

void ClipboardPanel::open() {
    if (m_open)
        return;
    m_open = true;
    m_browser.reset();
    if (m_hooks.changed)
        m_hooks.changed();
    if (m_hooks.show)
        m_hooks.show();
}

void ClipboardPanel::close() {
    if (!m_open)
        return;
    m_open = false;
    if (m_hooks.hide)
        m_hooks.hide();
}

void ClipboardPanel::toggle() {
    if (m_open)
        close();
    else
        open();
}

bool ClipboardPanel::key(const ClipboardBrowser::Key& key) {
    if (!m_open)
        return false;
    const ClipboardBrowser::KeyResult result = m_browser.key(key);
    if (result.close) {
        if (result.paste)
            paste(*result.paste, result.plain);
        else
            close();
    } else if (result.consumed && m_hooks.changed) {
        m_hooks.changed();
    }
    return result.consumed;
}

void ClipboardPanel::paste(const ClipItem& item, bool plain) {
    close();
    if (m_hooks.paste)
        m_hooks.paste(item, plain);
    else
        m_history.paste(item, plain);
}

} // namespace pelmora
