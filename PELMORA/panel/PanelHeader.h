// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QLabel;

namespace pelmora {

class AppModel;
class GlassIconButton;
class SettingBase;

// The top of the panel: the mark, the shown pane's title with its one-line subtitle, and the
// round more button. The subtitle follows the feature switches as they change (the features
// pane's tally). The whole header is the panel's drag handle.
class PanelHeader : public QWidget {
public:
    PanelHeader(AppModel& model, QWidget* parent = nullptr);
    ~PanelHeader() override;

    void refresh();
    QString title() const;
    QString subtitle() const;
    GlassIconButton* moreButton() const { return m_more; }
    QSize sizeHint() const override { return {364, 42}; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AppModel& m_model;
    int m_observer;
    std::vector<std::pair<SettingBase*, int>> m_switchObservers;
    QLabel* m_title;
    QLabel* m_subtitle;
    GlassIconButton* m_more;
    std::optional<QPointF> m_press;
};

} // namespace pelmora
