// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentLauncher.h"

#include "host/Beep.h"
#include "host/RunLoop.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QHBoxLayout;

namespace pelmora {

class FeatureHub;

// The capsule that opens the composer: a plus and "New task", accent, ink under the pointer.
struct NewTaskButton {
    static double width();
    static void paint(QPainter& painter, const QRectF& box, bool hover);
};

// A button that dims while pressed and lights up under the pointer.
class PressableButton : public QAbstractButton {
public:
    explicit PressableButton(QWidget* parent = nullptr);
    bool hover() const { return m_hover; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    virtual void paintButton(QPainter& painter) = 0;

private:
    bool m_hover = false;
};

// One agent chip of the composer: badge and title in a capsule, tinted when chosen.
class AgentChoice final : public PressableButton {
public:
    AgentChoice(AgentKind kind, QWidget* parent = nullptr);
    AgentKind kind() const { return m_kind; }
    void setSelected(bool selected);
    bool selected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintButton(QPainter& painter) override;

private:
    AgentKind m_kind;
    bool m_selected = false;
};

// The project chip: folder symbol, the project's name (or "Choose a project") and a chevron.
class ProjectButton final : public PressableButton {
public:
    explicit ProjectButton(AgentLauncher& launcher, QWidget* parent = nullptr);
    QString name() const;
    void refresh();
    QSize sizeHint() const override;

protected:
    void paintButton(QPainter& painter) override;

private:
    AgentLauncher& m_launcher;
};

// "Start ↑": ink when the task can be sent, grey and disabled otherwise.
class StartButton final : public PressableButton {
public:
    explicit StartButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintButton(QPainter& painter) override;
};

// The task field: three lines high; Return sends, Alt+Return breaks the line, Escape closes.
class TaskField final : public QPlainTextEdit {
public:
    explicit TaskField(QWidget* parent = nullptr);
    std::function<void()> onSubmit;
    std::function<void()> onEscape;
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The new-task composer in the island's agents tab: agent chips, the task field, the project
// chip, the start button and, for agents that take the task from the clipboard, a note. It holds
// the island (and the keyboard) while shown; when it goes away for any reason it stops composing
// and releases the island. All its state but the focus lives in the launcher.
class AgentComposer final : public QWidget {
public:
    AgentComposer(FeatureHub& suite, RunLoop& loop, Beep& beep, QWidget* parent = nullptr);
    ~AgentComposer() override;

    void send();
    void close();
    void chooseFolder();
    // The kind the composer works with: the launcher's target's, else claude.
    AgentKind current() const;

    TaskField& field() { return *m_field; }
    ProjectButton& projectButton() { return *m_project; }
    StartButton& startButton() { return *m_start; }
    const std::vector<AgentChoice*>& choices() const { return m_choices; }
    QWidget& closeButton() { return *m_close; }
    bool pasteNoteShown() const;
    bool focused() const { return m_focused; }
    QColor borderColour() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void rebuildChoices();
    void takeFocus();
    void gone();

    FeatureHub& m_suite;
    RunLoop& m_loop;
    AgentLauncher& m_launcher;
    Timer m_focusTimer;
    Beep& m_beep;
    QHBoxLayout* m_agentRow = nullptr;
    std::vector<AgentChoice*> m_choices;
    QAbstractButton* m_close = nullptr;
    QWidget* m_box = nullptr;
    TaskField* m_field = nullptr;
    ProjectButton* m_project = nullptr;
    StartButton* m_start = nullptr;
    QWidget* m_note = nullptr;
    int m_observer = 0;
    bool m_focused = false;
    bool m_holding = false;
    bool m_syncing = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
