// SPDX-License-Identifier: MIT
#include "phonelink/BeamDock.h"

#include "phonelink/BeamWindow.h"
#include "phonelink/CloudPhrases.h"
#include "phonelink/KeyframeTrack.h"

#include "platform/kit/Environment.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"

#include <QDrag>
#include <QEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

constexpr auto kFirstStay = 16s;
constexpr double kAfterLeaving = 6;
constexpr auto kHintFor = 4s;
constexpr double kHintFade = 0.4;
constexpr double kSlideSeconds = 0.32;

void openWithDesktop(const std::filesystem::path& file) {
    // An argument vector, never a shell line: the file name is the person's, not ours.
    QProcess::startDetached(QStringLiteral("/usr/bin/xdg-open"), {QString::fromStdString(file.string())});
}

Qt::DropAction realDrag(QMimeData* data, const QImage& picture, QWidget* source) {
    auto* drag = new QDrag(source);
    drag->setMimeData(data);
    if (!picture.isNull())
        drag->setPixmap(QPixmap::fromImage(picture.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return drag->exec(Qt::CopyAction);
}

} // namespace

BeamDock::BeamDock(RunLoop& loop, Hosts hosts) : m_loop(loop), m_hosts(std::move(hosts)) {
    if (!m_hosts.open)
        m_hosts.open = openWithDesktop;
    if (!m_hosts.reduceMotion)
        m_hosts.reduceMotion = &Environment::reduceMotion;
    if (!m_hosts.drag)
        m_hosts.drag = realDrag;
}

BeamDock::~BeamDock() = default;

Rect BeamDock::frame(Size card, Rect available) {
    if (!(card.width > 0) || !(card.height > 0))
        card = {220, 200};
    const double s = std::min(220 / card.width, 200 / card.height);
    const double w = std::round(s * card.width), h = std::round(s * card.height);
    if (available.isEmpty())
        return {0, 0, w, h};
    return {available.maxX() - 26 - w, available.maxY() - 26 - h, w, h};
}

QWidget* BeamDock::panel() const { return m_panel.get(); }
const BeamDockModel* BeamDock::model() const { return m_model.get(); }

void BeamDock::show(const std::filesystem::path& file, const QImage& picture, Rect rect, double radius) {
    dismiss(false);
    m_model = std::make_shared<BeamDockModel>();
    const QRectF pictureFrame(margin, margin, rect.width(), rect.height());
    m_panel = std::make_unique<BeamDockView>(*this, file, picture, m_model, pictureFrame, radius);
    m_panel->setGeometry(int(std::lround(rect.minX() - margin)), int(std::lround(rect.minY() - margin)),
                         int(std::lround(rect.width() + 2 * margin)), int(std::lround(rect.height() + 2 * margin)));
    BeamWindow::everyWorkspace(*m_panel);
    BeamWindow::shapeToDrawing(*m_panel);
    m_panel->show();
    leave(std::chrono::duration<double>(kFirstStay).count());
    // The hint goes after a while on the model it was shown with; a newer dock has its own.
    std::weak_ptr<BeamDockModel> model = m_model;
    std::weak_ptr<int> alive = m_alive;
    m_loop.after(kHintFor, [this, model, alive] {
        const auto shown = model.lock();
        if (!shown || alive.expired())
            return;
        shown->hint = false;
        if (m_panel && m_model == shown) {
            m_panel->m_hintChanged = m_loop.now();
            m_panel->update();
        }
    });
}

void BeamDock::leave(double seconds) {
    m_leaving.cancel();
    m_leaving = Timer(m_loop, m_loop.after(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)),
                                           [this] {
                                               m_leaving = Timer();
                                               dismiss(true);
                                           }));
}

void BeamDock::dismiss(bool animated) {
    m_leaving.cancel();
    if (!m_panel)
        return;
    std::unique_ptr<BeamDockView> panel = std::move(m_panel);
    m_model.reset();
    if (!animated || m_hosts.reduceMotion()) {
        panel->hide();
        // The panel may be the one handling the click or drag that ends it: it goes on the
        // loop's next turn, never inside its own event.
        m_retired.push_back(std::move(panel));
        std::weak_ptr<int> alive = m_alive;
        m_loop.post([this, alive] {
            if (!alive.expired())
                m_retired.clear();
        });
        return;
    }
    // Slides right by 0.9 of its width while it fades, then goes; one slide at a time, so an
    // earlier one still under way ends now.
    for (auto& earlier : m_sliding)
        earlier->hide();
    m_sliding.clear();
    const base::WallTime began = m_loop.now();
    const QPoint from = panel->pos();
    m_sliding.push_back(std::move(panel));
    BeamDockView* sliding = m_sliding.back().get();
    m_slide = Timer(m_loop, m_loop.every(16667us, [this, sliding, began, from] {
        const double t = std::chrono::duration<double>(m_loop.now() - began).count() / kSlideSeconds;
        const double f = KeyframeTrack::ease(KeyframeTrack::Curve::easeIn, t);
        for (auto it = m_sliding.begin(); it != m_sliding.end(); ++it) {
            if (it->get() != sliding)
                continue;
            if (t >= 1) {
                (*it)->hide();
                m_sliding.erase(it);
                m_slide.cancel();
                return;
            }
            sliding->move(from + QPoint(int(std::lround(0.9 * sliding->width() * f)), 0));
            sliding->setWindowOpacity(1 - f);
            sliding->m_slide = f;
            sliding->update();
            return;
        }
    }));
}

void BeamDock::left(bool dropped) { dismiss(!dropped); }

void BeamDock::hovering(bool inside) {
    if (inside)
        m_leaving.cancel();
    else
        leave(kAfterLeaving);
}

BeamDockView::BeamDockView(BeamDock& dock, std::filesystem::path file, QImage picture,
                           std::shared_ptr<BeamDockModel> model, QRectF pictureFrame, double radius)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_dock(&dock), m_dockAlive(dock.m_alive), m_file(std::move(file)), m_picture(std::move(picture)),
      m_model(std::move(model)), m_pictureFrame(pictureFrame), m_radius(radius) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11NetWmWindowTypeUtility);
    setMouseTracking(true);
    setToolTip(QString::fromStdString(std::string(CloudPhrases::beamDragDetail.text())));
    setWindowTitle(QStringLiteral("Beam"));
}

QRectF BeamDockView::closeTarget() const {
    return QRectF(m_pictureFrame.left() - 7, m_pictureFrame.top() - 7, 20, 20).adjusted(-4, -4, 4, 4);
}

double BeamDockView::hintOpacity() const {
    if (m_model->hover)
        return 1;
    if (m_model->hint)
        return 1;
    if (!m_dock || m_dockAlive.expired())
        return 0;
    const double t = std::chrono::duration<double>(m_dock->m_loop.now() - m_hintChanged).count();
    return 1 - KeyframeTrack::ease(KeyframeTrack::Curve::easeOut, t / kHintFade);
}

void BeamDockView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFace(painter);
}

void BeamDockView::paintFace(QPainter& p) {
    if (m_model->dragging)
        return; // the drag image carries the picture meanwhile
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = m_pictureFrame;
    // The shadow: black at 42 %, soft by 14, 6 points down.
    p.setPen(Qt::NoPen);
    for (int i = 5; i >= 1; --i) {
        const double grow = 14.0 * i / 5;
        p.setBrush(Palette::black(0.42 / 5));
        p.drawRoundedRect(frame.translated(0, 6).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), m_radius + grow / 2,
                          m_radius + grow / 2);
    }
    QPainterPath shape;
    shape.addRoundedRect(frame, m_radius, m_radius);
    p.save();
    p.setClipPath(shape);
    p.fillRect(frame, QColor::fromRgbF(0.075f, 0.068f, 0.06f));
    const QSizeF source = m_picture.deviceIndependentSize();
    if (!source.isEmpty()) {
        const double scale = std::max(frame.width() / source.width(), frame.height() / source.height());
        QRectF target(0, 0, source.width() * scale, source.height() * scale);
        target.moveCenter(frame.center());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, m_picture);
    }
    if (const double hint = hintOpacity(); hint > 0.001) {
        const QFont font = KitFont::system(11, KitFont::Semibold);
        const QString text = QString::fromStdString(std::string(CloudPhrases::beamDrag.text()));
        const double width = 10 + 12 + 4 + textWidth(text, font) + 10;
        QRectF pill(0, 0, width, 24);
        pill.moveCenter(QPointF(frame.center().x(), frame.bottom() - 9 - 12));
        p.setOpacity(hint);
        p.setBrush(Palette::black(0.6));
        p.drawRoundedRect(pill, 12, 12);
        Symbols::paint(p, "hand.draw", QPointF(pill.left() + 10 + 6, pill.center().y()), 12, Qt::white);
        drawLines(p, {text}, font, Qt::white,
                  QRectF(pill.left() + 10 + 12 + 4, pill.center().y() - lineHeight(font) / 2, width, lineHeight(font)),
                  Qt::AlignLeft);
        p.setOpacity(1);
    }
    p.restore();
    p.setPen(QPen(Palette::white(0.32), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, m_radius - 0.5), std::max(0.0, m_radius - 0.5));
    if (m_model->hover) {
        const QRectF button(frame.left() - 7, frame.top() - 7, 20, 20);
        p.setPen(QPen(Palette::white(0.3), 0.6));
        p.setBrush(Palette::black(0.7));
        p.drawEllipse(button.adjusted(0.3, 0.3, -0.3, -0.3));
        Symbols::paint(p, "xmark", button.center(), 9, Qt::white);
    }
    p.restore();
}

void BeamDockView::enterEvent(QEnterEvent* event) {
    m_model->hover = true;
    update();
    if (!m_dockAlive.expired() && m_dock->m_panel.get() == this)
        m_dock->hovering(true);
    QWidget::enterEvent(event);
}

void BeamDockView::leaveEvent(QEvent* event) {
    m_model->hover = false;
    update();
    if (!m_dockAlive.expired() && m_dock->m_panel.get() == this)
        m_dock->hovering(false);
    QWidget::leaveEvent(event);
}

void BeamDockView::mousePressEvent(QMouseEvent* event) {
    m_downAt = event->position();
    m_dragged = false;
}

void BeamDockView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_downAt || m_dragged)
        return;
    const QPointF d = event->position() - *m_downAt;
    if (std::hypot(d.x(), d.y()) <= 3)
        return;
    m_dragged = true;
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(m_file.string()))});
    m_model->dragging = true;
    update();
    if (m_dockAlive.expired())
        return;
    BeamDock* dock = m_dock;
    const std::weak_ptr<int> alive = m_dockAlive;
    const Qt::DropAction action = dock->m_hosts.drag(data, m_picture, this);
    if (alive.expired())
        return;
    m_model->dragging = false;
    m_downAt.reset();
    update();
    if (action != Qt::IgnoreAction && dock->m_panel.get() == this)
        dock->left(true);
}

void BeamDockView::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_downAt || m_dragged) {
        m_downAt.reset();
        return;
    }
    m_downAt.reset();
    const QPointF at = event->position();
    if (m_dockAlive.expired() || m_dock->m_panel.get() != this)
        return;
    BeamDock* dock = m_dock;
    if (m_model->hover && closeTarget().contains(at)) {
        dock->left(false);
    } else if (m_pictureFrame.contains(at)) {
        dock->m_hosts.open(m_file);
        dock->left(false);
    }
}

} // namespace pelmora
