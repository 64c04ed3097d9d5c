// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace pelmora {

class AppModel;
class GlassIconButton;

// The top of the panel: the mark, the shown pane's title with its one-line subtitle, and the
// round more button. The whole header is the panel's drag handle.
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
    QLabel* m_title;
    QLabel* m_subtitle;
    GlassIconButton* m_more;
    std::optional<QPointF> m_press;
};

} // namespace pelmora
