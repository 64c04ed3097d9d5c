// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"
#include "windows/DockPreview.h"

#include <QWidget>

#include <functional>

namespace pelmora {

class OverlayPanel;

// The dock preview panel's content: the application's icon, name and window count, then one
// tile per window (its picture or the application's icon, and its title); the hovered tile
// shows a close button. Reads the model and reports picks and closes.
class DockPreviewView : public QWidget {
public:
    static constexpr double kCornerRadius = 20;

    DockPreviewView(DockPreviewModel& model, std::function<void(const WindowEntry&)> pick,
                    std::function<void(const WindowEntry&)> close, QWidget* parent = nullptr);
    void refresh();
    // A tile's rectangle and its close button's, in the view's coordinates.
    QRectF tileRect(int index) const;
    QRectF closeRect(int index) const;
    void setHovered(int index);
    QImage picture();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int tileAt(QPointF point) const;

    DockPreviewModel& m_model;
    std::function<void(const WindowEntry&)> m_pick;
    std::function<void(const WindowEntry&)> m_close;
    int m_hovered = -1;
};

// The dock preview on the desktop: a glass panel at pop-up-menu level that never takes the
// keyboard, made on first show and kept.
class DockPreviewPanel final : public DockPreviewSurface {
public:
    DockPreviewPanel(RunLoop& loop, DockPreviewModel& model);
    // A controller drawing into a panel of this kind.
    static std::unique_ptr<DockPreview> controller(RunLoop& loop, DockSource& dock, WindowCatalog& catalog,
                                                   WindowSource& apps, InputTap& tap);
    ~DockPreviewPanel() override;
    // Wired once the controller exists.
    std::function<void(const WindowEntry&)> onPick;
    std::function<void(const WindowEntry&)> onClose;

    void show(const Rect& frame, double lift) override;
    void move(const Rect& frame) override;
    void fadeOut() override;
    std::optional<Rect> frame() override;
    Point pointer() override;
    Screen screen(const Rect& topLeft) override;
    double primaryHeight() override;
    void refresh() override;

private:
    void make();
    QRect toQt(const Rect& frame) const;

    RunLoop& m_loop;
    DockPreviewModel& m_model;
    std::unique_ptr<OverlayPanel> m_panel;
    QWidget* m_host = nullptr;
    DockPreviewView* m_view = nullptr;
    Timer m_move;
};

} // namespace pelmora
