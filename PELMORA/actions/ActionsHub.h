// SPDX-License-Identifier: MIT
#pragma once

#include "actions/AIService.h"
#include "actions/ContextActionsPanel.h"
#include "actions/SelectionReader.h"

#include "host/Geometry.h"
#include "host/KeychainHost.h"

#include <cstdint>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace pelmora {

class FeatureHub;

// Brings the actions into the running program: the AI client for actions (its settings in the
// program's defaults, its keys in the keychain), what the action engine reaches of it (the
// main loop, the island's live activities), the context catalogue in the registry and its
// desktop services (opener, file manager, terminal, folder chooser, pins). One per program, made after the hub and gone before
// it. Main thread.
class ActionsHub {
public:
    ActionsHub(FeatureHub& hub, RunLoop& loop, DefaultsStore& defaults, std::shared_ptr<KeychainHost> keychain);
    ~ActionsHub();
    ActionsHub(const ActionsHub&) = delete;
    ActionsHub& operator=(const ActionsHub&) = delete;

    AIService& ai() { return *m_ai; }
    // The context-actions panel.
    ContextActionsPanel& contextActions() { return *m_contextActions; }

    // The "--qa" commands "context.text", "context.url", "context.file.<path>", "context.run.<id>",
    // "context.close".
    void qa(const std::vector<std::string>& words);

    // What closes the open panel from outside: a click away from it, another application in
    // front. Public for tests, which have no session to click in.
    void outsideClick(Point topLeft);
    void frontChanged(std::optional<std::int32_t> pid);

private:
    void watchOutside(bool on);

    FeatureHub* m_hub = nullptr;
    RunLoop* m_loop = nullptr;
    // The session's front application, watched on a connection of its own while the panel is open.
    std::shared_ptr<class X11Display> m_x11;
    std::unique_ptr<class X11ActiveWindowWatch> m_front;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::optional<std::int32_t> m_openedOver;
    // The window in front when the panel opened: a pasted result goes there.
    std::optional<unsigned long> m_over;
    bool m_watching = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::unique_ptr<AIService> m_ai;
    std::unique_ptr<SelectionReader> m_reader;
    std::unique_ptr<ContextActionsPanel> m_contextActions;
    // Declared after the panel, so it goes first: its view watches the panel's model.
    std::unique_ptr<class OverlayPanel> m_window;
};

} // namespace pelmora
