// SPDX-License-Identifier: MIT
#pragma once

#include "assistant/MindConversation.h"

#include <OstrelCore/Confirmation.h>

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace pelmora {

class PillButton;

// A consent item of the conversation: the question's title, a warning when outside text shaped
// the request, per call what it would do (summary, up to eight changes, how many more, the
// tool's warnings), and while it waits Deny and Allow; once answered, the outcome instead.
// Drawn from a copy of the item; keeps no state. Main thread only.
class ConsentCard : public QWidget {
public:
    using Decide = std::function<void(const std::string& id, ostrel::ConfirmationDecision decision)>;

    // Change lines shown per call; the rest are counted.
    static constexpr int kChangeLines = 8;

    ConsentCard(const MindConversation::Item& item, Decide decide, QWidget* parent = nullptr);

    // The texts shown, top to bottom (for tests).
    QStringList texts() const;
    // The buttons while the question waits; nullptr once answered.
    PillButton* allowButton() const { return m_allow; }
    PillButton* denyButton() const { return m_deny; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void answer(ostrel::ConfirmationDecision decision);

    MindConversation::Item m_item;
    Decide m_decide;
    QVBoxLayout* m_rows = nullptr;
    PillButton* m_allow = nullptr;
    PillButton* m_deny = nullptr;
};

} // namespace pelmora
