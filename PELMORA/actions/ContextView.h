// SPDX-License-Identifier: MIT
#pragma once

#include "actions/ContextActionsPanel.h"

#include "host/RunLoop.h"

#include <QWidget>

#include <filesystem>

class QLabel;
class QPlainTextEdit;
class QScrollArea;

namespace pelmora {

class FileThumb;
class PillButton;
class Spinner;

// The context-actions panel's content, 600 × 440 on the kit's dark glass with corners of 24:
// the header (66) with what was selected and the hot key, the stage (340: the filtered list of
// 40-point rows, the prompt, the streamed or final text, the files, the failure, each with its
// buttons) and the footer (32) with the key hints. Typing goes to the filter or the prompt; the
// panel's keys go to the controller.
class ContextView : public QWidget {
    Q_OBJECT
public:
    static constexpr int headerHeight = 66;
    static constexpr int stageHeight = 340;
    static constexpr int footerHeight = 32;
    static constexpr int rowHeight = 40;
    static constexpr int rowSpacing = 1;
    static constexpr int filterHeight = 40;
    static constexpr double cornerRadius = 24;

    ContextView(ContextActionsPanel& panel, RunLoop& loop, QWidget* parent = nullptr);
    ~ContextView() override;

    // The footer's hints of the current stage, as "key label" pairs.
    std::vector<std::pair<std::string, std::string>> hints() const;
    // The buttons the current stage shows, left to right.
    std::vector<PillButton*> buttons() const { return m_buttons; }
    // Each list row's frame in the view, for the rows at least partly shown.
    std::vector<std::pair<int, QRect>> rowFrames() const;
    // The failure's message box and the text box, when the stage has one.
    QRect messageFrame() const { return m_messageBox; }
    QLabel* messageLabel() const { return m_message; }
    QPlainTextEdit* textBox() const { return m_text; }
    Spinner* spinner() const { return m_spinner; }
    int listScroll() const { return m_scroll; }

    // Pictures of every stage in the four languages into the folder; false when one failed.
    // drawn, when given, sees the view as each picture is taken (by the picture's file name).
    static bool dump(const std::filesystem::path& folder,
                     const std::function<void(const ContextView&, const std::string&)>& drawn = {});
    // Draws the view as its picture: the glass and everything on it, corners left transparent.
    QImage picture();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void modelChanged(ContextModel::Field field);
    void rebuildStage();
    void rebuildHeader();
    void layoutOutcome();
    void scrollToSelection();
    int rowAt(QPoint point) const;
    QRect listArea() const;
    int listContentHeight() const;
    void paintHeader(QPainter& painter);
    void paintList(QPainter& painter);
    void paintTitle(QPainter& painter, const ActionDefinition& action);
    void paintPrompt(QPainter& painter, const ActionDefinition& action);
    void paintFooter(QPainter& painter);
    // The prompt's caret and selection follow the model's input; a change made elsewhere puts
    // the caret at its end with nothing selected.
    void followInput();
    bool editPrompt(QKeyEvent* event);

    ContextActionsPanel& m_panel;
    RunLoop& m_loop;
    int m_observer = 0;
    int m_scroll = 0;
    QWidget* m_stageWidgets = nullptr;
    std::vector<PillButton*> m_buttons;
    Spinner* m_spinner = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLabel* m_message = nullptr;
    QRect m_messageBox;
    QRect m_textBox;
    QScrollArea* m_files = nullptr;
    FileThumb* m_headerThumb = nullptr;
    QWidget* m_caps = nullptr;
    QString m_edited;  // the input the caret and anchor below are places in
    int m_caret = 0;   // in UTF-16 units, as Qt's text boxes count
    int m_anchor = 0;  // the selection runs from here to the caret
};

} // namespace pelmora
