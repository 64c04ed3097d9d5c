// SPDX-License-Identifier: MIT
#include "browser/AreaPicker.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

namespace pelmora {

const Phrase AreaPicker::hint("Drag over the area to capture · Esc to cancel", "Выделите область для снимка · Esc — отмена",
                              "Виділіть область для знімка · Esc — скасувати",
                              "Faites glisser sur la zone à capturer · Échap pour annuler");

QRect AreaPicker::span(QPoint from, QPoint to) {
    return QRect(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                 QSize(std::abs(to.x() - from.x()), std::abs(to.y() - from.y())));
}

void AreaPicker::pick(Done done) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        done(std::nullopt);
        return;
    }
    const QRect all = screen->virtualGeometry();
    QPixmap still = screen->grabWindow(0, all.x(), all.y(), all.width(), all.height());
    if (still.isNull()) {
        done(std::nullopt);
        return;
    }
    auto* picker = new AreaPicker(std::move(still), all, std::move(done));
    picker->show();
    picker->raise();
    picker->activateWindow();
    picker->hold();
}

AreaPicker::AreaPicker(QPixmap still, QRect geometry, Done done)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint),
      m_still(std::move(still)), m_done(std::move(done)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("PELMORA Capture Area"));
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setGeometry(geometry);
}

// Above the window manager there is no focus to be given: the keyboard and the pointer are
// taken, again a moment later while the window is not yet on the screen.
void AreaPicker::hold() {
    grabKeyboard();
    grabMouse(Qt::CrossCursor);
    if (++m_tries < 20 && (!isVisible() || QWidget::keyboardGrabber() != this))
        QTimer::singleShot(50, this, [this] { hold(); });
}

void AreaPicker::finish(std::optional<QImage> image) {
    if (!m_done)
        return;
    auto done = std::move(m_done);
    m_done = nullptr;
    releaseKeyboard();
    releaseMouse();
    hide();
    close();
    done(std::move(image));
}

void AreaPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(rect(), m_still);
    QPainterPath dim;
    dim.addRect(QRectF(rect()));
    const QRect area = m_from ? span(*m_from, m_to) : QRect();
    if (!area.isEmpty()) {
        QPainterPath hole;
        hole.addRect(QRectF(area));
        dim = dim.subtracted(hole);
    }
    painter.fillPath(dim, QColor(0, 0, 0, kDim));
    if (!area.isEmpty()) {
        painter.setPen(QPen(QColor(255, 255, 255, 230), 1));
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        return;
    }
    // The hint, in a dark pill at the top of the screen the picker starts on.
    QFont font = painter.font();
    font.setPixelSize(17);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QString text = QString::fromUtf8(hint.text().data(), static_cast<qsizetype>(hint.text().size()));
    const QRect words = painter.fontMetrics().boundingRect(text);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect top = screen ? screen->geometry().translated(-geometry().topLeft()) : rect();
    const QRect pill(top.center().x() - words.width() / 2 - 22, top.y() + 90, words.width() + 44, words.height() + 22);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(20, 20, 22, 230));
    painter.drawRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
    painter.setPen(QColor(245, 245, 247));
    painter.drawText(pill, Qt::AlignCenter, text);
}

void AreaPicker::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        finish(std::nullopt);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_from = event->position().toPoint();
    m_to = *m_from;
    update();
}

void AreaPicker::mouseMoveEvent(QMouseEvent* event) {
    if (!m_from)
        return;
    m_to = event->position().toPoint();
    update();
}

void AreaPicker::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_from)
        return;
    m_to = event->position().toPoint();
    const QRect area = span(*m_from, m_to);
    m_from.reset();
    // A click with no drag picks nothing: the person may still drag.
    if (area.width() < 2 || area.height() < 2) {
        update();
        return;
    }
    const qreal ratio = m_still.devicePixelRatio();
    const QRect pixels(qRound(area.x() * ratio), qRound(area.y() * ratio), qRound(area.width() * ratio),
                       qRound(area.height() * ratio));
    finish(m_still.toImage().copy(pixels));
}

void AreaPicker::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        finish(std::nullopt);
}

} // namespace pelmora
