// SPDX-License-Identifier: MIT
#pragma once

// The assistant's window: the conversation with the host, a composer to type a request in, and
// the empty state before the first one. Opened and closed by Ctrl+Alt+H. Main thread only.

#include "assistant/MindConversation.h"
#include "assistant/MindHost.h"

#include <QWidget>

#include <filesystem>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace pelmora {

class ConsentCard;
class OverlayPanel;

// The window's content, drawn from a conversation and the host's phase.
class MindView : public QWidget {
public:
    static constexpr int kWidth = 580;
    static constexpr int kHeight = 640;

    explicit MindView(QWidget* parent = nullptr);

    // Shows the state; running switches send for stop.
    void show(const MindConversation& conversation, const MindHost::Phase& phase, bool running);
    QLineEdit* composer() const { return m_composer; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* stopButton() const { return m_stop; }
    // The texts on screen, top to bottom (for tests).
    QStringList texts() const;
    // The newest consent card still waiting for an answer, or nullptr.
    ConsentCard* waitingCard() const;

    std::function<void(const std::string&)> onSend;
    std::function<void()> onStop;
    std::function<void()> onNewChat;
    std::function<void()> onEscape;
    // A consent card's Deny or Allow.
    std::function<void(const std::string&, ostrel::ConfirmationDecision)> onDecide;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void send();

    QLabel* m_title = nullptr;
    QLabel* m_model = nullptr;
    QVBoxLayout* m_items = nullptr;
    QLineEdit* m_composer = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_stop = nullptr;
};

class MindPanel {
public:
    // Makes the window when the hub starts (with the program's host), registers Ctrl+Alt+H under
    // "mind.panel" and the window's pictures for --dump-panels.
    static void install();
    static MindPanel* shared();

    MindPanel(RunLoop& loop, MindHost& host);
    ~MindPanel();
    MindPanel(const MindPanel&) = delete;
    MindPanel& operator=(const MindPanel&) = delete;

    bool isOpen() const;
    void open();
    void close();
    void toggle();
    MindView& view() { return *m_view; }

    // The empty state and a conversation, as pictures into the folder.
    static bool dump(const std::filesystem::path& folder);

private:
    void refresh();

    RunLoop& m_loop;
    MindHost& m_host;
    std::unique_ptr<OverlayPanel> m_panel;
    MindView* m_view = nullptr;
    int m_observer = 0;
};

} // namespace pelmora
