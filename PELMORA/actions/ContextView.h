// SPDX-License-Identifier: MIT
#pragma once

#include "actions/ContextActionsPanel.h"

#include <QWidget>

#include <filesystem>

namespace pelmora {

// The context-actions panel's content, 600 × 440: the header (66) with what was selected and
// the hot key, the stage (340: the filtered list with numbered rows and AI badges, the prompt,
// the streamed or final text, the files, the failure) and the footer (32) with the key hints.
// Typing goes to the filter or the prompt; the panel's keys go to the controller.
class ContextView : public QWidget {
    Q_OBJECT
public:
    static constexpr int headerHeight = 66;
    static constexpr int stageHeight = 340;
    static constexpr int footerHeight = 32;
    static constexpr int rowHeight = 34;

    ContextView(ContextActionsPanel& panel, QWidget* parent = nullptr);
    ~ContextView() override;

    // The footer's hints of the current stage, as "key label" pairs.
    std::vector<std::pair<std::string, std::string>> hints() const;

    // Pictures of every stage in the four languages into the folder; false when one failed.
    static bool dump(const std::filesystem::path& folder);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    ContextActionsPanel& m_panel;
    int m_observer = 0;
};

} // namespace pelmora
