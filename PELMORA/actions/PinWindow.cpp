// SPDX-License-Identifier: MIT
#include "actions/PinWindow.h"

#include "actions/ContextPhrases.h"

#include "spine/Phrases.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>

namespace pelmora {

namespace {

std::vector<PinWindow*>& pins() {
    static std::vector<PinWindow*> list;
    return list;
}

constexpr double kLongest = 320;
constexpr double kInset = 12;
constexpr double kRadius = 10;

} // namespace

namespace Phrases {
const Phrase close("Close", "Закрыть", "Закрити", "Fermer");
} // namespace Phrases

std::function<void()>& PinWindow::onCopied() {
    static std::function<void()> told;
    return told;
}

const std::vector<PinWindow*>& PinWindow::open() { return pins(); }

QSizeF PinWindow::pinSize(double w, double h) {
    const double aspect = h > 0 ? w / h : 1;
    if (w >= h) {
        const double width = std::min(w, kLongest);
        return {width, width / std::max(aspect, 0.01)};
    }
    const double height = std::min(h, kLongest);
    return {aspect * height, height};
}

QPointF PinWindow::origin(QSizeF size, QPointF p, QRectF v) {
    // Qt's y grows downwards: the same margins, measured from the top.
    const double x = std::min(std::max(p.x() - size.width() * 0.5, v.left() + kInset), v.right() - size.width() - kInset);
    const double y = std::min(std::max(p.y() - size.height() * 0.5, v.top() + kInset), v.bottom() - size.height() - kInset);
    return {x, y};
}

double PinWindow::zoomedWidth(double width, double delta, bool precise) {
    double next = width * (1 + delta * (precise ? 0.004 : 0.04));
    if (next <= 80)
        next = 80;
    if (next > 2400)
        next = 2400;
    return next;
}

PinWindow::PinWindow(const QImage& image)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_image(image) {
    m_aspect = image.height() > 0 ? static_cast<double>(image.width()) / image.height() : 1;
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

PinWindow* PinWindow::pin(const QImage& image, std::optional<std::string> title) {
    auto* window = new PinWindow(image);
    pins().push_back(window);
    const QPoint pointer = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRectF visible = screen ? QRectF(screen->availableGeometry()) : QRectF(0, 0, 1280, 800);
    const QSizeF sized = pinSize(image.width(), image.height());
    const QPointF at = origin(sized, pointer, visible);
    window->setGeometry(QRectF(at, sized).toRect());
    window->m_placedAt = window->pos();
    window->setWindowTitle(QString::fromStdString(title.value_or("")));
    window->show();
    return window;
}

void PinWindow::copyImage() {
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setImage(m_image);
    if (onCopied())
        onCopied()();
}

void PinWindow::dismiss() {
    auto& list = pins();
    const auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end())
        return;
    list.erase(it);
    hide();
    deleteLater();
}

void PinWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.setClipPath(clip);
    painter.drawImage(QRectF(rect()), m_image);
    painter.setClipping(false);
    painter.setPen(QPen(QColor(255, 255, 255, m_hover ? 128 : 46), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

void PinWindow::keyPressEvent(QKeyEvent* event) {
    const bool control = event->modifiers() == Qt::ControlModifier;
    if (event->key() == Qt::Key_Escape)
        dismiss();
    else if (control && event->key() == Qt::Key_W)
        dismiss();
    else if (control && event->key() == Qt::Key_C)
        copyImage();
    else
        QWidget::keyPressEvent(event);
}

void PinWindow::wheelEvent(QWheelEvent* event) {
    const bool precise = !event->pixelDelta().isNull();
    const double delta = precise ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
    m_placedAt.reset();
    const QRectF frame = geometry();
    const double width = zoomedWidth(frame.width(), delta, precise);
    const double height = width / std::max(m_aspect, 0.01);
    setGeometry(QRectF(frame.x() + (frame.width() - width) * 0.5, frame.y() + (frame.height() - height) * 0.5, width, height)
                    .toRect());
    event->accept();
}

void PinWindow::mousePressEvent(QMouseEvent* event) {
    m_placedAt.reset();
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void PinWindow::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_dragOffset);
}

void PinWindow::mouseDoubleClickEvent(QMouseEvent*) { dismiss(); }

void PinWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A window manager may place a new window where it likes; the pin goes back to its place once.
    if (m_placedAt && isVisible() && pos() != *m_placedAt) {
        const QPoint at = *m_placedAt;
        m_placedAt.reset();
        move(at);
    }
}

void PinWindow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu;
    menu.addAction(QString::fromUtf8(Phrases::copy.text().data(), static_cast<qsizetype>(Phrases::copy.text().size())),
                   [this] { copyImage(); });
    menu.addAction(QString::fromUtf8(Phrases::close.text().data(), static_cast<qsizetype>(Phrases::close.text().size())),
                   [this] { dismiss(); });
    menu.exec(event->globalPos());
}

void PinWindow::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void PinWindow::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

} // namespace pelmora
