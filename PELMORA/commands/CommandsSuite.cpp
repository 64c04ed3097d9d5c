// SPDX-License-Identifier: MIT
#include "commands/CommandsSuite.h"

#include "platform/HotKeyCenter.h"
#include "platform/InputTap.h"
#include "spine/SuiteSettings.h"

namespace pelmora {

namespace {
CommandsSuite* g_sharedCommands = nullptr;
} // namespace

CommandsSuite::CommandsSuite(HotKeyCenter& keys, std::unique_ptr<CommandBar> bar, Overlays overlays)
    : m_keys(keys), m_bar(std::move(bar)), m_overlays(std::move(overlays)) {
    g_sharedCommands = this;
}

CommandsSuite::CommandsSuite(HotKeyCenter& keys, std::unique_ptr<CommandBar> bar)
    : CommandsSuite(keys, std::move(bar), Overlays{}) {}

CommandsSuite::~CommandsSuite() {
    m_keys.unregister(barKey);
    m_keys.unregister(radialKey);
    m_keys.unregister(quickKey);
    if (m_overlays.tap)
        m_overlays.tap->remove(radialMouseClient);
    if (m_overlays.holdMiddleButton)
        m_overlays.holdMiddleButton(false);
    if (g_sharedCommands == this)
        g_sharedCommands = nullptr;
}

CommandsSuite* CommandsSuite::shared() { return g_sharedCommands; }

void CommandsSuite::apply(const SuiteSettings& settings) {
    applyBar(settings);
    applyRadial(settings);
    applyQuick(settings);
}

void CommandsSuite::applyBar(const SuiteSettings& settings) {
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

void CommandsSuite::applyRadial(const SuiteSettings& settings) {
    RadialMenu* radial = m_overlays.radial.get();
    if (!radial)
        return;
    const bool on = settings.radial.get();
    if (on) {
        if (!m_keys.isRegistered(radialKey))
            m_keys.registerHotKey(
                radialKey, KeyCombo::control(kRKey, true),
                [] {
                    if (CommandsSuite* suite = shared(); suite && suite->radial())
                        suite->radial()->press();
                },
                [] {
                    if (CommandsSuite* suite = shared(); suite && suite->radial())
                        suite->radial()->release();
                });
    } else {
        m_keys.unregister(radialKey);
        radial->close(false);
    }

    InputTap* tap = m_overlays.tap;
    if (!tap)
        return;
    const bool mouse = on && settings.radialMouse.get();
    if (mouse && !tap->has(radialMouseClient)) {
        using namespace InputEventType;
        tap->add(radialMouseClient, kRadialMousePriority, {otherMouseDown, otherMouseUp},
                 [](std::uint32_t type, const InputEvent& event) -> std::optional<InputEvent> {
                     if (event.button != 2)
                         return event;
                     CommandsSuite* suite = shared();
                     if (suite && suite->radial()) {
                         if (type == otherMouseDown)
                             suite->radial()->press();
                         else
                             suite->radial()->release();
                     }
                     return std::nullopt;
                 });
    } else if (!mouse) {
        tap->remove(radialMouseClient);
    }
    // The button is taken from other programs only while the tap can see it: without the tap a
    // held button would swallow middle clicks and open nothing.
    if (m_overlays.holdMiddleButton)
        m_overlays.holdMiddleButton(mouse && tap->has(radialMouseClient) && tap->running());
}

void CommandsSuite::applyQuick(const SuiteSettings& settings) {
    QuickPanel* quick = m_overlays.quick.get();
    if (!quick)
        return;
    if (settings.quickPanel.get()) {
        if (!m_keys.isRegistered(quickKey))
            m_keys.registerHotKey(quickKey, KeyCombo::control(kPKey, true), [] {
                if (CommandsSuite* suite = shared(); suite && suite->quick())
                    suite->quick()->toggle();
            });
    } else {
        m_keys.unregister(quickKey);
        quick->hide();
    }
    quick->refresh();
}

} // namespace pelmora
