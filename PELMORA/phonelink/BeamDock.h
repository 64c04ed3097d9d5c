// SPDX-License-Identifier: MIT
#pragma once

#include "host/Geometry.h"
#include "host/RunLoop.h"

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>

class QMimeData;

namespace pelmora {

// What the dock's face draws; every change redraws it.
struct BeamDockModel {
    bool hover = false;
    bool dragging = false;
    bool hint = true;
};

class BeamDockView;

// What the dock needs of the desktop.
struct BeamDockHosts {
    // Opens a file with its default application; none: xdg-open.
    std::function<void(const std::filesystem::path&)> open = nullptr;
    // Whether the desktop asks for reduced motion; none: GNOME's enable-animations.
    std::function<bool()> reduceMotion = nullptr;
    // Runs a drag of the data with the picture; gives the action the target took. None: a
    // real drag (XDND on X11).
    std::function<Qt::DropAction(QMimeData*, const QImage&, QWidget* source)> drag = nullptr;
};

// The small floating panel that holds a landed picture until the person drags it into another
// app or folder, clicks it to open it, closes it, or leaves it alone (16 s; 6 s after the
// pointer last left). One panel at a time: a newer picture replaces the one shown. Main thread.
class BeamDock {
public:
    using Hosts = BeamDockHosts;

    // Transparent room around the picture for its shadow and the overhanging close button.
    static constexpr double margin = 22;

    BeamDock(RunLoop& loop, Hosts hosts = {});
    ~BeamDock();
    BeamDock(const BeamDock&) = delete;
    BeamDock& operator=(const BeamDock&) = delete;

    // The picture's rectangle for a landing card of that size: fitted into 220 × 200, rounded,
    // 26 points inside the right and bottom of the screen's available area (y down). An empty
    // area (no screen) places it at the origin.
    static Rect frame(Size card, Rect available);

    // Shows the saved picture at `frame` (from frame()) with rounded corners of `radius`.
    void show(const std::filesystem::path& file, const QImage& picture, Rect frame, double radius);
    void dismiss(bool animated);

    // The panel on screen, if any (for placement checks).
    QWidget* panel() const;
    const BeamDockModel* model() const;
    bool countingDown() const { return m_leaving.active(); }

private:
    friend class BeamDockView;
    void leave(double seconds);
    void left(bool dropped);
    void hovering(bool inside);

    RunLoop& m_loop;
    Hosts m_hosts;
    std::unique_ptr<BeamDockView> m_panel;
    std::shared_ptr<BeamDockModel> m_model;
    Timer m_leaving;
    // Panels closed at once, deleted on the loop's next turn.
    std::vector<std::unique_ptr<BeamDockView>> m_retired;
    // Panels sliding out after a newer one took their place.
    std::vector<std::unique_ptr<BeamDockView>> m_sliding;
    Timer m_slide;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The dock's panel: draws the face and owns the pointer: hover, press, drag and click.
class BeamDockView : public QWidget {
public:
    BeamDockView(BeamDock& dock, std::filesystem::path file, QImage picture, std::shared_ptr<BeamDockModel> model,
                 QRectF pictureFrame, double radius);

    QRectF pictureFrame() const { return m_pictureFrame; }
    // Where the close button takes a click, grown by 4 points on every side.
    QRectF closeTarget() const;
    const std::filesystem::path& file() const { return m_file; }

    void paintFace(QPainter& painter);
    // The hint's and the whole face's opacity now.
    double hintOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class BeamDock;
    BeamDock* m_dock;
    std::weak_ptr<int> m_dockAlive;
    std::filesystem::path m_file;
    QImage m_picture;
    std::shared_ptr<BeamDockModel> m_model;
    QRectF m_pictureFrame;
    double m_radius;
    std::optional<QPointF> m_downAt;
    bool m_dragged = false;
    // The hint's fade: from where and when.
    base::WallTime m_hintChanged{};
    double m_slide = 0; // 0…1 while sliding out
};

} // namespace pelmora
