// SPDX-License-Identifier: MIT
#pragma once

// The assistant's window: the conversation with the host, a composer to type a request in, and
// the empty state before the first one. Opened and closed by Ctrl+Alt+H. Main thread only.

#include "actions/ActionModel.h"
#include "assistant/BrowserPage.h"
#include "assistant/MindConversation.h"
#include "assistant/MindHost.h"
#include "spine/SuiteSettings.h"

#include <Base/Result.h>

#include <QWidget>

#include <filesystem>
#include <memory>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace pelmora {

class ConsentCard;
class PhotoActions;
class HotKeyCenter;
class OverlayPanel;

// The window's content, drawn from the conversation and the host: header with the model line,
// the items (or the empty state with its quick requests), the chips of what the next request
// brings, and the composer.
class MindView : public QWidget {
public:
    static constexpr int kWidth = 580;
    static constexpr int kHeight = 640;

    // The quick requests of the empty state, in grid order.
    enum class Quick { checkMac, photo, sortDownloads, summarize, undo };

    explicit MindView(QWidget* parent = nullptr);

    // Shows the state; pageButton offers to attach the browser's page.
    void show(const MindConversation& conversation, const MindHost& host, bool pageButton = false);
    QLineEdit* composer() const { return m_composer; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* stopButton() const { return m_stop; }
    // The header's undo and new-chat buttons.
    QPushButton* undoButton() const { return m_undo; }
    QPushButton* newChatButton() const { return m_newChat; }
    // The texts on screen, top to bottom (for tests).
    QStringList texts() const;
    // The newest consent card still waiting for an answer, or nullptr.
    ConsentCard* waitingCard() const;
    // The model line under the title.
    QString modelLine() const;
    // The quick requests shown and whether they can be pressed; the chips' titles.
    std::vector<std::pair<Quick, bool>> quicks() const;
    QStringList chips() const;
    // A control by its name: "quick:<n>", "chip:<n>" (its remove button), "page".
    QWidget* control(const QString& name) const;
    // What the found photos' tiles do; none: they show no thumbnails and do nothing.
    void setPhotoActions(std::shared_ptr<PhotoActions> actions) { m_photoActions = std::move(actions); }

    std::function<void(const std::string&)> onSend;
    std::function<void()> onStop;
    std::function<void()> onNewChat;
    std::function<void()> onUndo;
    std::function<void()> onEscape;
    // A consent card's Deny or Allow.
    std::function<void(const std::string&, ostrel::ConfirmationDecision)> onDecide;
    std::function<void(Quick)> onQuick;
    std::function<void(std::size_t)> onRemoveAttachment;
    std::function<void()> onAttachPage;
    // A link of an answer was clicked; only web and mail links reach it.
    std::function<void(const std::string&)> onLink;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void send();
    QWidget* emptyState(const MindConversation& conversation, const MindHost& host);
    QWidget* itemView(const MindConversation::Item& item);
    void showItems(const MindConversation& conversation, const MindHost& host);

    QLabel* m_title = nullptr;
    QLabel* m_model = nullptr;
    QVBoxLayout* m_items = nullptr;
    QScrollArea* m_scroll = nullptr;
    // The newest answer is kept in view while the person is at the bottom of the chat or a new
    // item came; scrolled back, they stay where they read.
    bool m_followNewest = true;
    std::size_t m_shownItems = 0;
    // The items as their views in m_items show them, in order; the stretch follows them.
    std::vector<MindConversation::Item> m_drawn;
    QWidget* m_chips = nullptr;
    QHBoxLayout* m_chipRow = nullptr;
    QLineEdit* m_composer = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_newChat = nullptr;
    std::vector<std::pair<Quick, bool>> m_quicks;
    QStringList m_chipTitles;
    std::shared_ptr<PhotoActions> m_photoActions;
};

class MindPanel {
public:
    // Makes the window when the hub starts (with the program's host) and registers Ctrl+Alt+H
    // under "mind.panel".
    static void install();
    static MindPanel* shared();

    // What the window reads of the desktop; none: the desktop's own (nothing selected, no
    // front application, no browser bridge, pages fetched from the web).
    struct Hooks {
        // Reads the selection and calls back on the main loop with it.
        std::function<void(std::function<void(ActionContext)>)> readSelection = nullptr;
        // The front application's window class.
        std::function<std::optional<std::string>()> frontApplication = nullptr;
        BrowserPage::Bridge bridge = nullptr;
        // A page's readable text; blocks (called away from the main thread).
        std::function<base::Result<std::string, ActionError>(const std::string& url)> pageText = nullptr;
    };

    MindPanel(RunLoop& loop, MindHost& host);
    MindPanel(RunLoop& loop, MindHost& host, Hooks hooks);
    ~MindPanel();
    MindPanel(const MindPanel&) = delete;
    MindPanel& operator=(const MindPanel&) = delete;

    bool isOpen() const;
    void open();
    void close();
    void toggle();
    MindView& view() { return *m_view; }
    // The captured context: selected text and files become what the next request brings
    // (unless a request runs); shows the window when it is not open yet.
    void openWith(const ActionContext& context);
    // The supported browser that was in front at the last opening.
    const std::optional<std::string>& browser() const { return m_browser; }
    // Attaches the browser's front page (its address from the bridge, its text from the web),
    // away from the main thread; a note says why when it cannot.
    void attachPage();

    // One pass of the hub's apply: "mind.panel" registered once while both switches are on and
    // removed otherwise; the assistant switched off closes the window and stops the engine.
    static void applyAssistant(const SuiteSettings& settings, HotKeyCenter& keys, MindPanel* panel, MindHost* host);

private:
    void refresh();

    RunLoop& m_loop;
    MindHost& m_host;
    std::unique_ptr<OverlayPanel> m_panel;
    MindView* m_view = nullptr;
    int m_observer = 0;
    bool m_open = false;
    Hooks m_hooks;
    std::optional<std::string> m_browser;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
